// Reads arbitrary text as a FEN in both castling notations; an accepted
// position must then survive move generation, move parsing and a short
// perft without sanitizer reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/movegen.h"
#include "board/perft.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tarq::initBitboards();
  tarq::initGeometry();
  tarq::initZobrist();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static tarq::Board board;
  bool chess960 = data[0] & 1;
  // As the command loop hands text over: line end, then zero padding.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = 0;
  while (cut < text.size() && static_cast<unsigned char>(text[cut]) >= 0x20) ++cut;
  text.resize(cut);
  text += '\n';
  text.append(8, '\0');
  if (!tarq::setPosition(board, text.c_str(), chess960)) return 0;
  tarq::ScoredMove list[tarq::MAX_MOVES];
  tarq::ScoredMove* end = tarq::generateLegal(board, list);
  char move[8] = {};
  for (tarq::ScoredMove* m = list; m != end; ++m) {
    int n = tarq::moveToText(board, m->move, move);
    move[n] = '\n';
    // The text must read back as a move with that text. Not necessarily the
    // same move: outside Chess960 a king off the e-file can castle onto a
    // square it could also step to, and the first legal match wins.
    tarq::Move back = tarq::parseMove(board, move);
    char again[8] = {};
    if (back == tarq::MOVE_NONE || tarq::moveToText(board, back, again) != n || std::memcmp(again, move, size_t(n)) != 0)
      __builtin_trap();
  }
  tarq::reserveStates(board, 3);
  tarq::perft(board, 2);
  return 0;
}
