// Endgame evaluation and scaling functions and their registries.
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "eval/bits.h"

namespace tarq {

// Values endgames with few pieces by rule and supplies scale factors for others. A caller turns a
// material key into a code through the registries; the code's upper bits pick an entry in the
// function arrays and its lowest bit names the strong colour. Evaluation functions compute from
// the strong side's view and flip the sign at the end for the side to move, while scaling
// functions return a factor, or SCALE_NONE when no rule matches. Everything rests on tables that
// initEndgames fills, so it must run before any lookup, and the two king-and-pawn rules also need
// the KPK bitbase.
EndgameEvalFn EvalFunctions[11];
EndgameScaleFn ScaleFunctions[14];
RegistrySlot EvalRegistry[16];
RegistrySlot ScaleRegistry[16];
uint8_t PushToEdges[64];
uint8_t PushToCorners[64];
uint8_t PushClose[8];
uint8_t PushAway[8];

namespace {

// As drawn: rank 8 first, files a..h.
constexpr uint8_t PushToEdgesDrawn[64] = {
    100, 90, 80, 70, 70, 80, 90, 100,  //
    90,  70, 60, 50, 50, 60, 70, 90,   //
    80,  60, 40, 30, 30, 40, 60, 80,   //
    70,  50, 30, 20, 20, 30, 50, 70,   //
    70,  50, 30, 20, 20, 30, 50, 70,   //
    80,  60, 40, 30, 30, 40, 60, 80,   //
    90,  70, 60, 50, 50, 60, 70, 90,   //
    100, 90, 80, 70, 70, 80, 90, 100};
// Not symmetric from left to right: a1 and h8 score 200 but a8 and h1 only 130, so flipping the
// rank of a square swaps the good corners for the bad ones.
constexpr uint8_t PushToCornersDrawn[64] = {
    130, 140, 150, 160, 170, 180, 190, 200,  //
    140, 130, 140, 150, 160, 170, 180, 190,  //
    150, 140, 125, 140, 140, 155, 170, 180,  //
    160, 150, 140, 110, 120, 140, 160, 170,  //
    170, 160, 140, 120, 110, 140, 150, 160,  //
    180, 170, 155, 140, 140, 125, 140, 150,  //
    190, 180, 170, 160, 150, 140, 130, 140,  //
    200, 190, 180, 170, 160, 150, 140, 130};
// Indexed by king distance. Two kings never stand on the same or touching squares, so entries 0
// and 1 are just fillers.
constexpr uint8_t PushCloseValues[8] = {0, 0, 100, 80, 60, 40, 20, 10};
constexpr uint8_t PushAwayValues[8] = {0, 5, 20, 40, 60, 80, 90, 100};

// One below the mate range, so a large material sum can never be read as a mate score.
constexpr Value KXK_CAP = VALUE_MATE_IN_MAX_PLY - 1;  // 31743
// Indexed by the relative rank, from 0, of the more advanced strong pawn: 9 of 64 on its second
// rank, 44 of 64 on its sixth.
constexpr int KRPPKRPScale[8] = {0, 9, 10, 14, 21, 44, 0, 0};

inline int dist(Square a, Square b) { return SquareDistance[a][b]; }
// Takes the first list entry, so at least one such piece must exist, and it is the only one just
// when the count is one.
inline Square pieceSquare(const Board& b, int c, int type) { return b.list(makePiece(c, type))[0]; }
inline Value forSideToMove(const Board& b, int strong, Value v) {
  return b.sideToMove == strong ? v : -v;
}

// Everything colour c attacks with the present occupancy.
Bitboard attacksBy(const Board& b, int c) {
  // Blockers count as attacked, so a defended piece of colour c is a square the enemy king may not
  // capture on, while an undefended one stays open to it.
  const Bitboard occ = b.occupied();
  Bitboard att = pawnAttacksOf(c, b.byColorType(c, PAWN)) | KingAttacks[b.kingSquare(c)];
  for (Bitboard bb = b.byColorType(c, KNIGHT); bb;) att |= KnightAttacks[popLsb(bb)];
  // Queens go through both slider loops, once for diagonals and once for ranks and files.
  for (Bitboard bb = b.byColorType(c, BISHOP) | b.byColorType(c, QUEEN); bb;)
    att |= bishopAttacks(popLsb(bb), occ);
  for (Bitboard bb = b.byColorType(c, ROOK) | b.byColorType(c, QUEEN); bb;)
    att |= rookAttacks(popLsb(bb), occ);
  return att;
}

// Squares seen by the strong side playing up the board (ranks flipped for a
// Black strong side); `mirror` additionally flips files.
inline Square norm(int strong, Square s, bool mirror) {
  // With Black strong, h7 (55) becomes h2 (15), and with the mirror a2 (8). All squares of one
  // position must use the same flag, or distances between them lose their meaning.
  return relativeSquare(strong, s) ^ (mirror ? 7 : 0);
}

// ---------------- evaluation functions ----------------

Value evalKXK(const Board& b, int strong) {
  // The weak side is taken to have a bare king: only king moves are looked at and nothing is
  // subtracted for its material.
  const int weak = strong ^ 1;
  const Square wk = b.kingSquare(weak), sk = b.kingSquare(strong);
  // A weak king to move with every neighbouring square attacked scores as a draw, which keeps a
  // big material lead from steering into stalemate.
  if (b.sideToMove == weak && !(KingAttacks[wk] & ~attacksBy(b, strong))) return VALUE_DRAW;

  // Material sets the size of the score; the two table terms reward driving the king to the edge
  // and bringing the own king near, so that search makes progress.
  Value v = b.st->nonPawnMaterial[strong] + PAWN_VALUE_EG * b.count(strong, PAWN) +
            PushToEdges[wk] + PushClose[dist(sk, wk)];
  // Only force that can mate earns the known-win bonus: a queen, a rook, bishop and knight, or
  // bishops on both square colours. Knights alone, or bishops all on one colour, keep the plain
  // sum.
  const Bitboard bishops = b.byColorType(strong, BISHOP);
  if (b.byColorType(strong, QUEEN) || b.byColorType(strong, ROOK) ||
      (bishops && b.byColorType(strong, KNIGHT)) ||
      ((bishops & LIGHT_SQUARES) && (bishops & DARK_SQUARES)))
    v = std::min(v + VALUE_KNOWN_WIN, KXK_CAP);
  return forSideToMove(b, strong, v);
}

// The bitbase decides between win and draw. It knows only a White pawn, so the position is flipped
// to make the strong side White, and the side to move is translated with it.
Value evalKPK(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const bool mirror = fileOf(relativeSquare(strong, b.kingSquare(weak))) >= 4;
  const Square sk = norm(strong, b.kingSquare(strong), mirror);
  const Square wk = norm(strong, b.kingSquare(weak), mirror);
  const Square p = norm(strong, pieceSquare(b, strong, PAWN), mirror);
  const int us = b.sideToMove == strong ? WHITE : BLACK;
  if (!kpkProbe(sk, p, wk, us)) return VALUE_DRAW;
  // The rank term makes each pawn step worth one point more, so a won position is pushed forward
  // rather than shuffled.
  return forSideToMove(b, strong, VALUE_KNOWN_WIN + PAWN_VALUE_EG + rankOf(p));
}

// Two knights cannot force mate against a bare king.
Value evalKNNK(const Board&, int) { return VALUE_DRAW; }

Value evalKBNK(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square sk = b.kingSquare(strong);
  Square wk = b.kingSquare(weak);
  // PushToCorners favours the dark corners a1 and h8; a light-squared bishop
  // mates in a8 or h1, so look at the king through the rank mirror.
  if (LIGHT_SQUARES & squareBB(pieceSquare(b, strong, BISHOP))) wk ^= 56;
  // Distance uses the real king square and only the corner table sees the mirrored one. With a
  // light-squared bishop a king on h1 (7) is looked up as h8 (63) and scores 200.
  return forSideToMove(b, strong, VALUE_KNOWN_WIN + PushClose[dist(sk, b.kingSquare(weak))] + PushToCorners[wk]);
}

// Works with the strong side as White, so the enemy pawn runs down the board to rank index 0.
// Cases are tried from clear wins to races, and the first match sets the score.
Value evalKRKP(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square sk = norm(strong, b.kingSquare(strong), false);
  const Square wk = norm(strong, b.kingSquare(weak), false);
  const Square rook = norm(strong, pieceSquare(b, strong, ROOK), false);
  const Square pawn = norm(strong, pieceSquare(b, weak, PAWN), false);
  const Square queening = makeSquare(fileOf(pawn), 0);
  // Stays on the board, since a pawn is never on its last rank.
  const Square stop = pawn - 8;
  // One when the strong side moves. The defending king must then be only 3 steps from its pawn,
  // not 4, for the second case to call the pawn lost.
  const int tempo = b.sideToMove == strong ? 1 : 0;
  Value v;
  // First the strong king stands in the pawn's way, then the weak king is too far from both pawn
  // and rook, then an advanced, escorted pawn gives a near-draw. The last case is a race: strong
  // king 3 from the stop square, weak king 1, pawn 4 from queening gives 200 - 8 * (3 - 1 - 4) =
  // 216.
  if (fileOf(sk) == fileOf(pawn) && sk < pawn)
    v = ROOK_VALUE_EG - dist(sk, pawn);
  else if (dist(wk, pawn) >= 3 + (1 - tempo) && dist(wk, rook) >= 3)
    v = ROOK_VALUE_EG - dist(sk, pawn);
  else if (rankOf(wk) <= 2 && dist(wk, pawn) == 1 && rankOf(sk) >= 3 && dist(sk, pawn) > 2 + tempo)
    v = 80 - 8 * dist(sk, pawn);
  else
    v = 200 - 8 * (dist(sk, stop) - dist(wk, stop) - dist(pawn, queening));
  return forSideToMove(b, strong, v);
}

// Material is left out, so the score stays between 20 and 100 and only urges the weak king to the
// edge.
Value evalKRKB(const Board& b, int strong) {
  return forSideToMove(b, strong, PushToEdges[b.kingSquare(strong ^ 1)]);
}

// Also leaves out the material edge; besides the edge term it rewards keeping king and knight
// apart, where the knight is easier to win.
Value evalKRKN(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square wk = b.kingSquare(weak);
  return forSideToMove(b, strong, PushToEdges[wk] + PushAway[dist(wk, pieceSquare(b, weak, KNIGHT))]);
}

Value evalKQKP(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square wk = b.kingSquare(weak);
  const Square pawn = pieceSquare(b, weak, PAWN);
  Value v = PushClose[dist(b.kingSquare(strong), wk)];
  // A rook or bishop pawn on the seventh, guarded by its king, holds the
  // draw against a lone queen.
  const int f = fileOf(pawn);
  // Relative rank 6 is the seventh. A Black pawn on c2 with its king on b2 qualifies, leaving only
  // the closeness term of at most 100. The strong king's place and the side to move do not enter
  // the test.
  const bool drawish = relativeRankOf(weak, pawn) == 6 && (f == 0 || f == 2 || f == 5 || f == 7) &&
                       dist(wk, pawn) == 1;
  if (!drawish) v += QUEEN_VALUE_EG - PAWN_VALUE_EG;
  return forSideToMove(b, strong, v);
}

// Starts from the material difference, then adds the same edge and closeness terms that drive a
// bare king back.
Value evalKQKR(const Board& b, int strong) {
  const Square wk = b.kingSquare(strong ^ 1);
  return forSideToMove(b, strong, QUEEN_VALUE_EG - ROOK_VALUE_EG + PushToEdges[wk] +
                                      PushClose[dist(b.kingSquare(strong), wk)]);
}

// ---------------- scaling functions ----------------

int scaleKNPK(const Board& b, int strong) {
  // The pawn's file decides the mirror, so one test covers both rook files and colours. A Black
  // pawn on h2 becomes a7 and a White king on g1 becomes b8, next to a8, which gives 0.
  const Square p0 = relativeSquare(strong, pieceSquare(b, strong, PAWN));
  const bool mirror = fileOf(p0) >= 4;
  const Square pawn = p0 ^ (mirror ? 7 : 0);
  const Square wk = norm(strong, b.kingSquare(strong ^ 1), mirror);
  constexpr Square A7 = 48, A8 = 56;
  if (pawn == A7 && dist(wk, A8) <= 1) return 0;
  return SCALE_NONE;
}

int scaleKNPKB(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square pawn = pieceSquare(b, strong, PAWN);
  const Square bishop = pieceSquare(b, weak, BISHOP);
  // The bishop must see a square ahead of the pawn through the present pieces. The factor is then
  // the king's distance to the pawn, 1 to 7 of 64, so a nearer defender means a flatter score.
  if (bishopAttacks(bishop, b.occupied()) & ForwardFileMask[strong][pawn])
    return dist(b.kingSquare(weak), pawn);
  return SCALE_NONE;
}

// Here wk, wr and wp belong to the strong side and bk and br to the weak one, unlike the other
// functions, where wk is the weak king. The rules run in order and the first match returns, so the
// draw rules 1 to 5 take precedence over the winning ones.
int scaleKRPKR(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const bool mirror = fileOf(pieceSquare(b, strong, PAWN)) >= 4;
  const Square wk = norm(strong, b.kingSquare(strong), mirror);
  const Square wr = norm(strong, pieceSquare(b, strong, ROOK), mirror);
  const Square wp = norm(strong, pieceSquare(b, strong, PAWN), mirror);
  const Square bk = norm(strong, b.kingSquare(weak), mirror);
  const Square br = norm(strong, pieceSquare(b, weak, ROOK), mirror);
  const int f = fileOf(wp), r = rankOf(wp) + 1;  // r counts 1..8
  const Square q = makeSquare(f, 7);
  const int tempo = b.sideToMove == strong ? 1 : 0;
  // These ranks count from 1 like r, so brRank == 6 is the defender's own third rank.
  const int wkRank = rankOf(wk) + 1, brRank = rankOf(br) + 1, wrRank = rankOf(wr) + 1;

  // 1. Defending king in front of the pawn, rook cutting the attacking king
  //    off along the third rank (Philidor).
  if (r <= 5 && dist(bk, q) <= 1 && wkRank <= 5 && (brRank == 6 || (r <= 3 && wrRank != 6)))
    return 0;
  // 2. Pawn on the sixth: the rook checks from behind.
  if (r == 6 && dist(bk, q) <= 1 && wkRank + tempo <= 6 &&
      (brRank == 1 || (tempo == 0 && std::abs(fileOf(br) - f) >= 3)))
    return 0;
  // 3. Defending king on the queening square, rook on the back rank.
  if (r >= 6 && bk == q && brRank == 1 && (tempo == 0 || dist(wk, wp) >= 2)) return 0;
  // 4. Rook pawn on the seventh with the rook in front of it.
  constexpr Square A7 = 48, A8 = 56, G7 = 54, H7 = 55;
  // The mirror has already brought an h-pawn to the a-file, so the a7 test covers both sides of
  // the board.
  if (wp == A7 && wr == A8 && (bk == H7 || bk == G7) && fileOf(br) == 0 &&
      (brRank <= 3 || fileOf(wk) >= 3 || wkRank <= 5))
    return 0;
  // 5. Defending king blocks the pawn and the attacking king is too far.
  if (r <= 5 && bk == wp + 8 && dist(wk, wp) - tempo >= 2 && dist(wk, br) - tempo >= 2) return 0;
  // 6. Pawn on the seventh, rook behind it, attacking king close: winning.
  if (r == 7 && f != 0 && fileOf(wr) == f && wr != q && dist(wk, q) < dist(bk, q) - 2 + tempo &&
      dist(wk, q) < dist(bk, wr) + tempo)
    return SCALE_NORMAL * 2 - 2 * dist(wk, q);
  // 7. Rook behind the pawn and the attacking king ahead of the defender.
  const Square front = wp + 8;
  // The strong king must be at least 3 steps nearer the queening square than the defender, or 2
  // when it is to move. With the pawn on d5 and its king 2 steps from d8 the factor is 128 - 24 -
  // 4 = 100, above SCALE_NORMAL, so the endgame score is stretched.
  if (f != 0 && fileOf(wr) == f && wr < wp && dist(wk, q) < dist(bk, q) - 2 + tempo &&
      dist(wk, front) < dist(bk, front) - 2 + tempo &&
      (dist(bk, wr) + tempo >= 3 ||
       (dist(wk, q) < dist(bk, wr) + tempo && dist(wk, front) < dist(bk, wr) + tempo)))
    return SCALE_NORMAL * 2 - 8 * dist(wp, q) - 2 * dist(wk, q);
  // 8. Defending king ahead of a pawn that has not crossed the middle.
  if (r <= 4 && bk > wp) {
    // A king on the pawn's own file with a higher square number is ahead of it, the strongest
    // block.
    if (fileOf(bk) == f) return 10;
    // Next to the file, the factor falls as the strong king gets farther away: 18 at distance 3,
    // 10 at distance 7.
    if (std::abs(fileOf(bk) - f) == 1 && dist(wk, bk) > 2) return 24 - 2 * dist(wk, bk);
  }
  return SCALE_NONE;
}

// Only rook pawns are scaled, and only on the fifth and sixth ranks. Results are 48, 24 or 8 of
// 64, never a full draw.
int scaleKRPKB(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square pawn = pieceSquare(b, strong, PAWN);
  if (fileOf(pawn) != 0 && fileOf(pawn) != 7) return SCALE_NONE;
  const Square wk = b.kingSquare(weak);
  const Square bishop = pieceSquare(b, weak, BISHOP);
  const Square promotion = makeSquare(fileOf(pawn), relativeRank(strong, 7));
  const Square front = pawn + pawnPush(strong);
  const int rr = relativeRankOf(strong, pawn);
  // The bishop shares the pawn's square colour. A weak king more than 2 steps from the corner
  // gives 48, one at 1 or 2 gives 24, and one in the corner gives 24 unless the strong king stands
  // directly before the pawn.
  if (rr == 4 && !oppositeColors(bishop, pawn)) {
    const int d = dist(wk, promotion);
    if (d > 2) return 48;
    if (d >= 1) return 24;
    return b.kingSquare(strong) == front ? 48 : 24;
  }
  // The bishop's line is taken on an empty board, so pieces in between do not matter. With a White
  // pawn on a6, a Black king on b7 and a bishop on d4 aiming at a7, the factor is 8.
  if (rr == 5 && dist(wk, promotion) <= 1 && (BishopPseudoAttacks[bishop] & squareBB(front)) &&
      std::abs(fileOf(bishop) - fileOf(pawn)) >= 2)
    return 8;
  return SCALE_NONE;
}

// The weak king stands on the pawn's path where the strong bishop cannot
// drive it away.
bool kingBlockadesPawn(const Board& b, int strong, Square pawn, Square strongBishop) {
  const Square wk = b.kingSquare(strong ^ 1);
  // Up to the sixth rank any king on the path holds; on the last two ranks it must also stand on a
  // colour the strong bishop cannot reach.
  return (ForwardFileMask[strong][pawn] & squareBB(wk)) &&
         (relativeRankOf(strong, wk) <= 5 || oppositeColors(wk, strongBishop));
}

int scaleKBPKB(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square pawn = pieceSquare(b, strong, PAWN);
  const Square sb = pieceSquare(b, strong, BISHOP);
  const Square wb = pieceSquare(b, weak, BISHOP);
  const Square wk = b.kingSquare(weak);
  // Tested before the bishops are compared, because a blockade holds whatever their colours.
  if (kingBlockadesPawn(b, strong, pawn, sb)) return 0;
  if (!oppositeColors(sb, wb)) return SCALE_NONE;
  // From here the bishops are on opposite colours; a pawn no further than its fifth rank is then a
  // draw without looking at the kings.
  if (relativeRankOf(strong, pawn) <= 4) return 0;
  const Bitboard path = ForwardFileMask[strong][pawn];
  // Catches what the blockade test let through: a king on the seventh or eighth rank of the path,
  // on the strong bishop's colour.
  if (path & squareBB(wk)) return 0;
  // A bishop this close to the pawn gets no draw claim, even if it attacks the path.
  if (dist(wb, pawn) < 3) return SCALE_NONE;
  if (bishopAttacks(wb, b.occupied()) & path) return 0;
  return SCALE_NONE;
}

int scaleKBPKN(const Board& b, int strong) {
  const Square pawn = pieceSquare(b, strong, PAWN);
  if (kingBlockadesPawn(b, strong, pawn, pieceSquare(b, strong, BISHOP))) return 0;
  return SCALE_NONE;
}

int scaleKBPPKB(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square sb = pieceSquare(b, strong, BISHOP);
  const Square wb = pieceSquare(b, weak, BISHOP);
  const Square wk = b.kingSquare(weak);
  // Both the opposite bishops and a king that the strong bishop cannot check are needed for every
  // blockade below.
  if (!oppositeColors(sb, wb) || !oppositeColors(wk, sb)) return SCALE_NONE;

  const uint8_t* pawns = b.list(makePiece(strong, PAWN));
  Square p1 = pawns[0], p2 = pawns[1];
  // p1 is the further advanced pawn. Of two level pawns either one is, and
  // only the one the defending king stands in front of can make a blockade:
  // taking that one keeps the answer independent of the piece-list order and
  // the same for a position and its file mirror.
  const int r1 = relativeRankOf(strong, p1), r2 = relativeRankOf(strong, p2);
  if (r2 > r1 || (r2 == r1 && wk == p2 + pawnPush(strong))) std::swap(p1, p2);
  const Square b1 = p1 + pawnPush(strong);
  // The square beside the front pawn on the other pawn's file. King and bishop must between them
  // hold this and b1.
  const Square b2 = makeSquare(fileOf(p2), rankOf(p1));
  const Bitboard occ = b.occupied();

  switch (std::abs(fileOf(p1) - fileOf(p2))) {
    case 0:
      if (fileOf(wk) == fileOf(b1) && relativeRankOf(strong, wk) >= relativeRankOf(strong, b1)) return 0;
      return SCALE_NONE;
    case 1:
      // With White pawns on e5 and d4, b1 is e6 and b2 is d5: a king on e6 draws if its bishop
      // stands on or attacks d5. A rear pawn two or more ranks behind needs no such guard.
      if (wk == b1) {
        if (wb == b2 || std::abs(rankOf(p1) - rankOf(p2)) >= 2 || (bishopAttacks(wb, occ) & squareBB(b2)))
          return 0;
        return SCALE_NONE;
      }
      // The roles swap: the king holds b2, so the bishop must hold b1, and the gap between the
      // pawns no longer helps.
      if (wk == b2) {
        if (wb == b1 || (bishopAttacks(wb, occ) & squareBB(b1))) return 0;
        return SCALE_NONE;
      }
      return SCALE_NONE;
    default:
      return SCALE_NONE;
  }
}

int scaleKRPPKRP(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const uint8_t* pawns = b.list(makePiece(strong, PAWN));
  const Square p1 = pawns[0], p2 = pawns[1];
  const Bitboard weakPawns = b.byColorType(weak, PAWN);
  // Each strong pawn needs an enemy pawn in its passed-pawn area; one passed pawn is enough to
  // switch the rule off.
  if (!(weakPawns & PassedPawnMask[strong][p1]) || !(weakPawns & PassedPawnMask[strong][p2]))
    return SCALE_NONE;
  const Square wk = b.kingSquare(weak);
  // White pawns on e4 and f3 give m = 3, so a Black king on f6, ahead of both and within a file of
  // each, yields 14.
  const int m = std::max(relativeRankOf(strong, p1), relativeRankOf(strong, p2));
  if (relativeRankOf(strong, wk) > m && std::abs(fileOf(wk) - fileOf(p1)) <= 1 &&
      std::abs(fileOf(wk) - fileOf(p2)) <= 1)
    return KRPPKRPScale[m];
  return SCALE_NONE;
}

// The strong side needs at least one pawn: an empty set would pass the file tests and leave lsb
// nothing to find.
int scaleKBPsK(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Bitboard allPawns = b.byType(PAWN);
  const Bitboard strongPawns = b.byColorType(strong, PAWN);
  const Bitboard weakPawns = b.byColorType(weak, PAWN);
  const Square sb = pieceSquare(b, strong, BISHOP);
  const Square wk = b.kingSquare(weak), sk = b.kingSquare(strong);

  // Pawns of both colours must share the file, and this branch always returns, so the rook-pawn
  // test is never reached from it.
  if (!(allPawns & ~fileBB(1)) || !(allPawns & ~fileBB(6))) {
    // Knight-file pawns: the defender's rear pawn on its second rank, blocked
    // by an attacker's pawn, with its king close by, is a fortress.
    if (!weakPawns || b.st->nonPawnMaterial[weak] != 0) return SCALE_NONE;
    const Square w = rearmost(weak, weakPawns);
    if (relativeRankOf(weak, w) != 1) return SCALE_NONE;
    if (!(strongPawns & squareBB(w + pawnPush(weak)))) return SCALE_NONE;
    // With a spare pawn the attacker could give up the bishop for the blocked pawn and still
    // queen, so the bishop must be unable to reach that square.
    if (popcount(strongPawns) > 1 && !oppositeColors(sb, w)) return SCALE_NONE;
    if (dist(wk, w) > 2 || dist(wk, w) > dist(sk, w)) return SCALE_NONE;
    if (relativeRankOf(strong, wk) < 6) return SCALE_NONE;
    return 0;
  }
  if (!(strongPawns & ~fileBB(0)) || !(strongPawns & ~fileBB(7))) {
    // Rook pawns with the wrong bishop: the defending king in the corner holds.
    const Square promotion = makeSquare(fileOf(lsb(strongPawns)), relativeRank(strong, 7));
    // Light-squared bishop with White h-pawns: h8 is dark, so a king on g8, g7, h7 or h8 cannot be
    // driven out.
    if (oppositeColors(promotion, sb) && dist(wk, promotion) <= 1) return 0;
  }
  return SCALE_NONE;
}

int scaleKQKRPs(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Square sk = b.kingSquare(strong), wk = b.kingSquare(weak);
  const Square rook = pieceSquare(b, weak, ROOK);
  // Ranks are from the weak side's view. The squares a strong pawn would attack from the rook's
  // square are just those a weak pawn guards it from: with White weak and a rook on e3, a pawn on
  // d2 or f2 beside the king on e1 fits.
  if (relativeRankOf(weak, sk) >= 3 && relativeRankOf(weak, wk) <= 1 && relativeRankOf(weak, rook) == 2 &&
      (b.byColorType(weak, PAWN) & KingAttacks[wk] & PawnAttacks[strong][rook]))
    return 0;
  return SCALE_NONE;
}

int scaleKPsK(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const Bitboard pawns = b.byColorType(strong, PAWN);
  const Square wk = b.kingSquare(weak);
  // Needs at least one pawn, as lsb is taken of the set below.
  const bool rookFile = !(pawns & ~fileBB(0)) || !(pawns & ~fileBB(7));
  // The king must be nearer the queening rank than every pawn. Against pawns on a4 and a5 a Black
  // king on b7 draws, while one on b5 does not, being level with the front pawn.
  if (rookFile && std::abs(fileOf(wk) - fileOf(lsb(pawns))) <= 1 &&
      !(pawns & ~ForwardRanksMask[weak][rankOf(wk)]))
    return 0;
  return SCALE_NONE;
}

int scaleKPKP(const Board& b, int strong) {
  const int weak = strong ^ 1;
  const bool mirror = fileOf(relativeSquare(strong, b.kingSquare(weak))) >= 4;
  const Square sk = norm(strong, b.kingSquare(strong), mirror);
  const Square wk = norm(strong, b.kingSquare(weak), mirror);
  const Square p = norm(strong, pieceSquare(b, strong, PAWN), mirror);
  // A pawn on its sixth or seventh rank off the rook files is left alone, as the probe knows
  // nothing of the enemy pawn and its verdict would be too crude there.
  if (rankOf(p) >= 5 && fileOf(p) != 0 && fileOf(p) != 7) return SCALE_NONE;
  const int us = b.sideToMove == strong ? WHITE : BLACK;
  // If the strong side could not win even with the enemy pawn removed, its advantage is scaled to
  // nothing.
  return kpkProbe(sk, p, wk, us) ? SCALE_NONE : 0;
}

// ---------------- registries ----------------

// Slots fill from the front; larger keys shift up to keep the order.
void insertSlot(RegistrySlot* table, uint64_t key, uint32_t code) {
  // A code of 0 marks the end of the used slots. Function numbers start at 1, so the smallest real
  // code is 2 and never looks empty.
  int used = 0;
  while (used < 16 && table[used].code) ++used;
  if (used == 16) return;  // cannot happen: 8 signatures, 16 slots
  int i = used;
  while (i > 0 && table[i - 1].key > key) {
    table[i] = table[i - 1];
    --i;
  }
  table[i] = {key, code};
}

void registerSignature(RegistrySlot* table, const char* signature, int number) {
  // One entry per colouring: KRKP, number 4, gets code 8 with White strong and 9 with Black
  // strong.
  insertSlot(table, signatureKey(signature, WHITE), uint32_t(2 * number + WHITE));
  insertSlot(table, signatureKey(signature, BLACK), uint32_t(2 * number + BLACK));
}

uint32_t lookup(const RegistrySlot* table, uint64_t key) {
  uint32_t code = 0;
  // Testing the code first keeps an empty slot from matching a key of 0. A key that is not found
  // returns 0.
  for (int i = 0; i < 16; ++i)
    if (table[i].code && table[i].key == key) code = table[i].code;
  return code;
}

}  // namespace

uint64_t signatureKey(const char* signature, int strong) {
  int counts[16] = {};
  int side = -1;
  for (const char* p = signature; *p; ++p) {
    int type = 0;
    switch (*p) {
      case 'K': ++side; type = KING; break;
      case 'P': type = PAWN; break;
      case 'N': type = KNIGHT; break;
      case 'B': type = BISHOP; break;
      case 'R': type = ROOK; break;
      case 'Q': type = QUEEN; break;
      default: continue;
    }
    // Pieces before the first K or after a third one belong to no side and are skipped.
    if (side < 0 || side > 1) continue;
    const int colour = side == 0 ? strong : strong ^ 1;
    ++counts[makePiece(colour, type)];
  }
  // The second index is the piece's ordinal, not a square: two pawns of a colour mix in entries 0
  // and 1. Board material keys must be built the same way or no lookup will match.
  uint64_t key = 0;
  for (int pc = 0; pc < 16; ++pc)
    for (int n = 0; n < counts[pc]; ++n) key ^= ZobristPsq[pc][n];
  return key;
}

uint32_t lookupEvalFunction(uint64_t materialKey) { return lookup(EvalRegistry, materialKey); }
uint32_t lookupScaleFunction(uint64_t materialKey) { return lookup(ScaleRegistry, materialKey); }

void initEndgames() {
  for (Square s = 0; s < 64; ++s) {
    // The drawn tables start at a8, so a8 (56) reads entry 0 and a1 (0) reads entry 56.
    const int drawn = (7 - rankOf(s)) * 8 + fileOf(s);
    PushToEdges[s] = PushToEdgesDrawn[drawn];
    PushToCorners[s] = PushToCornersDrawn[drawn];
  }
  for (int d = 0; d < 8; ++d) {
    PushClose[d] = PushCloseValues[d];
    PushAway[d] = PushAwayValues[d];
  }

  // Numbers 0 and 9 are assigned in neither array and stay null, so a code of 0 must not be used
  // to call a function.
  for (auto& f : EvalFunctions) f = nullptr;
  for (auto& f : ScaleFunctions) f = nullptr;
  EvalFunctions[EG_KPK] = evalKPK;
  EvalFunctions[EG_KNNK] = evalKNNK;
  EvalFunctions[EG_KBNK] = evalKBNK;
  EvalFunctions[EG_KRKP] = evalKRKP;
  EvalFunctions[EG_KRKB] = evalKRKB;
  EvalFunctions[EG_KRKN] = evalKRKN;
  EvalFunctions[EG_KQKP] = evalKQKP;
  EvalFunctions[EG_KQKR] = evalKQKR;
  EvalFunctions[EG_KXK] = evalKXK;
  ScaleFunctions[SC_KNPK] = scaleKNPK;
  ScaleFunctions[SC_KNPKB] = scaleKNPKB;
  ScaleFunctions[SC_KRPKR] = scaleKRPKR;
  ScaleFunctions[SC_KRPKB] = scaleKRPKB;
  ScaleFunctions[SC_KBPKB] = scaleKBPKB;
  ScaleFunctions[SC_KBPKN] = scaleKBPKN;
  ScaleFunctions[SC_KBPPKB] = scaleKBPPKB;
  ScaleFunctions[SC_KRPPKRP] = scaleKRPPKRP;
  ScaleFunctions[SC_KBPSK] = scaleKBPsK;
  ScaleFunctions[SC_KQKRPS] = scaleKQKRPs;
  ScaleFunctions[SC_KPSK] = scaleKPsK;
  ScaleFunctions[SC_KPKP] = scaleKPKP;

  // Must come before registration, which takes the first zero code as the end of the table.
  for (auto& s : EvalRegistry) s = {0, 0};
  for (auto& s : ScaleRegistry) s = {0, 0};
  // KXK, KBPsK, KQKRPs, KPsK and KPKP get no signature, so a key lookup never finds them; they are
  // reached only by number through the function arrays.
  registerSignature(EvalRegistry, "KPK", EG_KPK);
  registerSignature(EvalRegistry, "KNNK", EG_KNNK);
  registerSignature(EvalRegistry, "KBNK", EG_KBNK);
  registerSignature(EvalRegistry, "KRKP", EG_KRKP);
  registerSignature(EvalRegistry, "KRKB", EG_KRKB);
  registerSignature(EvalRegistry, "KRKN", EG_KRKN);
  registerSignature(EvalRegistry, "KQKP", EG_KQKP);
  registerSignature(EvalRegistry, "KQKR", EG_KQKR);
  registerSignature(ScaleRegistry, "KNPK", SC_KNPK);
  registerSignature(ScaleRegistry, "KNPKB", SC_KNPKB);
  registerSignature(ScaleRegistry, "KRPKR", SC_KRPKR);
  registerSignature(ScaleRegistry, "KRPKB", SC_KRPKB);
  registerSignature(ScaleRegistry, "KBPKB", SC_KBPKB);
  registerSignature(ScaleRegistry, "KBPKN", SC_KBPKN);
  registerSignature(ScaleRegistry, "KBPPKB", SC_KBPPKB);
  registerSignature(ScaleRegistry, "KRPPKRP", SC_KRPPKRP);
}

}  // namespace tarq
