/*
 * Judges a position in two independent ways: ruleVerdict from the board and its state stack alone,
 * Adjudicator from streaks of scores it keeps between calls. An Adjudicator therefore serves one
 * game and needs its scores in order.
 */
#include "datagen/gameend.h"

#include <algorithm>

#include "board/movegen.h"
#include "platform/require.h"

namespace tarq {

bool insufficientMaterial(const Board& b) {
  if (b.pieces[PAWN] | b.pieces[ROOK] | b.pieces[QUEEN]) return false;
  const Bitboard minors = b.pieces[KNIGHT] | b.pieces[BISHOP];
  if (popcount(minors) <= 1) return true;
  // Only bishops, all on squares of one colour: no mate is possible.
  constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ull;
  if (b.pieces[KNIGHT]) return false;
  return !(b.pieces[BISHOP] & DARK_SQUARES) || !(b.pieces[BISHOP] & ~DARK_SQUARES);
}

GameVerdict ruleVerdict(const Board& b) {
  TARQ_REQUIRE(b.st->checkers == enemyAttackersTo(b, b.sideToMove, b.kingSquare(b.sideToMove)));
  ScoredMove moves[MAX_MOVES];
  const PlyState* st = b.st;
  if (generateLegal(b, moves) == moves) {
    if (!st->checkers) return {GameEnd::STALEMATE, RESULT_DRAW};
    return {GameEnd::CHECKMATE, b.sideToMove == WHITE ? RESULT_BLACK_WINS : RESULT_WHITE_WINS};
  }
  if (st->rule50 >= 100) return {GameEnd::FIFTY_MOVES, RESULT_DRAW};

  // Positions before a capture, pawn move or null move cannot recur, and the stack must not be
  // read below its start.
  const int reach = std::min<int>({int(st->rule50), int(st->pliesFromNull), int(st - b.stateBegin)});
  // Two earlier matches make the third occurrence. A reach of 8 compares 4, 6 and 8 plies back,
  // all with the same side to move.
  int earlier = 0;
  for (int i = 4; i <= reach; i += 2)
    if ((st - i)->key == st->key && ++earlier == 2) return {GameEnd::REPETITION, RESULT_DRAW};

  if (insufficientMaterial(b)) return {GameEnd::INSUFFICIENT_MATERIAL, RESULT_DRAW};
  return {};
}

GameVerdict Adjudicator::update(Value whiteScore, int gamePly) {
  // A change of side restarts the streak: 2100, 2100, -2100 give 1, 2, -1.
  if (whiteScore >= rules.winScore) winStreak = winStreak > 0 ? winStreak + 1 : 1;
  else if (whiteScore <= -rules.winScore) winStreak = winStreak < 0 ? winStreak - 1 : -1;
  else winStreak = 0;
  if (winStreak >= rules.winPlies) return {GameEnd::ADJUDICATED_WIN, RESULT_WHITE_WINS};
  if (winStreak <= -rules.winPlies) return {GameEnd::ADJUDICATED_WIN, RESULT_BLACK_WINS};

  if (gamePly >= rules.drawAfterPly && whiteScore <= rules.drawScore && whiteScore >= -rules.drawScore)
    drawStreak++;
  else
    drawStreak = 0;
  if (drawStreak >= rules.drawPlies) return {GameEnd::ADJUDICATED_DRAW, RESULT_DRAW};
  return {};
}

}  // namespace tarq
