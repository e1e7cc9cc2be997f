// The integer network the engine loads, its file, and a reference of the
// engine's integer forward pass (used to cross-check the engine and in
// tests).
//
// File, little-endian: "TQNN", u32 version (1 plain, 2 king-bucketed),
// u32 inputs 768, u32 hidden H, u32 buckets B, u32 QA 255, u32 QB 64, u32
// scale 400 (32 bytes); version 2 only: u32 king buckets K, u8 map[64];
// then i16 featureWeights[K][768][H] (K = 1 for version 1), i16
// featureBias[H], i16 outputWeights[B][2H], i32 outputBias[B]; then u64
// FNV-1a 64 of every byte before it. The engine's reader is
// src/nnue/network.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "network.h"

namespace tarq::train {

struct QuantNet {
  NetShape shape;
  std::vector<int16_t> featureWeights;  // [K*768][H], units 1/QA
  std::vector<int16_t> featureBias;     // [H], units 1/QA
  std::vector<int16_t> outputWeights;   // [B][2H], units 1/QB
  std::vector<int32_t> outputBias;      // [B], units 1/(QA*QB)
};

constexpr int MAX_FEATURE_WEIGHT = 505;  // round(FEATURE_WEIGHT_LIMIT * QA)
constexpr int MAX_OUTPUT_WEIGHT = 126;   // OUTPUT_WEIGHT_LIMIT * QB
// The largest hidden layer the engine loads.
constexpr int MAX_HIDDEN = 1024;

// Rounds to the nearest step after clipping to the limits.
QuantNet quantise(const FloatNet& net);
// The float net that computes exactly what the integers stand for.
FloatNet dequantise(const QuantNet& net);

// The engine's integer output for a valid record: Value units, side to move's
// view.
int evaluateQuantised(const QuantNet& net, const Record& r);

uint64_t fnv1a64(const uint8_t* data, size_t size);

std::vector<uint8_t> serialiseNet(const QuantNet& net);
// Checks everything the engine checks: size, header values, weight limits
// and the checksum.
bool parseNet(const uint8_t* data, size_t size, QuantNet& out, std::string& error);

// Written to a temporary file first and renamed, so an interrupted write
// never leaves a damaged net under the final name.
bool writeNetFile(const std::string& path, const QuantNet& net, std::string& error);
bool readNetFile(const std::string& path, QuantNet& out, std::string& error);

}  // namespace tarq::train
