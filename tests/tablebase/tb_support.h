// Shared helpers of the tablebase tests: one-time board tables, the shared
// table directory, scratch directories and captured engine output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "tablebase/tablebase.h"

namespace tarq::tbtest {

inline void initBoardTables() {
  static bool done = false;
  if (done) return;
  initBitboards();
  initGeometry();
  initZobrist();
  done = true;
}

inline std::string syzygyDir() { return std::string(TARQ_SHARED_DIR) + "/syzygy"; }

inline bool haveSyzygy() { return std::filesystem::exists(syzygyDir() + "/KQvK.rtbw"); }

#define TB_REQUIRE_TABLES()                                                          \
  do {                                                                               \
    if (!::tarq::tbtest::haveSyzygy())                                               \
      GTEST_SKIP() << "no tablebase files in " << ::tarq::tbtest::syzygyDir();       \
  } while (0)

// A fresh directory under the system temp dir, removed with its content.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarq-tb-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made) path = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string str() const { return path.string(); }
};

inline void copyTable(const std::string& file, const TempDir& to) {
  std::filesystem::copy_file(syzygyDir() + "/" + file, to.path / file,
                             std::filesystem::copy_options::overwrite_existing);
}

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string captureOutput(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// A board set from FEN with room for the probes' recursion.
struct TestBoard {
  Board b;
  explicit TestBoard(const char* fen) {
    initBoardTables();
    ok = setPosition(b, fen, false);
    reserveStates(b, 64);
  }
  bool ok = false;
};

}  // namespace tarq::tbtest

namespace tarq::tbtest {

// A legal FEN with the material of a table name ("KQvKR": first side White)
// and a random side to move, drawn from `seed` (xorshift). Pawns stay off
// the first and last rank.
inline std::string randomFen(const std::string& material, uint64_t& seed) {
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (;;) {
    char squares[64];
    for (char& c : squares) c = 0;
    bool ok = true;
    int side = 0;
    for (char letter : material) {
      if (letter == 'v') {
        side = 1;
        continue;
      }
      char c = side == 0 ? letter : char(letter - 'A' + 'a');
      int s;
      int tries = 0;
      do {
        s = int(next() % 64);
      } while ((squares[s] || ((letter == 'P') && (s < 8 || s >= 56))) && ++tries < 1000);
      if (squares[s]) ok = false;
      squares[s] = c;
    }
    if (!ok) continue;
    std::string fen;
    for (int r = 7; r >= 0; --r) {
      int empty = 0;
      for (int f = 0; f < 8; ++f) {
        char c = squares[r * 8 + f];
        if (!c) {
          ++empty;
          continue;
        }
        if (empty) fen += char('0' + empty);
        empty = 0;
        fen += c;
      }
      if (empty) fen += char('0' + empty);
      if (r) fen += '/';
    }
    fen += next() & 1 ? " b - - 0 1" : " w - - 0 1";
    Board b;
    if (setPosition(b, fen.c_str(), false)) return fen;
  }
}

}  // namespace tarq::tbtest
