#include "app/engine.h"

#include "board/bitboard.h"
#include "board/board.h"
#include "io/format.h"
#include "platform/platform.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace tarq {

// The order matters: later steps read what earlier ones built (the pool needs
// the node table, the loop needs options, tables and pool).
int runEngine(int argc, char** argv) {
  initPlatform();
  setCommandLine(argc, argv);
  resetOptions();
  setLogFile(nullptr);

  // Read-only tables, in this order.
  initBitboards();
  initGeometry();
  initZobrist();
  // integration: KPK bitbase; search reduction tables (initSearch); the two
  //              evaluation weight initialisers; the endgame registry.

  // Before any input is read, and never into the log (none can be open yet).
  printMessage("Tarq 2.00 x64%n");

  // integration: initTransTable();          16 MB, ordinary pages, silent
  // integration: initThreadPool(nullptr);   node table, worker 0, thread count 1
  // integration: tablebase registry with no path
  // integration: opening-book state

  setPendingCommands(commandLine());
  commandLoop();  // returns with every search stopped and waited for

  // integration: release the book; tablebase registry with no path again;
  //              destroyThreadPool(); freeTransTable().
  setLogFile(nullptr);
  releaseLineBuffer();
  return 0;
}

}  // namespace tarq
