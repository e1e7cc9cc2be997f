// Material configuration: phase, imbalance and the choice of endgame rules.
#include "eval/material.h"

#include <algorithm>

#include "board/bitboard.h"
#include "eval/endgame.h"
#include "eval/weights.h"

namespace tarq {

namespace {

// Counts by imbalance index: 1 bishop pair, 2 pawns, 3 knights, 4 bishops,
// 5 rooks, 6 queens.
void countPieces(const Board& b, int c, int out[7]) {
  // Slot 0 is not read, because imbalanceBonus starts both loops at 1. Slot 1 is a 0 or 1 flag, so
  // the bishop pair enters the products like a piece count.
  out[0] = 0;
  out[1] = b.count(c, BISHOP) >= 2 ? 1 : 0;
  out[2] = b.count(c, PAWN);
  out[3] = b.count(c, KNIGHT);
  out[4] = b.count(c, BISHOP);
  out[5] = b.count(c, ROOK);
  out[6] = b.count(c, QUEEN);
}

// Sums a weight for each pair of piece types, with j stopping at i so that no pair of types is
// counted twice. The bishop pair alone gives 1 * 1667 * 1 = 1667, which the final division by 16
// turns into 104.
int imbalanceBonus(const int us[7], const int them[7]) {
  int bonus = 0;
  for (int i = 1; i <= 6; ++i) {
    if (!us[i]) continue;
    int v = 0;
    for (int j = 1; j <= i; ++j) v += ImbalanceOurs[i][j] * us[j] + ImbalanceTheirs[i][j] * them[j];
    bonus += us[i] * v;
  }
  return bonus;
}

bool kingOnly(const Board& b, int c) { return b.pieces[c] == b.byColorType(c, KING); }

}  // namespace

// The entry may still hold another configuration, so every field is reset before the first rule is
// tried. Each early return then leaves the imbalance at 0 and both scale factors normal.
void computeMaterial(const Board& b, const PlyState& st, MaterialEntry& e) {
  const int npm[2] = {st.nonPawnMaterial[WHITE], st.nonPawnMaterial[BLACK]};

  e.key = st.materialKey;
  e.scaleFunction[WHITE] = e.scaleFunction[BLACK] = 0;
  e.evalFunction = 0;
  e.imbalance = 0;
  e.scaleFactor[WHITE] = e.scaleFactor[BLACK] = SCALE_NORMAL;
  e.phase = uint8_t(materialPhase(npm[WHITE], npm[BLACK]));

  if (uint32_t code = lookupEvalFunction(st.materialKey)) {
    e.evalFunction = uint8_t(code);
    return;
  }
  // A bare king against enough material: drive it to the edge.
  if (kingOnly(b, BLACK) && npm[WHITE] >= LONE_ROOK) {
    e.evalFunction = 2 * EG_KXK + WHITE;
    return;
  }
  if (kingOnly(b, WHITE) && npm[BLACK] >= LONE_ROOK) {
    e.evalFunction = 2 * EG_KXK + BLACK;
    return;
  }
  // The low bit of the code is the strong colour and selects the slot; the other colour keeps 0,
  // meaning no function.
  if (uint32_t code = lookupScaleFunction(st.materialKey)) {
    e.scaleFunction[code & 1] = uint8_t(code);
    return;
  }

  int counts[2][7];
  countPieces(b, WHITE, counts[WHITE]);
  countPieces(b, BLACK, counts[BLACK]);

  for (int c = WHITE; c <= BLACK; ++c) {
    const int* us = counts[c];
    const int* them = counts[c ^ 1];
    if (npm[c] == LONE_BISHOP && us[4] == 1 && us[2] >= 1)
      e.scaleFunction[c] = uint8_t(2 * SC_KBPSK + c);
    else if (npm[c] == LONE_QUEEN && us[2] == 0 && us[6] == 1 && them[5] == 1 && them[2] >= 1)
      e.scaleFunction[c] = uint8_t(2 * SC_KQKRPS + c);
  }

  // Pure pawn endings.
  if (npm[WHITE] == 0 && npm[BLACK] == 0 && (counts[WHITE][2] + counts[BLACK][2]) > 0) {
    // A side without pawns or pieces has nothing to win with, so only the side with pawns gets a
    // function. With one pawn each, either side may be the strong one and both slots are set.
    if (counts[BLACK][2] == 0) {
      e.scaleFunction[WHITE] = 2 * SC_KPSK + WHITE;
      e.scaleFunction[BLACK] = 0;
    } else if (counts[WHITE][2] == 0) {
      e.scaleFunction[WHITE] = 0;
      e.scaleFunction[BLACK] = 2 * SC_KPSK + BLACK;
    } else if (counts[WHITE][2] == 1 && counts[BLACK][2] == 1) {
      e.scaleFunction[WHITE] = 2 * SC_KPKP + WHITE;
      e.scaleFunction[BLACK] = 2 * SC_KPKP + BLACK;
    } else {
      e.scaleFunction[WHITE] = e.scaleFunction[BLACK] = 0;
    }
  }

  // Without pawns, a small material edge rarely wins.
  for (int c = WHITE; c <= BLACK; ++c) {
    // Rook against rook differs by 0 and gives 14, rook against bishop by 456 and gives 4, and a
    // side below a rook's worth gets 0. Two rooks against one differ by 1282 and stay normal.
    if (counts[c][2] == 0 && npm[c] - npm[c ^ 1] <= LONE_BISHOP)
      e.scaleFactor[c] = npm[c] < LONE_ROOK ? 0 : npm[c ^ 1] <= LONE_BISHOP ? 4 : 14;
  }

  // Dividing after the subtraction, with truncation toward zero, makes swapped colours give
  // exactly the negated value.
  e.imbalance = int16_t((imbalanceBonus(counts[WHITE], counts[BLACK]) -
                         imbalanceBonus(counts[BLACK], counts[WHITE])) / 16);
}

}  // namespace tarq
