// The current values of the UCI options. One process-wide record, written by
// the command-loop thread (setoption, bench) only while no search runs; the
// search reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tarq {

struct EngineOptions {
  uint32_t hash = 16;
  uint32_t threads = 1;
  bool largePages = false;
  bool reconfigurePending = false;
  uint32_t multiPV = 1;
  bool chess960 = false;
  uint32_t minThinkTime = 20;
  uint32_t slowMover = 84;
  uint32_t moveOverhead = 30;
  int32_t contempt = 12;
  bool ponder = false;
  bool syzygy50MoveRule = true;
  uint32_t syzygyProbeDepth = 1;
  uint32_t syzygyProbeLimit = 6;
  std::string ttFilePath = "<empty>";
  // book options
  int32_t bookDepth = 100;
  bool ownBook = false;
  bool bestBookMove = false;
};

extern EngineOptions Options;

// The flags of the pool's search context, polled by its workers.
extern std::atomic<bool>& stopFlag;
extern std::atomic<bool>& ponderWaitFlag;
extern std::atomic<bool>& outputEnabled;

void resetOptions();

}  // namespace tarq
