#include "app/engine.h"

#include "board/bitboard.h"
#include "board/board.h"
#include "book/book.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "io/format.h"
#include "nnue/evaluate.h"
#include "search/search.h"
#include "tablebase/tablebase.h"
#include "threads/pool.h"
#include "tt/tt.h"
#include "platform/platform.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace tarq {

void initTables() {
  initBitboards();
  initGeometry();
  initZobrist();
  initKpkBitbase();
  initSearch();  // reduction and move-count tables
  initEval();    // weights, connected-pawn table, endgame registry
  initNetwork();  // kernels for this processor, the built-in network
}

// The order matters: later steps read what earlier ones built (the pool needs
// the node table, the loop needs options, tables and pool).
int runEngine(int argc, char** argv) {
  initPlatform();
  setCommandLine(argc, argv);
  resetOptions();
  setLogFile(nullptr);

  initTables();

  // Before any input is read, and never into the log (none can be open yet).
  printMessage("Tarq 2.00 x64%n");

  initTransTable();         // 16 MB, ordinary pages, silent
  initThreadPool(nullptr);  // node table, worker 0, thread count 1
  initTablebases(nullptr);
  initBook();

  setPendingCommands(commandLine());
  const bool fromCommandLine = hasPendingCommands();
  commandLoop();  // returns with every search stopped and waited for
  // A script that runs commands from the command line learns from the exit
  // code that one of them failed; a session on standard input goes on past
  // its errors, and ends with 0.
  const int exitCode = fromCommandLine && errorLinesEmitted() > 0 ? 1 : 0;

  freeBook();
  initTablebases(nullptr);
  destroyThreadPool();
  freeTransTable();
  setLogFile(nullptr);
  releaseLineBuffer();
  return exitCode;
}

}  // namespace tarq
