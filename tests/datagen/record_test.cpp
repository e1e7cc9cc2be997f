// The 32-byte record: its exact bytes, the round trip from a board, and what
// a reader must refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "datagen/record.h"
#include "datagen/encode.h"
#include "datagen_env.h"

namespace tarq {
namespace {

PackedRecord packFen(const char* fen, Value score) {
  Board b;
  EXPECT_TRUE(setPosition(b, fen, false)) << fen;
  return packRecord(trainingPosition(b, score));
}

TEST(Record, StartPositionHasTheDocumentedBytes) {
  startDatagenTables();
  PackedRecord r = packFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -300);
  setRecordResult(r, RESULT_WHITE_WINS);
  const std::vector<uint8_t> expected = {
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,  // occupancy
      0x13, 0x42, 0x25, 0x31, 0x00, 0x00, 0x00, 0x00,  // R N B Q K B N R, pawns
      0x88, 0x88, 0x88, 0x88, 0x9B, 0xCA, 0xAD, 0xB9,  // black pawns, r n b q k b n r
      0xD4, 0xFE,                                      // -300
      0x02, 0x00, 0x00, 0x0F, 0x01, 0x00};             // result, stm, clock, castling, move 1
  EXPECT_EQ(std::vector<uint8_t>(r.bytes, r.bytes + RECORD_SIZE), expected);
}

TEST(Record, BoardFieldsSurviveThePackedForm) {
  startDatagenTables();
  struct Case {
    const char* fen;
    Value score;
    int16_t storedScore;
    uint8_t halfmove, castling;
    uint16_t fullmove;
  };
  const Case cases[] = {
      // black to move, one castling right of each kind of side
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b Kq - 3 10", 57, 57, 3, 0b1001, 10},
      // bare kings on the corners (first and last square), clock past 255, score beyond the clamp
      {"7k/8/8/8/8/8/8/K7 w - - 300 70000", 40000, 32000, 255, 0, 65535},
      {"7k/8/8/8/8/8/8/K7 b - - 0 1", -40000, -32000, 0, 0, 1},
      // all 32 pieces, knights developed
      {"r1bqkb1r/pppppppp/2n2n2/8/8/2N2N2/PPPPPPPP/R1BQKB1R w KQkq - 4 3", -1, -1, 4, 15, 3},
  };
  for (const Case& c : cases) {
    Board b;
    ASSERT_TRUE(setPosition(b, c.fen, false)) << c.fen;
    TrainingPosition back;
    ASSERT_EQ(unpackRecord(packRecord(trainingPosition(b, c.score)), back), nullptr) << c.fen;
    for (int s = 0; s < 64; s++) {
      const Piece pc = b.board[s];
      const uint8_t want = pc == NO_PIECE ? RECORD_NO_PIECE : uint8_t(colorOf(pc) * 8 + typeOf(pc) - PAWN);
      EXPECT_EQ(back.piece[s], want) << c.fen << " square " << s;
    }
    EXPECT_EQ(back.score, c.storedScore) << c.fen;
    EXPECT_EQ(back.sideToMove, b.sideToMove) << c.fen;
    EXPECT_EQ(back.halfmoveClock, c.halfmove) << c.fen;
    EXPECT_EQ(back.castling, c.castling) << c.fen;
    EXPECT_EQ(back.fullmove, c.fullmove) << c.fen;
    EXPECT_EQ(back.result, RESULT_DRAW) << c.fen;
  }
}

TEST(Record, InvalidRecordsAreRejectedWithTheirReason) {
  startDatagenTables();
  // Kings on e1 and e8 only: occupancy bits 4 and 60, nibbles 5 and 13.
  const PackedRecord base = packFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0);
  struct Case {
    const char* name;
    std::function<void(PackedRecord&)> spoil;
    const char* reason;  // null: still valid
  };
  const Case cases[] = {
      {"untouched", [](PackedRecord&) {}, nullptr},
      {"result 3", [](PackedRecord& r) { r.bytes[26] = 3; }, "result"},
      {"side to move 2", [](PackedRecord& r) { r.bytes[27] = 2; }, "side to move"},
      {"castling bit 4", [](PackedRecord& r) { r.bytes[29] = 16; }, "castling"},
      {"piece type 6", [](PackedRecord& r) { r.bytes[8] = 0xD6; }, "piece code"},
      {"piece type 7 for black", [](PackedRecord& r) { r.bytes[8] = 0xF5; }, "piece code"},
      {"white king made a queen", [](PackedRecord& r) { r.bytes[8] = 0xD4; }, "king"},
      {"two black kings", [](PackedRecord& r) { r.bytes[0] |= 1; r.bytes[8] = 0x5D; r.bytes[9] = 0x0D; }, "king"},
      {"no pieces at all", [](PackedRecord& r) { for (int i = 0; i < 24; i++) r.bytes[i] = 0; }, "king"},
      {"33 pieces", [](PackedRecord& r) { for (int i = 0; i < 8; i++) r.bytes[i] = i < 4 ? 0xFF : 0; r.bytes[4] = 1; }, "32"},
  };
  for (const Case& c : cases) {
    PackedRecord r = base;
    c.spoil(r);
    TrainingPosition p;
    const char* why = unpackRecord(r, p);
    if (!c.reason) {
      EXPECT_EQ(why, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(why, nullptr) << c.name;
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

}  // namespace
}  // namespace tarq
