/*
 * Parses a FEN into one Record. The text is split at whitespace, the placement is walked into a
 * piece list, packRecord builds the record from it, and validateRecord has the last word, its
 * message becoming the error. The en passant field is read only to step past it, and out may
 * already be filled when the result is false.
 */
#include "fen.h"

#include <cstring>
#include <sstream>

namespace tarq::train {

namespace {

// Gives the index in letters, plus 8 for lower case: 'N' is 1, 'n' is 9. Anything else is -1,
// including a zero character, which strchr would match at the terminator.
int codeOf(char c) {
  static const char* letters = "PNBRQK";
  const char* p = std::strchr(letters, c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (!p || !*p) return -1;
  const int type = int(p - letters);
  return (c >= 'a' && c <= 'z' ? 8 : 0) + type;
}

}  // namespace

bool recordFromFen(const std::string& fen, Record& out, std::string& error) {
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  int halfmove = 0, fullmove = 1;
  in >> placement >> side >> castling >> ep;
  if (placement.empty() || side.empty()) {
    error = "a FEN needs at least the placement and the side to move";
    return false;
  }
  if (in >> halfmove) in >> fullmove;

  PlacedPiece pieces[MAX_PIECES];
  int count = 0;
  int rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      if (file != 8 || rank == 0) {
        error = "bad rank layout in \"" + placement + "\"";
        return false;
      }
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      const int code = codeOf(c);
      if (code < 0) {
        error = std::string("bad piece letter '") + c + "'";
        return false;
      }
      if (count == MAX_PIECES) {
        error = "more than 32 pieces";
        return false;
      }
      // A ninth piece is not stored, since its square would lie off the rank; file then reaches 9
      // and the check below rejects it.
      if (file < 8) pieces[count++] = {rank * 8 + file, code};
      ++file;
    }
    if (file > 8) {
      error = "a rank of more than 8 squares in \"" + placement + "\"";
      return false;
    }
  }
  if (rank != 0 || file != 8) {
    error = "the placement must have 8 ranks of 8 squares";
    return false;
  }
  if (side != "w" && side != "b") {
    error = "side to move must be w or b, not \"" + side + "\"";
    return false;
  }
  out = packRecord(pieces, count, side == "b" ? 1 : 0, 0, 1);
  for (char c : castling) {
    const char* p = std::strchr("KQkq", c);
    // The position in "KQkq" is the bit number: "Kq" gives 1 + 8 = 9, and "-" sets nothing.
    if (c && p) out.castling |= uint8_t(1 << (p - "KQkq"));
  }
  // Clamped before narrowing: 300 becomes 255, where a plain cast would give 44.
  out.halfmoveClock = uint8_t(halfmove < 0 ? 0 : halfmove > 255 ? 255 : halfmove);
  out.fullmove = uint16_t(fullmove < 1 ? 1 : fullmove > 65535 ? 65535 : fullmove);
  error = validateRecord(out);
  return error.empty();
}

}  // namespace tarq::train
