// Float checkpoint: everything training needs to carry on where it stopped,
// so that a resumed run makes the same net as one that never stopped.
//
// File, little-endian, 48-byte header:
//   0   4  magic "TQCK"
//   4   4  u32 version: 1 plain, 2 with king buckets
//   8   4  u32 inputs = 768
//   12  4  u32 hidden H
//   16  4  u32 output buckets B
//   20  4  u32 epochs completed
//   24  8  u64 optimiser steps taken (Adam's t)
//   32  8  u64 seed (weight start, shuffles)
//   40  4  f32 K, the sigmoid scale of the loss
//   44  4  u32 king buckets K (version 2; plus 65536 when factorised, see
//          network.h), 0 (version 1)
// version 2 only: u8 king bucket map[64] (record.h);
// then three f32 arrays of P = (768 K' + 1) H + 2 H B + B values each (K' =
// K, plus 1 when factorised, or 1 for version 1), in the order of
// the network's parameter array (see network.h): the parameters, Adam's first
// moments, Adam's second moments; then u64 FNV-1a 64 of every byte before it.
#pragma once

#include <cstdint>
#include <string>

#include "network.h"

namespace tarq::train {

struct TrainState {
  FloatNet net;
  FloatVector firstMoment;   // Adam m
  FloatVector secondMoment;  // Adam v
  uint32_t epochsDone = 0;
  uint64_t step = 0;
  uint64_t seed = 1;
  float k = 0.0f;
};

// A fresh state: random weights, zero moments.
TrainState makeTrainState(NetShape shape, uint64_t seed, float k);

bool saveCheckpoint(const std::string& path, const TrainState& state, std::string& error);
bool loadCheckpoint(const std::string& path, TrainState& state, std::string& error);

// True when the file starts like a checkpoint (for tools that take a net or
// a checkpoint).
bool isCheckpointFile(const std::string& path);

}  // namespace tarq::train
