// "d": the board as a diagram, then the FEN, the key and the checking pieces,
// so that a position seen on the console can be handed back to "position fen".
#include "board/bitboard.h"
#include "board/board.h"
#include "io/format.h"
#include "uci/uci.h"

namespace tarq {

namespace {

constexpr const char* RULE = " +---+---+---+---+---+---+---+---+";

char* appendSquare(Square s, char* end) {
  *end++ = char('a' + fileOf(s));
  *end++ = char('1' + rankOf(s));
  return end;
}

}  // namespace

char* displayCommand(const Board& game, char* end) {
  end = appendNewline(appendText(RULE, end));
  for (int r = 7; r >= 0; --r) {
    for (int f = 0; f < 8; ++f) {
      const Piece pc = game.pieceOn(makeSquare(f, r));
      end = appendText(" | ", end);
      *end++ = pc == NO_PIECE ? ' ' : PIECE_CHARS[pc];
    }
    end = appendText(" | ", end);
    *end++ = char('1' + r);
    end = appendNewline(end);
    end = appendNewline(appendText(RULE, end));
  }
  end = appendNewline(appendText("   a   b   c   d   e   f   g   h", end));
  end = appendNewline(end);
  end = appendNewline(appendFen(game, appendText("Fen: ", end)));
  end = appendNewline(appendHex64(game.st->key, appendText("Key: ", end)));
  end = appendText("Checkers:", end);
  for (Bitboard c = game.st->checkers; c;) end = appendSquare(popLsb(c), appendText(" ", end));
  return appendNewline(end);
}

}  // namespace tarq
