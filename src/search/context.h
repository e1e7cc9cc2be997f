// One search's context: what it was asked, how it is configured, its stop
// and ponder flags, its clock, its transposition table and the workers that
// search under it. Every worker points to the context of the search it runs
// (Worker::ctx), so several searches can run in one process at once, each
// with its own context: the UCI pool uses one, every SearchSession another.
//
// Thread safety: limits (except the ponder mark), settings, the table
// pointer, the tablebase fields, the clock, the strength plan and the
// worker list are written only while no worker of the context searches
// (prepareSearch, on the thread that starts the search). The flags and the
// contempt word are read and written by all its workers at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/limits.h"
#include "search/settings.h"

namespace tarq {

struct TransTable;
struct Worker;

struct SearchContext {
  SearchLimits limits;
  SearchSettings settings;

  std::atomic<bool> stop{false};
  // The main worker has finished but must not answer before "stop" or
  // "ponderhit".
  std::atomic<bool> ponderWait{false};
  std::atomic<bool> output{true};
  // Started with a book move (ponder on a book move): "ponderhit" ends it.
  std::atomic<bool> playsBookMove{false};
  // Packed Score from White's point of view that every evaluation of the
  // context's workers adds; shared by them, relaxed loads and stores.
  std::atomic<int32_t> contempt{0};

  TransTable* tt = nullptr;

  // Tablebase probing inside the tree, and the root's verdict.
  int32_t tbCardinality = 0;  // 0 = no probing
  int32_t tbProbeDepth = 0;
  bool tbUseRule50 = true;
  bool rootInTB = false;
  Value tbRootScore = 0;

  // The plan of a strength-limited search (0 nodes: full strength), and the
  // generator state of its draws, which carries on from search to search
  // (read and written by the main worker only).
  uint64_t strengthNodes = 0;
  int32_t strengthLines = 0;
  int32_t strengthTemperature = 0;
  uint64_t strengthRandom = 0x54617271ull;

  // Clock, milliseconds of the monotonic clock.
  uint64_t searchStart = 0;
  uint64_t optimumTime = 0;
  uint64_t maximumTime = 0;

  // The workers searching under this context; workers[0] is the main one.
  Worker* const* workers = nullptr;
  int workerCount = 0;
  // Interrupts the main worker when it waits for the stop flag; null when it
  // never waits (a session).
  void (*wakeMain)(SearchContext&) = nullptr;

  SearchContext() = default;
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  // The ponder mark is the one limit that changes during a search
  // ("ponderhit" clears it on the command-loop thread while workers read it).
  bool ponderMarked(std::memory_order order = std::memory_order_relaxed) const {
    return std::atomic_ref<bool>(const_cast<bool&>(limits.ponder)).load(order);
  }
  void clearPonderMark() { std::atomic_ref<bool>(limits.ponder).store(false, std::memory_order_seq_cst); }
};

}  // namespace tarq
