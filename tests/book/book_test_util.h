// Helpers shared by the book tests: table set-up, positions from
// "startpos"/FEN plus moves, stdout capture, and crafted book files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "io/format.h"

namespace tarq::booktest {

inline const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

inline void initTables() {
  static bool done = false;
  if (done) return;
  initBitboards();
  initGeometry();
  initZobrist();
  initBook();
  done = true;
}

inline std::string sharedFile(const std::string& name) {
  return std::string(TARQ_SHARED_DIR) + "/" + name;
}

inline bool haveSharedFile(const std::string& name) {
  return std::filesystem::exists(sharedFile(name));
}

#define REQUIRE_SHARED(name)                                                     \
  do {                                                                           \
    if (!::tarq::booktest::haveSharedFile(name))                                 \
      GTEST_SKIP() << "shared test data missing: " << ::tarq::booktest::sharedFile(name); \
  } while (0)

inline std::vector<std::string> splitWords(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Plays moves like the position command: one game ply and two reserved
// records per move. Fails the test on an illegal move.
inline void playMoves(Board& b, const std::vector<std::string>& moves) {
  for (const std::string& text : moves) {
    reserveStates(b, 2);
    Move m = parseMove(b, text.c_str());
    ASSERT_NE(m, MOVE_NONE) << "illegal move " << text;
    b.st->givesCheck = givesCheck(b, m);
    doMove(b, m);
    ++b.gamePly;
  }
}

inline void setUp(Board& b, const std::string& fen, const std::vector<std::string>& moves = {}) {
  ASSERT_TRUE(setPosition(b, fen.c_str(), false)) << fen;
  playMoves(b, moves);
}

// "position startpos [moves ...]" or "position fen <fen> [moves ...]".
inline void setUpCommand(Board& b, const std::string& command) {
  std::vector<std::string> w = splitWords(command);
  ASSERT_GE(w.size(), 2u);
  ASSERT_EQ(w[0], "position");
  size_t i = 2;
  std::string fen;
  if (w[1] == "startpos") {
    fen = START_FEN;
  } else {
    ASSERT_EQ(w[1], "fen");
    for (; i < w.size() && w[i] != "moves"; ++i) fen += (fen.empty() ? "" : " ") + w[i];
  }
  std::vector<std::string> moves;
  if (i < w.size() && w[i] == "moves") moves.assign(w.begin() + long(i) + 1, w.end());
  setUp(b, fen, moves);
}

// The move as the engine prints it (bookprobe, bestmove).
inline std::string moveText(const Board& b, Move m) {
  char buf[8];
  char* end = appendMove(m, buf, &b);
  return std::string(buf, end);
}

// The candidates as "move:weight move:weight ...".
inline std::string describe(const Board& b, const BookMoveList& list) {
  std::string s;
  for (int i = 0; i < list.size; ++i) {
    if (!s.empty()) s += ' ';
    s += moveText(b, list.candidates[i].move) + ":" + std::to_string(list.candidates[i].weight);
  }
  return s;
}

template <typename F>
std::string captureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch directory for crafted books, removed with the object.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("tarq-book-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path path_;
};

struct RawEntry {
  uint64_t key;
  uint16_t move;
  uint16_t weight;
};

inline std::string encode(const std::vector<RawEntry>& entries) {
  std::string bytes;
  for (const RawEntry& e : entries) {
    unsigned char r[16] = {};
    for (int i = 0; i < 8; ++i) r[i] = uint8_t(e.key >> (56 - 8 * i));
    r[8] = uint8_t(e.move >> 8);
    r[9] = uint8_t(e.move);
    r[10] = uint8_t(e.weight >> 8);
    r[11] = uint8_t(e.weight);
    r[15] = 0x5A;  // learn field: must be ignored
    bytes.append(reinterpret_cast<char*>(r), 16);
  }
  return bytes;
}

// The book's encoding of an engine move: castling already has the rook's
// square as destination; promotions count from 1 (knight).
inline uint16_t bookEncoding(Move m) {
  uint16_t v = uint16_t((m & 0xFFF));
  if (isPromotion(m)) v |= uint16_t((promotionType(m) - KNIGHT + 1) << 12);
  return v;
}

// One book line: from the start position play `path`, then `move` has
// `weight` in the book.
struct BookLine {
  std::string path;
  std::string move;
  uint16_t weight;
};

// Builds a sorted book (stable: equal keys keep their order) from lines.
inline std::vector<RawEntry> craftBook(const std::vector<BookLine>& lines,
                                       const std::string& fen = START_FEN) {
  std::vector<RawEntry> entries;
  for (const BookLine& line : lines) {
    Board b;
    setUp(b, fen, splitWords(line.path));
    Move m = parseMove(b, line.move.c_str());
    EXPECT_NE(m, MOVE_NONE) << line.path << " / " << line.move;
    entries.push_back({polyglotKey(b), bookEncoding(m), line.weight});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RawEntry& a, const RawEntry& c) { return a.key < c.key; });
  return entries;
}

// Loads a crafted book quietly (its messages are tested elsewhere).
inline void loadCrafted(const TempDir& dir, const std::string& name,
                        const std::vector<RawEntry>& entries) {
  dir.write(name, encode(entries));
  std::string path = dir.file(name);
  captureStdout([&] { loadBook(path.c_str()); });
  ASSERT_TRUE(bookLoaded());
}

inline void loadShared(const std::string& name) {
  std::string path = sharedFile(name);
  captureStdout([&] { loadBook(path.c_str()); });
  ASSERT_TRUE(bookLoaded()) << name;
}

}  // namespace tarq::booktest
