// Defaults for the front end's hooks: nothing runs, nothing breaks.
//
// integration: each hook below names the call it stands for; replace the
// body with that call once its subsystem is in the tree.
#include "uci/hooks.h"

namespace tarq {

void hookStartSearch(const Board&, const SearchLimits&) {
  // integration: startSearch(game, limits).
}

bool hookIsSearching() {
  // integration: mainWorker().searching under its lock.
  return false;
}

void hookWakeMain() {
  // integration: wakeWorker(mainWorker()).
}

void hookWaitIdle() {
  // integration: waitIdle(mainWorker()).
}

void hookPonderHit() {
  // integration: ponderHit().
}

void hookApplyReconfiguration() {
  // integration: resizeTransTable(Options.hash, Options.largePages); setThreadCount().
}

void hookClearAll() {
  // integration: clearAll().
}

void hookResetBookMisses() {
  // integration: resetBookMisses().
}

void hookNodeAffinity(const char*) {
  // integration: destroyThreadPool(); initThreadPool(text); print the node
  // table; setThreadCount().
}

void hookSyzygyPath(const char*) {
  // integration: tablebase init with the path (null = none) and its count message.
}

void hookBookFile(const char*) {
  // integration: release the loaded book; load the named file (null = none).
}

void hookTTSave() {
  // integration: saveTransTable(Options.ttFilePath.c_str()).
}

void hookTTLoad() {
  // integration: loadTransTable(Options.ttFilePath.c_str(), Options.hash, Options.largePages).
}

void hookBench(const char*, Board&) {
  // integration: the bench command (uci/bench).
}

void hookBookProbe(const Board&, int) {
  // integration: the book tree listing.
}

}  // namespace tarq
