// The pool of search workers: up to MAX_THREADS, worker 0 always present
// between initThreadPool and destroyThreadPool.
//
// Who calls what: the command-loop thread calls startSearch, waitIdle,
// wakeWorker (worker 0), setThreadCount, clearAllWorkers and the creation and
// destruction operations; the main search calls startWorker and waitIdle on
// the helpers and waitForFlag on itself. Creation, destruction,
// setThreadCount and clearAllWorkers run only when no search runs.
//
// Lock order: only one worker's lock is held at a time, and the only lock
// taken while holding it is the output lock (worker 0 prints its result
// under its own lock, so that "bestmove" and idleness come at once).
#pragma once

#include <atomic>
#include <cstdint>

#include "search/context.h"
#include "search/limits.h"
#include "search/worker.h"

namespace tarq {

// The context every worker of the pool searches under: the global
// transposition table, the pool's workers, worker 0 woken by wakeWorker.
extern SearchContext PoolContext;

// affinity: the NodeAffinity text, or null for "all".
void initThreadPool(const char* affinity);
void destroyThreadPool();

void createWorker(int i);
void destroyWorker(int i);

// Brings the worker count to `threads` (1..MAX_THREADS); when it changed,
// prints "info string node N has threads ..." for every node.
void setThreadCount(uint32_t threads);

int workerCount();
Worker& mainWorker();
Worker* workerAt(int i);  // null when absent

void startWorker(Worker& w);
void wakeWorker(Worker& w);                // interrupts waitForFlag
void waitIdle(Worker& w);                  // returns when w is not searching
bool isSearching(Worker& w);               // w.searching, read under its lock
void waitForFlag(Worker& w, const std::atomic<bool>& flag);

// Waits for the previous search (ending it first when it is an infinite or
// ponder search, which would otherwise wait for "stop" forever), prepares
// every worker from the game position, the limits and EngineSettings
// (search/settings.h), and starts worker 0. Returns at once.
void startSearch(const Board& game, const SearchLimits& limits);

struct NodeCounts {
  uint64_t nodes;
  uint64_t tbHits;
};
NodeCounts totalNodes();  // sums over all workers, read without locking

// New game, Clear Hash, bench: the table part (tt's clearAll: zeroed,
// generation 0), then every worker, highest index first: previousScore and
// previousTimeReduction reset, history block zeroed, the group's
// ContinuationHistory zeroed with its sentinel at -1.
void clearAllWorkers();

}  // namespace tarq
