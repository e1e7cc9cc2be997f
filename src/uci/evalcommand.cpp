#include <cstdlib>

#include "board/board.h"
#include "eval/evaluate.h"
#include "io/format.h"
#include "nnue/evalchoice.h"
#include "search/evalbridge.h"
#include "uci/evalcommand.h"

namespace tarq {

namespace {

char* pad(char* end, int count) {
  while (count-- > 0) *end++ = ' ';
  return end;
}

// Internal units as pawns with two decimals, rounded to the nearest
// hundredth (the units of "score cp", 240 to the pawn), right-aligned in
// `width` columns.
char* appendPawns(int v, int width, char* end) {
  const int cp = (std::abs(v) * 100 + PAWN_VALUE_EG / 2) / PAWN_VALUE_EG;
  char text[16];
  int n = 0;
  text[n++] = char('0' + cp % 10);
  text[n++] = char('0' + cp / 10 % 10);
  text[n++] = '.';
  int whole = cp / 100;
  do {
    text[n++] = char('0' + whole % 10);
    whole /= 10;
  } while (whole);
  text[n++] = v < 0 && cp ? '-' : v > 0 && cp ? '+' : ' ';
  end = pad(end, width - n);
  while (n) *end++ = text[--n];
  return end;
}

// One row of the term table: a right-aligned name, then the middle-game and
// endgame halves and what they come to at this position's phase and scale.
char* termRow(const char* name, Score s, int phase, int sf, char* end) {
  const char* q = name;
  while (*q) ++q;
  end = appendText(name, pad(end, 14 - int(q - name)));
  end = appendText(" |", end);
  end = appendPawns(mgValue(s), 7, end);
  end = appendPawns(egValue(s), 7, end);
  end = appendPawns(blendPhases(s, phase, sf), 7, end);
  return appendNewline(end);
}

char* ruleRow(char* end) { return appendNewline(appendText("---------------+---------------------", end)); }

}  // namespace

char* evalCommand(const Board& game, char* end) {
  // The evaluation writes its material and pawn tables; a board of our own
  // keeps the search's untouched, and fresh tables keep earlier calls from
  // showing through.
  static Board board;
  copyPosition(game, board);
  allocateEvalTables(board);
  EvalTrace t;
  const Value own = evaluateTraced(board, t, false);
  // The board has no contempt word: the network's value is the position's own too.
  const Value net = ActiveNetwork ? evaluateWithNetwork(board) : 0;
  releaseEvalTables(board);
  const Value white = board.sideToMove == WHITE ? own : -own;

  if (t.endgameFunction) {
    end = appendNewline(appendText("A recognised endgame: its own rule replaces the terms.", end));
  } else {
    end = appendNewline(appendText("          Term |     MG     EG  Blend", end));
    end = ruleRow(end);
    // The lazy exit skips the terms after the pawns and blends nothing.
    const int phase = t.lazy ? 64 : t.phase;
    const int sf = t.lazy ? SCALE_NORMAL : t.scaleFactor;
    end = termRow("Material", t.material, phase, sf, end);
    end = termRow("Pawns", t.pawns, phase, sf, end);
    if (t.lazy) {
      end = appendNewline(appendText("The material balance decides: the evaluation stops here (lazy exit).", end));
    } else {
      end = termRow("Pieces", t.pieces, phase, sf, end);
      end = termRow("King safety", t.kingSafety[WHITE] - t.kingSafety[BLACK], phase, sf, end);
      end = termRow("Passed pawns", t.passed, phase, sf, end);
      end = termRow("Threats", t.threats, phase, sf, end);
      end = termRow("Space", t.space, phase, sf, end);
      end = termRow("Initiative", makeScore(0, t.initiative), phase, sf, end);
      end = ruleRow(end);
      end = termRow("Total", t.total, phase, sf, end);
      const uint64_t args[2] = {uint64_t(t.scaleFactor), uint64_t(t.phase)};
      end = formatMessage("Scale factor: %u0/64 (of the endgame half)%nPhase: %u1/128 (128 = middle game)%n", args,
                          end);
      end = appendText("Tempo (side to move):", end);
      end = appendNewline(appendPawns(board.sideToMove == WHITE ? Tempo : -Tempo, 7, end));
    }
  }
  end = appendText("Classical evaluation:", end);
  end = appendNewline(appendText(" (White's side)", appendPawns(white, 7, end)));
  if (!ActiveNetwork) return appendNewline(appendText("Network evaluation: none (no network could be read)", end));
  end = appendText("Network evaluation:", end);
  end = appendText(" (White's side)", appendPawns(board.sideToMove == WHITE ? net : -net, 9, end));
  return appendNewline(appendText(UseClassicalEval ? "" : ", in use", end));
}

}  // namespace tarq
