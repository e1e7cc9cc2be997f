// Probe results against an independent prober over the shared tables: for
// each position its WDL, its DTZ and the WDL after every legal move.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tablebase/tb_internal.h"
#include "tb_support.h"

namespace tarq {
namespace {

struct ProbeCase {
  std::string fen;
  int wdl = 0;
  int dtz = 0;
  std::vector<std::pair<std::string, int>> moves;
};

std::vector<ProbeCase> loadCases() {
  std::vector<ProbeCase> cases;
  std::ifstream in(tbtest::syzygyDir() + "/probes-dev.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ProbeCase c;
    size_t s1 = line.find(" ; wdl "), s2 = line.find(" ; dtz "), s3 = line.find(" ; moves");
    if (s1 == std::string::npos || s2 == std::string::npos || s3 == std::string::npos) continue;
    c.fen = line.substr(0, s1);
    c.wdl = std::stoi(line.substr(s1 + 7));
    c.dtz = std::stoi(line.substr(s2 + 7));
    std::istringstream ms(line.substr(s3 + 8));
    std::string tok;
    while (ms >> tok) {
      size_t colon = tok.find(':');
      c.moves.push_back({tok.substr(0, colon), std::stoi(tok.substr(colon + 1))});
    }
    cases.push_back(c);
  }
  return cases;
}

// Coordinate text to one of the legal moves (no castling in these
// positions), independent of the board's own text routines.
Move findMove(const Board& b, const std::string& text) {
  const Square from = makeSquare(text[0] - 'a', text[1] - '1');
  const Square to = makeSquare(text[2] - 'a', text[3] - '1');
  int promo = 0;
  if (text.size() > 4) promo = std::string("nbrq").find(text[4]) + KNIGHT;
  ScoredMove legal[MAX_MOVES];
  ScoredMove* end = generateLegal(b, legal);
  for (ScoredMove* m = legal; m < end; ++m)
    if (moveFrom(m->move) == from && moveTo(m->move) == to &&
        (isPromotion(m->move) ? promotionType(m->move) == promo : promo == 0))
      return m->move;
  return MOVE_NONE;
}

class TablebaseProbe : public testing::Test {
 protected:
  void SetUp() override {
    TB_REQUIRE_TABLES();
    tbtest::initBoardTables();
    initTablebases(tbtest::syzygyDir().c_str());
  }
  void TearDown() override { initTablebases(nullptr); }
};

TEST_F(TablebaseProbe, MatchesReferenceResults) {
  std::vector<ProbeCase> cases = loadCases();
  ASSERT_GT(cases.size(), 100u);
  int checked = 0;
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.fen);
    tbtest::TestBoard t(c.fen.c_str());
    ASSERT_TRUE(t.ok);
    const uint64_t keyBefore = t.b.st->key;
    int success;
    EXPECT_EQ(probeWdl(t.b, success), c.wdl);
    EXPECT_NE(success, 0);
    EXPECT_EQ(probeDtz(t.b, success), c.dtz);
    EXPECT_NE(success, 0);
    EXPECT_EQ(t.b.st->key, keyBefore);

    ScoredMove legal[MAX_MOVES];
    EXPECT_EQ(generateLegal(t.b, legal) - legal, ptrdiff_t(c.moves.size()));
    for (const auto& [text, wdl] : c.moves) {
      SCOPED_TRACE(text);
      Move m = findMove(t.b, text);
      ASSERT_NE(m, MOVE_NONE);
      t.b.st->givesCheck = givesCheck(t.b, m);
      doMove(t.b, m);
      // The reference probes the child as if its counter were zero.
      t.b.st->rule50 = 0;
      int v = -probeWdl(t.b, success);
      undoMove(t.b, m);
      EXPECT_NE(success, 0);
      EXPECT_EQ(v, wdl);
    }
    ++checked;
  }
  EXPECT_EQ(checked, int(cases.size()));
}

struct WdlCase {
  const char* fen;
  int wdl;
  int success;
};

// Positions whose answer depends on the capture resolution rather than on
// the stored value.
TEST_F(TablebaseProbe, CapturesAndEnPassantDecide) {
  const WdlCase cases[] = {
      // K v K needs no table.
      {"8/8/8/4k3/8/8/8/K7 w - - 0 1", 0, 1},
      // The en-passant capture d5xe6 wins at once (KPvK afterwards).
      {"8/8/8/3Pp3/8/8/k7/6K1 w - e6 0 1", 2, 2},
      // In check from the queen; taking it wins at once.
      {"8/8/8/8/8/1k6/8/Kq1R4 w - - 0 1", 2, 2},
  };
  for (const WdlCase& c : cases) {
    SCOPED_TRACE(c.fen);
    tbtest::TestBoard t(c.fen);
    ASSERT_TRUE(t.ok);
    int success;
    EXPECT_EQ(probeWdl(t.b, success), c.wdl);
    EXPECT_EQ(success, c.success);
  }
}

TEST(TablebaseTables, KingPlacementIndex) {
  tb::initDecodingTables();
  int count = 0, largest = -1;
  for (int t = 0; t < 10; ++t)
    for (int s = 0; s < 64; ++s) {
      int v = tb::kkIndexForTest(t, s);
      if (v >= 0) ++count;
      largest = std::max(largest, v);
    }
  EXPECT_EQ(count, 462);
  EXPECT_EQ(largest, 461);
  EXPECT_EQ(tb::kkIndexForTest(0, 3), 0);     // first king b1, second d1
  EXPECT_EQ(tb::kkIndexForTest(6, 18), 441);  // first king a1, second c3
}

}  // namespace
}  // namespace tarq
