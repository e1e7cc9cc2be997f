// Pawn structure terms and the pawn hash table.
#include "eval/pawns.h"

#include "board/bitboard.h"
#include "eval/bits.h"
#include "eval/weights.h"
#include "platform/require.h"

namespace tarq {

// All zero until initPawns has run, so that call must come before the first evaluation.
Score ConnectedBonus[2][2][3][8];

void initPawns() {
  for (int opposed = 0; opposed <= 1; ++opposed)
    for (int phalanx = 0; phalanx <= 1; ++phalanx)
      for (int support = 0; support <= 2; ++support)
        for (int r = 0; r < 8; ++r) {
          // No pawn stands on these ranks, and at r = 7 the phalanx step would read
          // ConnectedSeed[8], past its end.
          if (r == 0 || r == 7) {
            ConnectedBonus[opposed][phalanx][support][r] = 0;
            continue;
          }
          // For r = 3, unopposed, in a phalanx with one supporter: 18 + (65 - 18) / 2 = 41, plus
          // 17 gives 58. The endgame half is 58 * 1 / 4 = 14.
          int v = ConnectedSeed[r];
          if (phalanx) v += (ConnectedSeed[r + 1] - ConnectedSeed[r]) / 2;
          if (opposed) v >>= 1;
          v += 17 * support;
          // Rank 1 gets a small negative endgame part: such pawns still
          // have to advance to be worth anything.
          ConnectedBonus[opposed][phalanx][support][r] = makeScore(v, v * (r - 2) / 4);
        }
}

namespace {

// Returns the colour's structure score; fills the colour's entry fields.
Score evaluateColor(int c, Bitboard us, Bitboard them, PawnEntry& e) {
  // Pawns stand on relative ranks 1 to 6, so s + up and s - up below stay on the board.
  const int up = pawnPush(c);
  Score score = 0;
  int weakUnopposed = 0;

  e.passedPawns[c] = 0;
  e.pawnAttackSpan[c] = 0;
  e.kingSquare[c] = SQ_NONE;
  e.semiOpenFiles[c] = 0xFF;
  e.pawnAttacks[c] = pawnAttacksOf(c, us);
  e.pawnsOnSquares[c][0] = uint8_t(popcount(us & LIGHT_SQUARES));
  e.pawnsOnSquares[c][1] = uint8_t(popcount(us & DARK_SQUARES));

  for (Bitboard bb = us; bb;) {
    const Square s = popLsb(bb);
    const int f = fileOf(s);
    const int r = relativeRankOf(c, s);

    e.semiOpenFiles[c] &= uint8_t(~(1u << f));
    e.pawnAttackSpan[c] |= PawnAttackSpan[c][s];

    const bool opposed = (them & ForwardFileMask[c][s]) != 0;
    const Bitboard stoppers = them & PassedPawnMask[c][s];
    // A lever is an enemy pawn this one can capture now; leverPush holds those it could capture
    // after a single step forward.
    const Bitboard lever = them & PawnAttacks[c][s];
    const Bitboard leverPush = them & PawnAttacks[c][s + up];
    const Bitboard neighbours = us & AdjacentFilesMask[f];
    const Bitboard supported = neighbours & rankBB(rankOf(s - up));
    const Bitboard phalanx = neighbours & rankBB(rankOf(s));

    if ((us & squareBB(s - up)) && !supported) score -= Doubled;

    // The penalty is only noted here and is dropped if the pawn proves supported or in a phalanx.
    // A pawn counts as backward when all its neighbours are ahead of it and the square in front is
    // occupied or covered by an enemy pawn.
    Score penalty = 0;
    bool weak = false;
    if (!neighbours) {
      penalty = Isolated;
      weak = true;
    } else if (!(neighbours & ~ForwardRanksMask[c][rankOf(s)]) &&
               ((them & squareBB(s + up)) || leverPush)) {
      penalty = Backward;
      weak = true;
    }

    if (supported | phalanx) {
      score += ConnectedBonus[opposed][phalanx != 0][popcount(supported)][r];
    } else {
      score -= penalty;
      if (weak && !opposed) ++weakUnopposed;
    }

    // Every stopper must be a lever or a leverPush. Two levers need one supporter, since one may
    // be missing, while two leverPush pawns need two phalanx neighbours.
    bool passed = !(us & ForwardFileMask[c][s]) && stoppers == (lever | leverPush) &&
                  popcount(supported) >= popcount(lever) - 1 &&
                  popcount(phalanx) >= popcount(leverPush);
    if (!passed && r >= 4 && stoppers == squareBB(s + up)) {
      // Blocked on the fifth rank or beyond: still passed when a supporting
      // pawn can step beside it onto a square covered by at most one enemy
      // pawn, since the pawns can then force their way through.
      for (Bitboard beside = shiftUp(c, supported) & ~them; beside;) {
        const Square t = popLsb(beside);
        if (popcount(them & PawnAttacks[c][t]) <= 1) {
          passed = true;
          break;
        }
      }
    }
    if (passed) {
      e.passedPawns[c] |= squareBB(s);
      ++e.passedAndAsymmetry;
    }
  }

  // A colour has at most 8 pawns, so its count fits in four bits. The OR keeps the nibble written
  // by the other colour's call.
  e.weakUnopposed |= uint8_t(weakUnopposed << (4 * c));
  return score;
}

// weakUnopposed and passedAndAsymmetry gather results from both evaluateColor calls, so they are
// cleared first. The file counts come last because they need both semiOpenFiles masks.
void compute(const Board& b, const PlyState& st, PawnEntry& e) {
  const Bitboard white = b.byColorType(WHITE, PAWN);
  const Bitboard black = b.byColorType(BLACK, PAWN);
  e.key = st.pawnKey;
  e.weakUnopposed = 0;
  e.passedAndAsymmetry = 0;
  const Score w = evaluateColor(WHITE, white, black, e);
  const Score bl = evaluateColor(BLACK, black, white, e);
  e.score = w - bl;
  e.openFiles = uint8_t(popcount(Bitboard(e.semiOpenFiles[WHITE] & e.semiOpenFiles[BLACK])));
  // The exclusive or leaves the files where exactly one colour has pawns; these are added to the
  // passed pawns already counted.
  e.passedAndAsymmetry =
      uint8_t(e.passedAndAsymmetry + popcount(Bitboard(e.semiOpenFiles[WHITE] ^ e.semiOpenFiles[BLACK])));
}

}  // namespace

// The reference points into the table, so a later probe of another structure with the same index
// overwrites what it shows.
PawnEntry& probePawns(const Board& b, const PlyState& st) {
  TARQ_REQUIRE(b.pawnTable != nullptr);
  PawnEntry& e = b.pawnTable[st.pawnKey & (PAWN_TABLE_ENTRIES - 1)];
  if (e.key != st.pawnKey) compute(b, st, e);
  return e;
}

}  // namespace tarq
