// Self-play games and whole runs with the real search: what gets recorded,
// and that a seed and a thread count fix the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "datagen/datagen.h"
#include "datagen/gamefile.h"
#include "datagen/gamerecord.h"
#include "datagen/recordfile.h"
#include "datagen/opening.h"
#include "datagen/selfplay.h"
#include "datagen_env.h"
#include "search/session.h"
#include "tablebase/tablebase.h"

namespace tarq {
namespace {

// Plays games and whole runs at small node counts and checks what playGame and runDatagen leave
// behind: which positions are recorded, with which result, and what ends a game or gives up its
// opening. Records are taken both directly and decoded from the game form, and the two must agree
// byte for byte. For whole runs, sortedRecords turns either file format into one sorted list, so
// the order in which threads wrote does not matter. The parameter parser is tested by itself,
// without a run.
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The two moves of the e5 pawn start from one position: e5d6 lands on an empty square and is noisy
// only as en passant, while e5e6 is a plain push. The knight promotion shows that the piece chosen
// makes no difference.
TEST(SelfPlay, NoisyMovesAreCapturesPromotionsAndEnPassantOnly) {
  startDatagenTables();
  struct Case {
    const char* fen;
    const char* move;
    bool noisy;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", false},  // castling lands on our own rook's square
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5e6", false},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", true},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", true},
  };
  for (const Case& c : cases) {
    Board b;
    ASSERT_TRUE(setPosition(b, c.fen, false)) << c.fen;
    const Move m = parseMove(b, c.move);
    // MOVE_NONE would mean that the text was not understood as a move here, and the check below
    // would then prove nothing.
    ASSERT_NE(m, MOVE_NONE) << c.move;
    EXPECT_EQ(isNoisyMove(b, m), c.noisy) << c.fen << " " << c.move;
  }
}

TEST(SelfPlay, GameRecordsOnlyQuietPositionsWithTheFinalResult) {
  startDatagenTables();
  SearchSession session(1);
  SelfPlaySettings settings;
  settings.nodes = 400;
  // The generator lives outside the loop, so the three games go on drawing from one stream instead
  // of repeating the same opening.
  Rng rng(threadSeed(3, 0));
  int decisiveOrAdjudicated = 0;
  for (int game = 0; game < 3; game++) {
    Board b;
    ASSERT_TRUE(setUpOpening(b, START, 8, rng));
    std::vector<PackedRecord> records;
    std::vector<uint8_t> bytes;
    const GameSummary g = playGame(b, session, settings, records, &bytes);
    ASSERT_NE(int(g.verdict.end), int(GameEnd::NONE));
    // A ply gives at most one record, and plies whose position is not quiet give none.
    EXPECT_LE(records.size(), size_t(g.plies));
    // The game file's form of the game reads back as the same records.
    EXPECT_EQ(bytes.size(), GAME_HEADER_SIZE + size_t(g.plies) * GAME_PLY_SIZE);
    // The buffer holds the header and the plies without the file magic in front, and decodeGames
    // reads such a bare game as well.
    std::vector<PackedRecord> fromGame;
    const char* damage = nullptr;
    EXPECT_EQ(decodeGames(bytes.data(), bytes.size(), [&](const PackedRecord& r) { fromGame.push_back(r); }, damage),
              bytes.size());
    EXPECT_EQ(damage, nullptr) << damage;
    // This has to stop the test, because the loop below indexes both lists by the length of one.
    ASSERT_EQ(fromGame.size(), records.size());
    for (size_t i = 0; i < records.size(); i++)
      EXPECT_EQ(std::memcmp(fromGame[i].bytes, records[i].bytes, RECORD_SIZE), 0) << "record " << i;
    EXPECT_GT(g.nodes, 0u);
    // Any end but repetition counts here, whatever the result. At least one of the three games
    // must have one.
    if (g.verdict.end != GameEnd::REPETITION) decisiveOrAdjudicated++;
    for (const PackedRecord& r : records) {
      TrainingPosition p;
      ASSERT_EQ(unpackRecord(r, p), nullptr);
      EXPECT_EQ(p.result, g.verdict.result);
      // Scores in the mate range must not reach the records.
      EXPECT_LT(std::abs(p.score), VALUE_MATE_IN_MAX_PLY);
      // Back to a board: the side to move is never in check.
      std::string fen;
      // FEN starts at the eighth rank while piece[0] is a1, so ranks run downwards. Empty squares
      // are counted and written before the next piece or at the end of the rank: a lone white king
      // on e1 gives 4, K, 3.
      for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
          const uint8_t code = p.piece[rank * 8 + file];
          if (code == RECORD_NO_PIECE) {
            empty++;
            continue;
          }
          if (empty) fen += char('0' + empty), empty = 0;
          // White's codes are 0 to 5 and Black's 8 to 13. The two question marks fill 6 and 7,
          // which unpackRecord refuses, and keep the black letters at their index.
          fen += "PNBRQK??pnbrqk"[code];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
      }
      // Castling rights, en passant square and clocks have no bearing on check, so fixed values
      // do.
      fen += p.sideToMove ? " b - - 0 1" : " w - - 0 1";
      Board check;
      ASSERT_TRUE(setPosition(check, fen.c_str(), false)) << fen;
      EXPECT_FALSE(check.inCheck()) << fen;
    }
  }
  EXPECT_GT(decisiveOrAdjudicated, 0);
}

TEST(SelfPlay, OpeningBoundGivesUpLopsidedStartsOnly) {
  startDatagenTables();
  SearchSession session(1);
  SelfPlaySettings settings;
  settings.nodes = 300;
  struct Case {
    const char* fen;
    Value bound;
    bool rejected;
  };
  // In both lopsided starts the side to move lacks the queen, once Black and once White, so the
  // bound has to catch either colour. The first start comes again with bound 0 and must then be
  // played out.
  const Case cases[] = {
      {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 500, true},  // black without a queen
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1", 500, true},  // white without one
      {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 0, false},   // no bound
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 500, false},
  };
  for (const Case& c : cases) {
    settings.openingBound = c.bound;
    Board b;
    ASSERT_TRUE(setPosition(b, c.fen, false)) << c.fen;
    std::vector<PackedRecord> records;
    std::vector<uint8_t> game(3, 0xAB);  // what was there stays
    const GameSummary g = playGame(b, session, settings, records, &game);
    EXPECT_EQ(g.openingRejected, c.rejected) << c.fen;
    if (c.rejected) {
      // plies is 1 for a game given up, although none of its plies is kept: here it does not give
      // the size of the game's bytes.
      EXPECT_EQ(g.plies, 1) << c.fen;
      EXPECT_TRUE(records.empty()) << c.fen;
      EXPECT_EQ(game, std::vector<uint8_t>(3, 0xAB)) << c.fen;
    } else {
      EXPECT_NE(int(g.verdict.end), int(GameEnd::NONE)) << c.fen;
    }
  }
}

// With tables registered a game ends on the first position they cover, with
// their verdict, win for either side or draw.
TEST(SelfPlay, TablebasesEndTheGameWithTheirResult) {
  startDatagenTables();
  initTablebases(TARQ_SHARED_DIR "/syzygy");
  // The largest case, a bishop on each side, has four pieces; with smaller tables or none the test
  // is skipped, not failed.
  if (TbMaxPieces < 4) GTEST_SKIP() << "no tablebases in " TARQ_SHARED_DIR "/syzygy";
  struct Case {
    const char* fen;
    uint8_t result;
  };
  // The first two cases differ only in the side to move and the third swaps the colours: the
  // result names the colour that wins, not how the side to move fares.
  const Case cases[] = {
      {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", RESULT_WHITE_WINS},
      {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", RESULT_WHITE_WINS},
      {"8/8/8/8/8/2K5/8/kq6 w - - 0 1", RESULT_BLACK_WINS},
      {"8/8/8/8/8/2k5/8/KR6 b - - 0 1", RESULT_WHITE_WINS},
      {"8/8/8/8/8/2k5/8/Kr6 w - - 0 1", RESULT_DRAW},  // the checking rook hangs
      {"8/8/8/8/8/2k1b3/8/KB6 w - - 0 1", RESULT_DRAW},  // bishops of both colours: not dead by rule
  };
  SearchSession session(1);
  SelfPlaySettings settings;
  settings.nodes = 200;
  settings.tablebases = true;
  for (const Case& c : cases) {
    Board b;
    ASSERT_TRUE(setPosition(b, c.fen, false)) << c.fen;
    std::vector<PackedRecord> records;
    const GameSummary g = playGame(b, session, settings, records);
    EXPECT_EQ(int(g.verdict.end), int(GameEnd::TABLEBASE)) << c.fen;
    EXPECT_EQ(g.verdict.result, c.result) << c.fen;
    // The starting position is itself in the tables, so the game is over before anything can be
    // recorded.
    EXPECT_TRUE(records.empty()) << c.fen;
  }
  // Six pieces: beyond these tables, so the game is played (at least until
  // a capture brings it into them).
  ASSERT_LT(TbMaxPieces, 6);
  Board b;
  ASSERT_TRUE(setPosition(b, "8/8/3p4/8/3k4/8/PP6/KQ6 w - - 0 1", false));
  std::vector<PackedRecord> records;
  EXPECT_GT(playGame(b, session, settings, records).plies, 0);
  // TbMaxPieces is global, so tables registered here would outlast the test and end games in later
  // ones.
  initTablebases(nullptr);
}

// The file itself tells its format. Damage, unread bytes or a note from the reader fail the test,
// and since duplicates are kept, equal lists mean equal counts too.
std::vector<std::string> sortedRecords(const std::string& path) {
  std::vector<PackedRecord> records;
  if (isGameFile(path.c_str())) {
    const FileHandle h = openForRead(path.c_str());
    std::vector<uint8_t> bytes(size_t(fileSize(h)));
    EXPECT_TRUE(readFile(h, bytes.data(), bytes.size()));
    closeFile(h);
    const char* damage = nullptr;
    EXPECT_EQ(decodeGames(bytes.data(), bytes.size(), [&](const PackedRecord& r) { records.push_back(r); }, damage),
              bytes.size());
    EXPECT_EQ(damage, nullptr) << damage;
  } else {
    EXPECT_TRUE(readRecordFile(path.c_str(), records, [](const std::string& text) { ADD_FAILURE() << text; }));
  }
  std::vector<std::string> out;
  for (const PackedRecord& r : records) out.emplace_back(reinterpret_cast<const char*>(r.bytes), RECORD_SIZE);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Datagen, SeedAndThreadCountFixTheRecords) {
  startDatagenTables();
  auto run = [](const std::string& name, uint64_t seed, const char* format = "") {
    DatagenParameters p;
    p.out = scratchPath(name);
    p.positions = 301;  // not a multiple of the thread count
    p.threads = 3;
    p.nodes = 300;
    p.hash = 1;
    p.seed = seed;
    p.format = format;
    runDatagen(p);
    return sortedRecords(p.out);
  };
  const std::vector<std::string> first = run("seed5a.bin", 5);
  // 301 is 3 * 100 + 1, so the threads cannot have equal shares, yet the total must be exact.
  ASSERT_EQ(first.size(), 301u);
  EXPECT_EQ(run("seed5b.bin", 5), first);
  // Without this, a run that ignored its seed would pass the comparison above.
  EXPECT_NE(run("seed6.bin", 6), first);
  // The game file holds the same positions, each thread's last game cut
  // where its records would be.
  EXPECT_EQ(run("seed5games.bin", 5, "games"), first);
}

TEST(Datagen, ParametersAndTheirErrors) {
  DatagenParameters p;
  std::string error;
  ASSERT_TRUE(parseDatagenParameters(" out /tmp/x.bin positions 10 threads 3 nodes 700 seed 9 randomplies 4 "
                                     "book b.epd hash 2 openingbound 300\n", p, error)) << error;
  EXPECT_EQ(p.out, "/tmp/x.bin");
  EXPECT_EQ(p.book, "b.epd");
  EXPECT_EQ(p.positions, 10u);
  EXPECT_EQ(p.threads, 3u);
  EXPECT_EQ(p.nodes, 700u);
  EXPECT_EQ(p.seed, 9u);
  EXPECT_EQ(p.randomPlies, 4);
  EXPECT_EQ(p.hash, 2u);
  EXPECT_EQ(p.openingBound, 300);

  // p still holds the values of the first line, so positions at 1000000 and randomPlies at -1 show
  // that each parse starts from the defaults. Threads and hash beyond their limits are lowered
  // without an error, while the seed may use all 64 bits.
  ASSERT_TRUE(parseDatagenParameters(" out x threads 99999 nodes 1 hash 99999 seed 18446744073709551615\n", p, error))
      << error;
  EXPECT_EQ(p.threads, uint32_t(MAX_THREADS));
  EXPECT_EQ(p.nodes, 1u);
  EXPECT_EQ(p.hash, 4096u);
  EXPECT_EQ(p.seed, UINT64_MAX);
  EXPECT_EQ(p.positions, 1000000u);
  EXPECT_EQ(p.randomPlies, -1);
  EXPECT_EQ(p.openingBound, 0);

  struct Bad {
    const char* line;
    const char* error;
  };
  // The seed 18446744073709551616 is 2^64, one too many for 64 bits, and is refused instead of
  // wrapping to 0. A negative value is no number to the parser, whereas 0 is read and then fails
  // the minimum of 1, hence the two different messages.
  const Bad bad[] = {
      {"\n", "datagen needs out <path>"},
      {" positions 5\n", "datagen needs out <path>"},
      {" out x speed 5\n", "datagen: unknown parameter speed"},
      {" out x nodes\n", "datagen: nodes needs a value"},
      {" out\n", "datagen: out needs a value"},
      {" out x nodes -5\n", "datagen: nodes needs a number, not -5"},
      {" out x seed 12ab\n", "datagen: seed needs a number, not 12ab"},
      {" out x seed 18446744073709551616\n", "datagen: seed needs a number, not 18446744073709551616"},
      {" out x positions 0\n", "datagen: positions must be at least 1"},
      {" out x positions -1\n", "datagen: positions needs a number, not -1"},
      {" out x threads 0\n", "datagen: threads must be at least 1"},
      {" out x nodes 0\n", "datagen: nodes must be at least 1"},
      {" out x hash 0\n", "datagen: hash must be at least 1"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(parseDatagenParameters(b.line, p, error)) << b.line;
    EXPECT_EQ(error, b.error) << b.line;
  }
}

}  // namespace
}  // namespace tarq
