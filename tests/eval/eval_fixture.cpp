/*
 * Writes a board back as FEN text, unchanged, with colours exchanged or with files mirrored, so
 * that the result can be set up again. One routine writes the pieces for all three forms, and the
 * transformation happens while squares are read.
 */
#include "eval_fixture.h"

namespace tarq::test {

namespace {

std::string placement(const Board& b, bool flipColours, bool mirrorFiles) {
  std::string out;
  for (int row = 7; row >= 0; --row) {
    int empty = 0;
    for (int col = 0; col < 8; ++col) {
      const int rank = flipColours ? 7 - row : row;
      const int file = mirrorFiles ? 7 - col : col;
      Piece p = b.pieceOn(makeSquare(file, rank));
      if (!p) {
        ++empty;
        continue;
      }
      if (empty) out += char('0' + empty);
      empty = 0;
      // Flips the colour bit. The empty-square test has to come first, since 0 ^ 8 is no longer
      // zero.
      if (flipColours) p ^= 8;
      out += PIECE_CHARS[p];
    }
    if (empty) out += char('0' + empty);
    if (row) out += '/';
  }
  return out;
}

std::string castling(const Board& b, bool flipColours) {
  std::string out;
  for (int right = 0; right < 4; ++right) {
    if (!(b.st->castlingRights & (1 << right))) continue;
    // Bit 1 of the right's index is the colour. The rook's file stays, so an H right becomes h.
    const int colour = (right >> 1) ^ (flipColours ? 1 : 0);
    const char file = char('a' + fileOf(b.castlingRookSquare[right]));
    out += colour == WHITE ? char(file - 'a' + 'A') : file;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

std::string boardToFen(const Board& b) {
  return placement(b, false, false) + (b.sideToMove == WHITE ? " w " : " b ") + castling(b, false) + " - 0 1";
}

std::string colourFlippedFen(const Board& b) {
  return placement(b, true, false) + (b.sideToMove == WHITE ? " b " : " w ") + castling(b, true) + " - 0 1";
}

std::string fileMirroredFen(const Board& b) {
  return placement(b, false, true) + (b.sideToMove == WHITE ? " w " : " b ") + "- - 0 1";
}

}  // namespace tarq::test
