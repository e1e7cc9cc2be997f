/*
 * Checks how the words after "position" and "go" become a game position and a set of search
 * limits. The fixture builds the board tables once, then resets the options and sets the start
 * position before each test, because the position outlives the command and is read back through
 * gamePosition(). Text goes in through the position() and go() helpers, which return the answer,
 * empty when the command was accepted. The go words are parsed against the current game position,
 * so a position must be set first.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/bitboard.h"
#include "board/board.h"
#include "io/format.h"
#include "search/limits.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace tarq {
namespace {

// The zero bytes after the line feed keep a read slightly past the end of the command inside the
// string.
std::string asLine(const std::string& text) { return text + '\n' + std::string(LINE_PADDING, '\0'); }

class PositionAndGo : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    initBitboards();
    initGeometry();
    initZobrist();
  }
  void SetUp() override {
    resetOptions();
    ASSERT_EQ(position(" startpos"), "");
  }
  std::string position(const std::string& rest) {
    std::string l = asLine(rest);
    char out[OUTPUT_BUFFER_SIZE];
    // positionCommand returns the end of what it wrote, so the two pointers bound the answer and
    // no terminating zero is needed.
    return std::string(out, positionCommand(l.c_str(), out));
  }
  // Parses the words after "go"; returns the error text ("" when accepted).
  std::string go(const std::string& rest, SearchLimits& limits) {
    std::string l = asLine(rest);
    char out[OUTPUT_BUFFER_SIZE];
    char* end = out;
    bool ok = parseGoLimits(l.c_str(), gamePosition(), limits, end);
    // Result and output must agree: an accepted line leaves end at out, a refused one has moved it
    // past an error text.
    EXPECT_EQ(ok, end == out) << rest;
    return std::string(out, end);
  }
};

TEST_F(PositionAndGo, MovesAreAppliedUpToTheFirstBadOne) {
  EXPECT_EQ(position(" startpos moves e2e4 e7e5"), "");
  EXPECT_EQ(gamePosition().gamePly, 2);
  EXPECT_EQ(gamePosition().sideToMove, WHITE);

  // The second e2e4 finds no pawn on e2, so the list stops there: one ply is played and d2d4 is
  // never reached.
  EXPECT_EQ(position(" startpos moves e2e4 e2e4 d2d4"), "error: illegal move e2e4\r\n");
  EXPECT_EQ(gamePosition().gamePly, 1);
  EXPECT_EQ(gamePosition().pieceOn(28), makePiece(WHITE, PAWN));  // e4

  // A legal move with letters attached is refused as a whole, and the error quotes only its first
  // six characters.
  EXPECT_EQ(position(" startpos moves e2e4 e7e5extra"), "error: illegal move e7e5ex\r\n");
  EXPECT_EQ(position(" startpos moves"), "");
  EXPECT_EQ(gamePosition().gamePly, 0);
}

TEST_F(PositionAndGo, FenErrorsKeepThePosition) {
  // Two bare kings differ from the start position, so the key comparison below also notices a
  // fallback to that position.
  ASSERT_EQ(position(" fen 8/8/8/8/8/8/8/K6k b - - 3 40"), "");
  const uint64_t key = gamePosition().st->key;
  struct {
    const char* rest;
    const char* answer;
  } cases[] = {
      {" fen 8/8/8/8/8/8/8/K6k", "error: illegal fen\r\n"},
      {" fen 8/8/8/8/8/8/8/K6k moves a1a2", "error: illegal fen\r\n"},
      {" fen", "error: illegal fen\r\n"},
      {"", "error: unknown command \r\n"},
      {" fenx", "error: illegal fen\r\n"},
      {" Startpos", "error: unknown command Startpos\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position(c.rest), c.answer) << c.rest;
    EXPECT_EQ(gamePosition().st->key, key) << c.rest;
  }
  // "startpos" is matched as a prefix: the start position is set, the rest refused.
  EXPECT_EQ(position(" startposition"), "error: unexpected token ition\r\n");
  EXPECT_EQ(gamePosition().count(WHITE, PAWN), 8);
  EXPECT_EQ(position(" fen 8/8/8/8/8/8/8/K6k w - - 0 1 junk"), "error: unexpected token junk\r\n");
  EXPECT_EQ(gamePosition().sideToMove, WHITE);  // set up, nothing played
}

// Fields a FEN leaves out before "moves" take their defaults; the word is
// not read as one of them.
TEST_F(PositionAndGo, ShortFensBeforeMoves) {
  const std::string start = " fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
  struct {
    std::string rest;
    int rights;
  } cases[] = {
      {start + " w KQkq moves e2e4", 15},
      {start + " w Kq - moves e2e4", 9},
      {start + " w moves e2e4", 0},
  };
  // The rights are a bit mask: 15 has all four set, "Kq" gives 9 (8 + 1), and a missing field
  // gives 0. One ply played shows that "moves" was recognised.
  for (const auto& c : cases) {
    EXPECT_EQ(position(c.rest), "") << c.rest;
    EXPECT_EQ(gamePosition().gamePly, 1) << c.rest;
    EXPECT_EQ(gamePosition().st->castlingRights, c.rights) << c.rest;
  }
  EXPECT_EQ(position(start + " w KQkq movesx"), "error: illegal fen\r\n");
}

TEST_F(PositionAndGo, Chess960FensFollowTheOption) {
  const char* frc = " fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1";
  // Must be set before the position command, which takes the castling mode from the option while
  // it sets up the FEN.
  Options.chess960 = true;
  EXPECT_EQ(position(frc), "");
  EXPECT_EQ(gamePosition().chess960, 1);
}

TEST_F(PositionAndGo, GoWordsFillTheLimits) {
  SearchLimits l;
  EXPECT_EQ(go(" wtime 1000 btime 2000 winc 10 binc 20 movestogo 5", l), "");
  EXPECT_EQ(l.time[WHITE], 1000);
  EXPECT_EQ(l.time[BLACK], 2000);
  EXPECT_EQ(l.inc[WHITE], 10);
  EXPECT_EQ(l.inc[BLACK], 20);
  EXPECT_EQ(l.movesToGo, 5);
  EXPECT_TRUE(l.useTimeControl);
  EXPECT_NE(l.startTime, 0u);

  // The limits from the previous call are reused on purpose: White's 1000 ms must be gone, so
  // parsing starts from cleared limits.
  EXPECT_EQ(go("", l), "");
  EXPECT_TRUE(l.useTimeControl);
  EXPECT_EQ(l.time[WHITE], 0);

  struct {
    const char* rest;
    bool useTimeControl;
  } controls[] = {
      {" depth 5", false}, {" nodes 1", false}, {" movetime 100", false}, {" mate 3", false},
      {" infinite", false}, {" movetime", true}, {" ponder wtime 5", true}, {" depth 0", true},
  };
  // A limit turns the clock off only when its value is not zero: a bare "movetime" and "depth 0"
  // count as not given.
  for (const auto& c : controls) {
    EXPECT_EQ(go(c.rest, l), "") << c.rest;
    EXPECT_EQ(l.useTimeControl, c.useTimeControl) << c.rest;
  }

  // Above 32 bits: cut to that width, the count would be 705032704.
  go(" nodes 5000000000", l);
  EXPECT_EQ(l.nodes, 5000000000u);

  // Out-of-range numbers are clamped, never cut to 32 bits: a negative limit
  // is the smallest one, not "none" (which would search until "stop").
  struct {
    const char* rest;
    int32_t SearchLimits::*field;
    int32_t expected;
  } clamps[] = {
      {" movetime 2147483648", &SearchLimits::moveTime, INT32_MAX},
      {" movetime -5", &SearchLimits::moveTime, 1},
      {" depth -1", &SearchLimits::depth, 1},
      {" depth 4294967298", &SearchLimits::depth, INT32_MAX},
      {" mate -2", &SearchLimits::mate, 1},
      {" mate 4294967297", &SearchLimits::mate, 128},
      {" movestogo -3", &SearchLimits::movesToGo, 0},
  };
  // Cut to 32 bits, depth 4294967298 would become 2 and mate 4294967297 would become 1, both
  // plausible values that hide the mistake.
  for (const auto& c : clamps) {
    EXPECT_EQ(go(c.rest, l), "") << c.rest;
    EXPECT_EQ(l.*c.field, c.expected) << c.rest;
    EXPECT_FALSE(l.useTimeControl && c.field == &SearchLimits::depth) << c.rest;
  }
  go(" wtime -100 btime 4294967296 winc 99999999999999999999 binc -1", l);
  EXPECT_EQ(l.time[WHITE], 0);
  EXPECT_EQ(l.time[BLACK], INT32_MAX);
  EXPECT_EQ(l.inc[WHITE], INT32_MAX);
  EXPECT_EQ(l.inc[BLACK], 0);
  go(" nodes -1", l);
  EXPECT_EQ(l.nodes, 1u);
  go(" ponder", l);
  EXPECT_TRUE(l.ponder);
}

TEST_F(PositionAndGo, SearchMoves) {
  SearchLimits l;
  EXPECT_EQ(go(" searchmoves e2e4 d2d4 depth 3", l), "");
  EXPECT_EQ(l.searchMovesCount, 2u);
  EXPECT_EQ(l.depth, 3);
  // A repeated move is stored once.
  EXPECT_EQ(go(" searchmoves e2e4 e2e4", l), "");
  EXPECT_EQ(l.searchMovesCount, 1u);
  EXPECT_EQ(l.searchMoves[0], uint16_t(makeMove(12, 28)));
  // e2e5 is not legal here, so it is not taken into the list and is refused as a stray word.
  EXPECT_EQ(go(" searchmoves e2e5", l), "error: unexpected token e2e5\r\n");
  EXPECT_EQ(go(" searchmoves", l), "");
  EXPECT_EQ(l.searchMovesCount, 0u);
  EXPECT_EQ(go(" depth 2 xyz", l), "error: unexpected token xyz\r\n");
}

}  // namespace
}  // namespace tarq
