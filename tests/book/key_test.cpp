// The book hash against published and independently computed keys.
#include <fstream>
#include <iostream>

#include "book_test_util.h"

namespace tarq::booktest {
namespace {

class BookKey : public testing::Test {
 protected:
  void SetUp() override { initTables(); }
};

TEST_F(BookKey, EveryListedFenHasItsKey) {
  REQUIRE_SHARED("data/polyglot-keys.txt");
  std::ifstream in(sharedFile("data/polyglot-keys.txt"));
  std::string line, comment;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      comment = line;
      continue;
    }
    size_t semi = line.find(';');
    ASSERT_NE(semi, std::string::npos) << line;
    std::string fen = line.substr(0, semi);
    uint64_t expected = std::stoull(line.substr(semi + 1), nullptr, 16);
    Board b;
    // The list also hashes a placement with both kings in check, which the
    // board rightly refuses; there is no position to hash then.
    if (!setPosition(b, fen.c_str(), false)) {
      std::cout << "note: the board refuses " << fen << "\n";
      continue;
    }
    EXPECT_EQ(polyglotKey(b), expected) << comment << "\n" << fen;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Keys of positions reached by making moves, not by FEN: the en-passant file
// enters only when a pawn of the side to move stands beside the pushed pawn,
// and castling rights drop as kings move.
TEST_F(BookKey, MovesMadeOnTheBoardGiveThePublishedKeys) {
  struct Case {
    const char* moves;
    uint64_t key;
  } cases[] = {
      {"", 0x463b96181691fc9cULL},
      {"e2e4", 0x823c9b50fd114196ULL},
      {"e2e4 d7d5", 0x0756b94461c50fb0ULL},
      {"e2e4 d7d5 e4e5", 0x662fafb965db29d4ULL},
      {"e2e4 d7d5 e4e5 f7f5", 0x22a48b5a8e47ff78ULL},
      {"e2e4 d7d5 e4e5 f7f5 e1e2", 0x652a607ca3f242c1ULL},
      {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 0x00fdd303c946bdd9ULL},
      {"a2a4 b7b5 h2h4 b5b4 c2c4", 0x3c8123ea7b067637ULL},
      {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 0x5c3f9b829b279560ULL},
  };
  for (const Case& c : cases) {
    Board b;
    setUp(b, START_FEN, splitWords(c.moves));
    EXPECT_EQ(polyglotKey(b), c.key) << c.moves;
  }
}

}  // namespace
}  // namespace tarq::booktest
