// Writing a position as FEN, the inverse of setPosition.
#include "board/bitboard.h"
#include "board/board.h"

namespace tarq {

namespace {

char* appendNumber(uint32_t v, char* end) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *end++ = digits[--n];
  return end;
}

// The letter that makes setPosition give the right back with the same rook:
// 'k' scans the back rank from the h-file, 'q' from the a-file, so either
// letter fits only when its scan meets this right's rook first.
char castlingLetter(const Board& b, int right) {
  const int color = right >> 1;
  const Square rook = b.castlingRookSquare[right];
  const Bitboard rooks = b.byColorType(color, ROOK) & RankMask[color == WHITE ? 0 : 7];
  char letter;
  if (!(right & 1) && rooks && msb(rooks) == rook)
    letter = 'k';
  else if ((right & 1) && rooks && lsb(rooks) == rook)
    letter = 'q';
  else
    letter = char('a' + fileOf(rook));
  return color == WHITE ? char(letter - 'a' + 'A') : letter;
}

}  // namespace

char* appendFen(const Board& b, char* end) {
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      const Piece pc = b.pieceOn(makeSquare(f, r));
      if (pc == NO_PIECE) {
        ++empty;
        continue;
      }
      if (empty) *end++ = char('0' + empty);
      empty = 0;
      *end++ = PIECE_CHARS[pc];
    }
    if (empty) *end++ = char('0' + empty);
    if (r) *end++ = '/';
  }

  *end++ = ' ';
  *end++ = b.sideToMove == WHITE ? 'w' : 'b';
  *end++ = ' ';
  const int rights = b.st->castlingRights;
  if (!rights) *end++ = '-';
  for (int right = 0; right < 4; ++right)
    if (rights & (1 << right)) *end++ = castlingLetter(b, right);

  *end++ = ' ';
  const Square ep = b.st->epSquare;
  if (ep == SQ_NONE) {
    *end++ = '-';
  } else {
    *end++ = char('a' + fileOf(ep));
    *end++ = char('1' + rankOf(ep));
  }

  *end++ = ' ';
  end = appendNumber(b.st->rule50, end);
  *end++ = ' ';
  return appendNumber(uint32_t(b.gamePly / 2 + 1), end);
}

}  // namespace tarq
