#include "uci/bench.h"

#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "io/format.h"
#include "platform/platform.h"
#include "threads/pool.h"
#include "tt/tt.h"
#include "search/limits.h"
#include "search/settings.h"
#include "uci/options.h"
#include "uci/uci.h"
#include "uci/tokenizer.h"

namespace tarq {

const BenchPosition BenchPositions[BENCH_POSITION_COUNT] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", ""},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", ""},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11", ""},
    {"4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19", ""},
    {"rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14", "d4e6"},
    {"r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14", "g2g4"},
    {"r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15", ""},
    {"r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13", ""},
    {"r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", ""},
    {"4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17", ""},
    {"2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11", ""},
    {"r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16", ""},
    {"3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22", ""},
    {"r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18", ""},
    {"4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22", ""},
    {"3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26", ""},
    {"6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1", ""},
    {"3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1", ""},
    {"2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1", "g5g6 f3e3 g6g5 e3f3"},
    {"8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1", ""},
    {"7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1", ""},
    {"8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1", ""},
    {"8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1", ""},
    {"8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1", ""},
    {"8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1", ""},
    {"5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1", ""},
    {"6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1", ""},
    {"1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1", ""},
    {"6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1", ""},
    {"8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1", ""},
    {"8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1", ""},
    {"8/8/8/5N2/8/p7/8/2NK3k w - - 0 1", ""},
    {"8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1", ""},
    {"8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1", ""},
    {"8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1", ""},
    {"8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1", ""},
    {"8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124", ""},
    {"6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1", ""},
    {"r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1", ""},
    {"8/8/8/8/8/6k1/6p1/6K1 w - - 0 1", ""},
    {"7k/7P/6K1/8/3B4/8/8/8 b - - 0 1", ""},
    {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", "g2g3 d7d5 d2d4 c8h3 c1g5 e8d6 g5e7 f7f6"},
};

namespace {

enum Slot { SLOT_HASH, SLOT_THREADS, SLOT_DEPTH, SLOT_NONE };

// Out-of-range values go to the nearest bound: 0 and negatives to 1.
uint32_t limited(int64_t value, uint32_t high) { return uint32_t(clampInteger(value, 1, high)); }

}  // namespace

bool setBenchPosition(Board& game, int k) {
  if (!setPosition(game, BenchPositions[k].fen, k == BENCH_POSITION_COUNT - 1)) return false;
  // Played the way "position ... moves" plays them.
  for (const char* p = BenchPositions[k].moves;;) {
    while (*p == ' ') p++;
    if (*p == 0) return true;
    int consumed = 0;
    const Move m = parseMove(game, p, &consumed);
    if (m == MOVE_NONE) return false;
    p += consumed;
    playGameMove(game, m);
  }
}

BenchParameters parseBenchParameters(const char* p) {
  BenchParameters b;
  int slot = SLOT_HASH;
  for (;;) {
    skipBlanks(p);
    if (atLineEnd(p)) break;
    int which;
    if (*p >= '1' && *p <= '9' && slot != SLOT_NONE) which = slot;
    else if (matchKeyword(p, "threads")) which = SLOT_THREADS;
    else if (matchKeyword(p, "depth")) which = SLOT_DEPTH;
    else if (matchKeyword(p, "hash")) which = SLOT_HASH;
    else break;
    skipBlanks(p);
    const int64_t value = parseInteger(p);
    if (which == SLOT_HASH) b.hash = limited(value, MAX_HASH_MB);
    else if (which == SLOT_THREADS) b.threads = limited(value, 256);
    else b.depth = limited(value, 40);
    slot = which + 1;
  }
  return b;
}

char* appendBenchLine(uint64_t k, uint64_t nodes, uint64_t ms, char* end) {
  const uint64_t args[4] = {k, nodes, nodes / (ms > 0 ? ms : 1), ms};
  return formatMessage("%U0: %a8nodes: %U1 %a32%U2 knps %a48%U3 ms%n", args, end);
}

char* appendBenchSummary(uint64_t sumMs, uint64_t sumNodes, char* end) {
  // Nodes times 1000 overflows 64 bits long before a node count could.
  const uint64_t perSecond = uint64_t((unsigned __int128)sumNodes * 1000 / (sumMs > 0 ? sumMs : 1));
  const uint64_t args[3] = {sumMs, sumNodes, perSecond};
  return formatMessage(
      "===========================%nTotal time (ms) : %U0%nNodes searched  : %U1%nNodes/second    : %U2%n", args,
      end);
}

void benchCommand(const char* cursor, Board& game) {
  const BenchParameters b = parseBenchParameters(cursor);
  const uint64_t header[3] = {b.hash, b.threads, b.depth};
  printMessage("*** bench hash %u0 threads %u1 depth %u2 ***%n", header);

  // What the run changes, put back at its end: the game position, the
  // options, and the table size and thread count in use (so that a Hash or
  // Threads change not yet applied stays pending).
  Board savedGame;
  copyPosition(game, savedGame);
  const EngineOptions savedOptions = Options;
  const uint32_t savedMb = uint32_t(TT.clusterCount / CLUSTERS_PER_MB);
  const bool savedLargePages = TT.largePageBytes != 0;
  const uint32_t savedThreads = uint32_t(workerCount());
  // A weakened search would make the node count and the speed mean nothing.
  const bool savedLimitStrength = EngineSettings.limitStrength;
  EngineSettings.limitStrength = false;
  UseClassicalEval = classicalEvalInUse(false);

  // Each prints only when it changes something.
  Options.hash = resizeTransTable(b.hash, Options.largePages);
  Options.threads = b.threads;
  setThreadCount(Options.threads);

  PoolContext.output = false;
  // Cleared once for the run, not between positions: later positions may
  // profit from earlier ones, which is part of what is measured.
  clearAllWorkers();

  uint64_t sumMs = 0;
  uint64_t sumNodes = 0;
  for (int k = 0; k < BENCH_POSITION_COUNT; k++) {
    Options.chess960 = k == BENCH_POSITION_COUNT - 1;
    setBenchPosition(game, k);

    SearchLimits limits{};
    limits.depth = int32_t(b.depth);
    limits.startTime = millisecondsNow();

    // The time covers starting the workers too: that is part of a search.
    const uint64_t t0 = millisecondsNow();
    startSearch(game, limits);
    waitIdle(mainWorker());
    const uint64_t elapsed = millisecondsNow() - t0;

    const uint64_t nodes = totalNodes().nodes;
    sumMs += elapsed;
    sumNodes += nodes;
    char* start = outputBuffer();
    emitOutput(start, appendBenchLine(uint64_t(k + 1), nodes, elapsed, start));
  }
  char* start = outputBuffer();
  emitOutput(start, appendBenchSummary(sumMs, sumNodes, start));
  PoolContext.output = true;

  const uint32_t restoredMb = resizeTransTable(savedMb, savedLargePages);
  setThreadCount(savedThreads);
  Options = savedOptions;
  EngineSettings.limitStrength = savedLimitStrength;
  UseClassicalEval = classicalEvalInUse(savedLimitStrength);
  if (restoredMb != savedMb) Options.hash = restoredMb;  // the old size was no longer to be had
  // The table and the ordering statistics hold the bench positions; a game
  // after the run starts from empty ones, as after "ucinewgame".
  clearAllWorkers();
  copyPosition(savedGame, game);
}

}  // namespace tarq
