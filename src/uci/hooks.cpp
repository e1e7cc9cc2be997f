// The front end's calls into the other subsystems, in one place so that the
// command loop and the option parser stay free of their headers.
#include "uci/hooks.h"

#include "book/book.h"
#include "datagen/datagen.h"
#include "nnue/evalchoice.h"
#include "nnue/evaluate.h"
#include "search/search.h"
#include "tablebase/tablebase.h"
#include "threads/numa.h"
#include "threads/pool.h"
#include "tt/tt.h"
#include "tt/ttfile.h"
#include "uci/bench.h"
#include "uci/evalcommand.h"
#include "uci/options.h"

namespace tarq {

void hookStartSearch(const Board& game, const SearchLimits& limits) { startSearch(game, limits); }

// The front end also runs without a pool (its unit tests): then nothing
// searches and there is nothing to wake or wait for.
static bool poolExists() { return workerCount() > 0; }

bool hookIsSearching() { return poolExists() && isSearching(mainWorker()); }

void hookStop() {
  PoolContext.stop = true;
  if (poolExists()) wakeWorker(mainWorker());
}

void hookWaitIdle() {
  if (poolExists()) waitIdle(mainWorker());
}

void hookPonderHit() { ponderHit(PoolContext); }

void hookApplyReconfiguration() {
  // A size that cannot be had falls back; the option then says what is in use.
  Options.hash = resizeTransTable(Options.hash, Options.largePages);
  setThreadCount(Options.threads);
}

void hookClearAll() {
  if (poolExists()) clearAllWorkers();
}

void hookResetBookMisses() { resetBookMisses(); }

void hookNodeAffinity(const char* text) {
  destroyThreadPool();
  initThreadPool(text);
  printNodeTable();
  setThreadCount(Options.threads);
}

void hookSyzygyPath(const char* path) { setTablebasePath(path); }

void hookBookFile(const char* path) { loadBook(path); }

void hookTTFile(const char* path) { TableFilePath = path; }

void hookEvalFile(const char* path) {
  // The table keeps static values of the network that stored them.
  if (loadNetwork(path) && !UseClassicalEval) hookClearAll();
}

void hookTTSave() { ttSave(); }

void hookTTLoad() { ttLoad(Options.hash, Options.largePages); }

void hookBench(const char* cursor, Board& game) { benchCommand(cursor, game); }

void hookBookProbe(const Board& game, int depth) { printBookTree(game, depth); }

char* hookEval(const Board& game, char* end) { return evalCommand(game, end); }

void hookDatagen(const char* cursor, bool (*stopRequested)()) { datagenCommand(cursor, stopRequested); }

}  // namespace tarq
