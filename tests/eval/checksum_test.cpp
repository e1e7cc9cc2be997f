// Guards the value of the evaluation while its speed is worked on: a digest
// of evaluate over many positions (the perft suite, random walks from it
// with incrementally updated boards, and the first 20,000 tuning positions)
// must equal the one recorded. A change that is meant to alter values
// updates the recorded digests in the same commit; any other change to them
// is a fault.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "eval_fixture.h"

namespace tarq::test {
namespace {

struct Digest {
  uint64_t hash = 0xCBF29CE484222325ull;
  int positions = 0;
  void add(Value v) {
    hash = (hash ^ uint64_t(uint32_t(v))) * 0x100000001B3ull;
    ++positions;
  }
};

// Both calls must agree: the first may fill the material and pawn entries and
// the shelter cache, the second reads them back.
void evaluateTwice(EvalBoard& e, Digest& d, const std::string& where) {
  const Value first = e.eval();
  const Value second = e.eval();
  EvalTrace trace;
  const Value traced = evaluateTraced(e.board, trace);
  EXPECT_EQ(first, second) << "cold vs warm tables: " << where;
  EXPECT_EQ(first, traced) << "traced vs plain: " << where;
  d.add(first);
}

uint64_t nextRandom(uint64_t& s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1Dull;
}

TEST(EvalDigest, PerftPositionsAndRandomWalks) {
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  if (!in) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt";
  EvalBoard e;
  Digest d;
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  for (std::string line; std::getline(in, line);) {
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    const std::string fen = line.substr(0, semi);
    const bool chess960 = line.find("chess960 1") != std::string::npos;
    for (int walk = 0; walk < 16; ++walk) {
      e.set(fen, chess960);
      evaluateTwice(e, d, fen);
      for (int ply = 0; ply < 24; ++ply) {
        ScoredMove list[MAX_MOVES];
        ScoredMove* end = generateLegal(e.board, list);
        if (end == list) break;
        const Move m = list[nextRandom(seed) % uint64_t(end - list)].move;
        reserveStates(e.board, 2);
        e.board.st->givesCheck = givesCheck(e.board, m);
        doMove(e.board, m);
        evaluateTwice(e, d, fen + " after a random walk");
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(d.positions, 10000);
  EXPECT_EQ(d.hash, 0x73B5986366231DD3ull) << "digest of " << d.positions << " evaluations changed; now 0x" << std::hex << d.hash;
}

TEST(EvalDigest, TuningPositions) {
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/tuning/labeled.epd");
  if (!in) GTEST_SKIP() << "no tuning positions at " TARQ_SHARED_DIR "/tuning/labeled.epd";
  EvalBoard e;
  Digest d;
  int lines = 0;
  for (std::string line; lines < 20000 && std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++lines;
    const size_t semi = line.find(';');
    std::string fen = line.substr(0, semi == std::string::npos ? line.size() : semi);
    while (!fen.empty() && fen.back() == ' ') fen.pop_back();
    fen += " 0 1";
    e.set(fen);
    evaluateTwice(e, d, fen);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(d.positions, 20000);
  EXPECT_EQ(d.hash, 0xE9611E335608B8FBull) << "digest of " << d.positions << " evaluations changed; now 0x" << std::hex << d.hash;
}

}  // namespace
}  // namespace tarq::test
