// The compact game file: whole games written from the engine's board read
// back as exactly the records the 32-byte format would have held, and the
// damage a reader must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/movegen.h"
#include "datagen/encode.h"
#include "datagen/gamerecord.h"
#include "datagen/opening.h"
#include "datagen_env.h"

namespace tarq {
namespace {

struct WrittenGame {
  std::vector<uint8_t> bytes;           // header and plies
  std::vector<PackedRecord> expected;   // what a reader must give back
};

int moveKind(Move m) { return moveType(m); }

// Random legal moves from `fen`; every third position goes unscored, the
// rest get a score that depends on the ply. Counts the special moves played.
WrittenGame randomGame(const char* fen, bool chess960, uint64_t seed, int maxPlies, int kinds[16]) {
  Board b;
  EXPECT_TRUE(setPosition(b, fen, chess960)) << fen;
  Rng rng(seed);
  WrittenGame g;
  GameHeader h;
  h.start = gameBoard(b);
  h.result = uint8_t(seed % 3);
  std::vector<uint8_t> plies;
  for (int ply = 0; ply < maxPlies; ply++) {
    ScoredMove list[256];
    const int n = int(generateLegal(b, list) - list);
    if (n == 0) break;
    const Move m = list[rng.below(uint32_t(n))].move;
    const int16_t score = ply % 3 == 2 ? GAME_SCORE_NONE : gameScore(Value((ply * 37) % 2001 - 1000));
    if (score != GAME_SCORE_NONE) {
      PackedRecord r = packRecord(trainingPosition(b, score));
      setRecordResult(r, h.result);
      g.expected.push_back(r);
    }
    uint8_t entry[GAME_PLY_SIZE];
    packGamePly(gameMove(m), score, entry);
    plies.insert(plies.end(), entry, entry + GAME_PLY_SIZE);
    kinds[moveKind(m)]++;
    playMove(b, m);
  }
  h.plies = uint16_t(plies.size() / GAME_PLY_SIZE);
  g.bytes.resize(GAME_HEADER_SIZE);
  packGameHeader(h, g.bytes.data());
  g.bytes.insert(g.bytes.end(), plies.begin(), plies.end());
  return g;
}

std::vector<PackedRecord> decodeAll(const std::vector<uint8_t>& file, size_t& consumed, const char*& damage) {
  std::vector<PackedRecord> out;
  consumed = decodeGames(file.data(), file.size(), [&](const PackedRecord& r) { out.push_back(r); }, damage);
  return out;
}

bool sameRecords(const std::vector<PackedRecord>& a, const std::vector<PackedRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::memcmp(a[i].bytes, b[i].bytes, RECORD_SIZE) != 0) return false;
  return true;
}

TEST(GameRecord, WholeGamesGiveBackEveryScoredPosition) {
  startDatagenTables();
  struct Case {
    const char* fen;
    bool chess960;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
      // castling both ways for both sides, pawns a step from promoting
      {"r3k2r/pPppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q2/PpPBBPPP/R3K2R w KQkq - 0 1", false},
      // en passant available at once, black to move, clocks not at their start
      {"rnbqkbnr/ppp1p1pp/8/8/3pPp2/8/PPPP1PPP/RNBQKBNR b KQkq e3 7 12", false},
      // Chess960: king and rooks off their standard files, castling rook next to the king
      {"bqnb1rkr/pppppppp/8/8/8/8/PPPPPPPP/BQNB1RKR w HFhf - 0 1", true},
      {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", true},
      // few pieces: promotions and long games to the clock's saturation
      {"8/1P4k1/8/8/8/8/5Kp1/8 w - - 0 1", false},
  };
  int kinds[16] = {};
  std::vector<uint8_t> file(GAME_FILE_MAGIC, GAME_FILE_MAGIC + GAME_MAGIC_SIZE);
  std::vector<PackedRecord> expected;
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 40; seed++) {
      const WrittenGame g = randomGame(c.fen, c.chess960, seed * 1000 + uint64_t(&c - cases), 300, kinds);
      file.insert(file.end(), g.bytes.begin(), g.bytes.end());
      expected.insert(expected.end(), g.expected.begin(), g.expected.end());
    }
  }
  // The file is only worth its name if the games reached the special moves.
  EXPECT_GT(kinds[MT_CASTLING], 0);
  EXPECT_GT(kinds[MT_EN_PASSANT], 0);
  EXPECT_GT(kinds[MT_PROMOTE_QUEEN] + kinds[MT_PROMOTE_KNIGHT], 0);

  size_t consumed = 0;
  const char* damage = nullptr;
  const std::vector<PackedRecord> got = decodeAll(file, consumed, damage);
  EXPECT_EQ(damage, nullptr) << damage;
  EXPECT_EQ(consumed, file.size());
  EXPECT_TRUE(sameRecords(got, expected)) << got.size() << " records read, " << expected.size() << " written";
  // Plies and the headers: well under the 8 bytes a position the format is for.
  EXPECT_LT(double(file.size()) / double(expected.size()), 8.0);
}

TEST(GameRecord, ConcatenatedFilesAndACutLastGame) {
  startDatagenTables();
  int kinds[16] = {};
  const WrittenGame a = randomGame("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 5, 60, kinds);
  const WrittenGame b = randomGame("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 6, 60, kinds);
  std::vector<uint8_t> file(GAME_FILE_MAGIC, GAME_FILE_MAGIC + GAME_MAGIC_SIZE);
  file.insert(file.end(), a.bytes.begin(), a.bytes.end());
  file.insert(file.end(), GAME_FILE_MAGIC, GAME_FILE_MAGIC + GAME_MAGIC_SIZE);  // a second file's start
  const size_t secondGame = file.size();
  file.insert(file.end(), b.bytes.begin(), b.bytes.end());

  for (size_t cut : {size_t(1), GAME_PLY_SIZE, b.bytes.size() - GAME_HEADER_SIZE + 3}) {
    std::vector<uint8_t> shorter(file.begin(), file.end() - long(cut));
    size_t consumed = 0;
    const char* damage = nullptr;
    const std::vector<PackedRecord> got = decodeAll(shorter, consumed, damage);
    EXPECT_EQ(damage, nullptr) << "cut " << cut;
    EXPECT_EQ(consumed, secondGame) << "cut " << cut;
    EXPECT_TRUE(sameRecords(got, a.expected)) << "cut " << cut;
  }
}

TEST(GameRecord, DamageIsNamedAndNothingOfTheGameIsKept) {
  startDatagenTables();
  int kinds[16] = {};
  const WrittenGame good = randomGame("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, 9, 40, kinds);
  ASSERT_GE(good.bytes.size(), GAME_HEADER_SIZE + 4 * GAME_PLY_SIZE);
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    const char* reason;  // a word the reason must contain
  };
  const size_t ply2 = GAME_HEADER_SIZE + 2 * GAME_PLY_SIZE;
  const Case cases[] = {
      {"no kings", 8, 0x00, "king"},
      {"result 3", 26, 0x03, "result"},
      {"reserved header bits", 26, 0x40, "reserved"},
      {"castling right without a rook file match", 28, 0x1F, "castling"},
      {"move from an empty square", ply2 + 1, 0x0F, "piece"},
      {"unknown move kind", ply2 + 1, uint8_t((good.bytes[ply2 + 1] & 0x0F) | 0x20), "kind"},
      {"score beyond the limit", ply2 + 3, 0x7F, "score"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good.bytes;
    file.insert(file.end(), good.bytes.begin(), good.bytes.end());  // the damaged copy second
    file[good.bytes.size() + c.offset] = c.value;
    size_t consumed = 0;
    const char* damage = nullptr;
    const std::vector<PackedRecord> got = decodeAll(file, consumed, damage);
    ASSERT_NE(damage, nullptr) << c.what;
    EXPECT_NE(std::string(damage).find(c.reason), std::string::npos) << c.what << ": " << damage;
    EXPECT_EQ(consumed, good.bytes.size()) << c.what;
    EXPECT_TRUE(sameRecords(got, good.expected)) << c.what;
  }
}

}  // namespace
}  // namespace tarq
