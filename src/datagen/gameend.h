// When a self-play game is over: by the rules of chess (mate, stalemate,
// threefold repetition, the 50-move rule, material that cannot mate) or by
// adjudication on the searches' scores, so that lost and dead-drawn games do
// not burn search time.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "datagen/record.h"

namespace tarq {

enum class GameEnd : uint8_t {
  NONE,
  CHECKMATE,
  STALEMATE,
  REPETITION,
  FIFTY_MOVES,
  INSUFFICIENT_MATERIAL,
  ADJUDICATED_WIN,
  ADJUDICATED_DRAW,
  TABLEBASE
};

struct GameVerdict {
  GameEnd end = GameEnd::NONE;
  uint8_t result = RESULT_DRAW;  // RecordResult, white's view; meaningful when end != NONE
};

// The rules, for the position on the board (whose state stack holds the
// game since its set-up). Mate and stalemate come first: a mate on the
// hundredth half-move still counts. Repetition looks only as far back as
// the board's stack and the 50-move counter reach.
// REQUIRES: check information of the current state is up to date.
GameVerdict ruleVerdict(const Board& b);

bool insufficientMaterial(const Board& b);

// Adjudication thresholds, in Value units from white's view.
struct AdjudicationRules {
  Value winScore = 2000;      // about 8 pawns
  int winPlies = 6;           // consecutive plies (3 moves of each side) beyond winScore, same sign
  Value drawScore = 20;
  int drawPlies = 12;         // consecutive plies within drawScore ...
  int drawAfterPly = 80;      // ... all of them at or after this game ply (move 41)
};

// Follows one game's scores, one per searched ply.
class Adjudicator {
 public:
  explicit Adjudicator(const AdjudicationRules& r = AdjudicationRules()) : rules(r) {}
  // whiteScore: the search score of the position at gamePly, white's view
  // (mate scores included: they count as beyond any threshold).
  GameVerdict update(Value whiteScore, int gamePly);

 private:
  AdjudicationRules rules;
  int winStreak = 0;  // signed: positive = white winning
  int drawStreak = 0;
};

}  // namespace tarq
