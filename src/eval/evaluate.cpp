// The evaluation driver and the terms that need the attack maps: pieces and
// mobility, king safety, passed pawns, threats, space and initiative.
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "eval/bits.h"
#include "eval/weights.h"
#include "platform/platform.h"
#include "platform/require.h"

namespace tarq {

namespace {

Bitboard KingFlank[8];
// [colour][king square]: the squares next to the king, widened to the rank
// in front when the king is on its first rank and to the next file when it
// is on the a- or h-file. Used only while the enemy has the material for an
// attack.
Bitboard KingZone[2][64];

constexpr Bitboard CENTER = 0x0000001818000000ull;  // d4 e4 d5 e5
// a1-h8 and h1-a8: the only diagonals that hold two central squares, so a
// bishop anywhere else never earns the long-diagonal bonus.
constexpr Bitboard LONG_DIAGONALS = 0x8040201008040201ull | 0x0102040810204080ull;
constexpr Bitboard CENTER_FILES = fileBB(2) | fileBB(3) | fileBB(4) | fileBB(5);
constexpr Bitboard QUEEN_SIDE = fileBB(0) | fileBB(1) | fileBB(2) | fileBB(3);
constexpr Bitboard KING_SIDE = ~QUEEN_SIDE;
constexpr Square A1 = 0, C1 = 2, G1 = 6, H1 = 7;

#define EVAL_INLINE inline __attribute__((always_inline))

template <int Pt>
constexpr const Score* mobilityTable() {
  return Pt == KNIGHT ? MobilityKnight : Pt == BISHOP ? MobilityBishop : Pt == ROOK ? MobilityRook : MobilityQueen;
}

// Built fresh for each call of evaluate, never stored.
struct EvalScratch {
  Bitboard attacksOf[2][8];  // by piece type pawn..king
  Bitboard attacksAll[2];
  Bitboard attacksTwice[2];  // all pawns of a colour count as one attacker
  Bitboard kingZone[2];
  int zoneAttackers[2];
  int zoneWeight[2];
  int zoneAdjacentHits[2];
  Bitboard pinned[2];
  Bitboard mobilityArea[2];
  Score mobilitySum;  // White minus Black
  // The slider halves of a lone queen's attacks (full occupancy, before any
  // pin restriction), which the threats against that queen need again.
  Bitboard queenRookLines[2];
  Bitboard queenBishopLines[2];
};

struct Context {
  const Board& b;
  const PlyState& st;
  PawnEntry& pe;
  EvalScratch& s;
};

template <int C>
EVAL_INLINE void setUpScratch(Context& x) {
  constexpr int A = C ^ 1;
  const Board& b = x.b;
  EvalScratch& s = x.s;
  const Square ksq = b.kingSquare(C);
  const Bitboard kingAttacks = KingAttacks[ksq];
  const Bitboard pawnAttacks = x.pe.pawnAttacks[C];
  // The knight..queen maps are written by evaluatePieces, present or not.
  s.attacksOf[C][KING] = kingAttacks;
  s.attacksOf[C][PAWN] = pawnAttacks;
  s.attacksAll[C] = kingAttacks | pawnAttacks;
  s.attacksTwice[C] = kingAttacks & pawnAttacks;

  s.zoneWeight[C] = s.zoneAdjacentHits[C] = 0;
  if (x.st.nonPawnMaterial[A] >= ROOK_VALUE_MG + KNIGHT_VALUE_MG) {
    s.kingZone[C] = KingZone[C][ksq];
    s.zoneAttackers[C] = popcountSparse(kingAttacks & x.pe.pawnAttacks[A]);
  } else {
    s.kingZone[C] = 0;
    s.zoneAttackers[C] = 0;
  }

  s.pinned[C] = x.st.blockersForKing[C] & b.pieces[C];

  constexpr Bitboard LowRanks = C == WHITE ? rankBB(1) | rankBB(2) : rankBB(6) | rankBB(5);
  const Bitboard pawns = b.byColorType(C, PAWN);
  const Bitboard stuck = pawns & (LowRanks | shiftDown(C, b.occupied()));
  s.mobilityArea[C] = ~(stuck | b.byColorType(C, KING) | b.byColorType(C, QUEEN) | x.pe.pawnAttacks[A]);
}

// What one colour's pieces add to the maps, gathered in registers while its
// knights, bishops, rooks and queens are visited (in that order, which
// attacksTwice depends on) and stored once.
struct PieceMaps {
  Bitboard all, twice;
  int zoneAttackers, zoneWeight, zoneAdjacentHits;
  Score mobility;
};

// What every piece type of one colour reads, taken once for all of them.
struct PieceView {
  Square ksq, theirKing;
  const uint8_t* kingDistance;
  Bitboard occ, ourPawns, pinned, area, theirZone;
  Bitboard outposts;    // Us's fourth to sixth ranks no enemy pawn can attack
  Bitboard behindPawn;  // Us's first four ranks with a pawn of either colour in front
};

// Mobility and placement of colour Us's pieces of type Pt, from Us's side.
template <int Us, int Pt>
EVAL_INLINE Score evaluatePieces(Context& x, const PieceView& v, PieceMaps& maps) {
  constexpr int Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  const Board& b = x.b;
  EvalScratch& s = x.s;
  const int n = b.count(Us, Pt);
  s.attacksOf[Us][Pt] = 0;
  if constexpr (Pt == QUEEN) s.queenRookLines[Us] = s.queenBishopLines[Us] = 0;
  if (!n) return 0;
  const Square ksq = v.ksq;
  const Square theirKing = v.theirKing;
  const uint8_t* kingDistance = v.kingDistance;
  const Bitboard occ = v.occ;
  const Bitboard ourPawns = v.ourPawns;
  const uint8_t* list = b.list(makePiece(Us, Pt));
  const Score* mobility = mobilityTable<Pt>();
  const Bitboard pinned = v.pinned;
  const Bitboard area = v.area;
  const Bitboard theirZone = v.theirZone;
  Bitboard all = maps.all, twice = maps.twice, ofType = 0;
  int zoneAttackers = 0, zoneAdjacentHits = 0;
  Score score = 0, mobilityScore = 0;

  Bitboard sliderOcc = occ;
  if constexpr (Pt == BISHOP) sliderOcc = occ & ~b.byType(QUEEN);
  if constexpr (Pt == ROOK) sliderOcc = occ & ~b.byType(QUEEN) & ~b.byColorType(Us, ROOK);

  [[maybe_unused]] const Bitboard outposts = v.outposts, behindPawn = v.behindPawn;
  // The blocked central pawns are the same for every bishop of the colour.
  [[maybe_unused]] int blockedFactor = 0;
  if constexpr (Pt == BISHOP)
    blockedFactor = 1 + popcountSparse(ourPawns & shiftDown(Us, occ) & CENTER_FILES);

  for (int i = 0; i < n; ++i) {
    const Square sq = list[i];
    const Bitboard bb = squareBB(sq);
    Bitboard att;
    if constexpr (Pt == KNIGHT) {
      att = KnightAttacks[sq];
    } else if constexpr (Pt == QUEEN) {
      const Bitboard rookLines = rookAttacks(sq, occ), bishopLines = bishopAttacks(sq, occ);
      s.queenRookLines[Us] = rookLines;
      s.queenBishopLines[Us] = bishopLines;
      att = rookLines | bishopLines;
    } else if constexpr (Pt == BISHOP) {
      att = bishopAttacks(sq, sliderOcc);
    } else {
      att = rookAttacks(sq, sliderOcc);
    }

    if (pinned & bb) att &= LineMask[ksq][sq];

    twice |= att & all;
    ofType |= att;
    all |= att;

    if (att & theirZone) {
      ++zoneAttackers;
      zoneAdjacentHits += popcountSparse(att & KingAttacks[theirKing]);
    }

    // A knight, bishop or rook reaches at most 14 squares.
    const int mob = Pt == QUEEN ? popcount(att & area) : popcountMax15(att & area);
    mobilityScore += mobility[mob];

    score += KingProtector[Pt] * int(kingDistance[sq]);

    if constexpr (Pt == KNIGHT || Pt == BISHOP) {
      if (behindPawn & bb) score += MinorBehindPawn;

      const Score* outpost = Pt == KNIGHT ? KnightOutpost : BishopOutpost;
      const Score* reachable = Pt == KNIGHT ? KnightReachableOutpost : BishopReachableOutpost;
      if (outposts & bb) {
        score += outpost[(x.pe.pawnAttacks[Us] & bb) != 0];
      } else if (Bitboard reach = att & outposts & ~b.pieces[Us]) {
        score += reachable[(reach & x.pe.pawnAttacks[Us]) != 0];
      }
    }

    if constexpr (Pt == BISHOP) {
      const int sameColour = x.pe.pawnsOnSquares[Us][(DARK_SQUARES & bb) ? 1 : 0];
      score -= BishopPawns * (sameColour * blockedFactor);

      if ((bb & LONG_DIAGONALS) && moreThanOne((bishopAttacks(sq, b.byType(PAWN)) | bb) & CENTER))
        score += LongDiagonalBishop;

      // A bishop walled in on its corner by its own pawn is a real problem in
      // Chess960 start positions; it cannot arise in standard chess.
      if (b.chess960 && (sq == relativeSquare(Us, A1) || sq == relativeSquare(Us, H1))) {
        const int diagonal = (fileOf(sq) == 0 ? 1 : -1) + Up;
        if (ourPawns & squareBB(sq + diagonal)) {
          if (occ & squareBB(sq + diagonal + Up))
            score -= CorneredBishop[0];
          else if (ourPawns & squareBB(sq + 2 * diagonal))
            score -= CorneredBishop[1];
          else
            score -= CorneredBishop[2];
        }
      }
    }

    if constexpr (Pt == ROOK) {
      if (relativeRankOf(Us, sq) >= 4)
        score += RookOnPawn * popcountSparse(b.byColorType(Them, PAWN) & RookPseudoAttacks[sq]);
      const unsigned fileBit = 1u << fileOf(sq);
      if (x.pe.semiOpenFiles[Us] & fileBit) {
        score += (x.pe.semiOpenFiles[Them] & fileBit) ? RookOnOpenFile : RookOnSemiOpenFile;
      } else if (mob < 4) {
        // Shut in between its king and the edge: the king has to move first.
        const int kf = fileOf(ksq);
        if ((fileOf(sq) < kf) == (kf < 4)) {
          const bool canCastle = (x.st.castlingRights >> (2 * Us)) & 3;
          score -= makeScore((TrappedRookBase - TrappedRookPerMove * mob) * (canCastle ? 1 : 2), 0);
        }
      }
    }

    if constexpr (Pt == QUEEN) {
      Bitboard snipers = (b.byColorType(Them, ROOK) & RookPseudoAttacks[sq]) |
                         (b.byColorType(Them, BISHOP) & BishopPseudoAttacks[sq]);
      while (snipers) {
        const Bitboard between = BetweenMask[sq][popLsb(snipers)] & occ;
        if (between && !moreThanOne(between)) {
          score -= WeakQueen;
          break;
        }
      }
    }
  }

  s.attacksOf[Us][Pt] = ofType;
  maps.all = all;
  maps.twice = twice;
  maps.zoneAttackers += zoneAttackers;
  maps.zoneWeight += zoneAttackers * ZoneAttackWeight[Pt];
  maps.zoneAdjacentHits += zoneAdjacentHits;
  maps.mobility += mobilityScore;
  return score + mobilityScore;
}

// All of colour Us's knights, bishops, rooks and queens, from Us's side.
template <int Us>
EVAL_INLINE Score evaluateAllPieces(Context& x) {
  constexpr int Them = Us ^ 1;
  EvalScratch& s = x.s;
  const Board& b = x.b;
  constexpr Bitboard OwnHalf = Us == WHITE ? 0x00000000FFFFFFFFull : 0xFFFFFFFF00000000ull;
  constexpr Bitboard OutpostRanks = Us == WHITE ? rankBB(3) | rankBB(4) | rankBB(5) : rankBB(4) | rankBB(3) | rankBB(2);
  const Square ksq = b.kingSquare(Us);
  const PieceView view{ksq,
                       b.kingSquare(Them),
                       SquareDistance[ksq],
                       b.occupied(),
                       b.byColorType(Us, PAWN),
                       s.pinned[Us],
                       s.mobilityArea[Us],
                       s.kingZone[Them],
                       OutpostRanks & ~x.pe.pawnAttackSpan[Them],
                       shiftDown(Us, b.byType(PAWN)) & OwnHalf};
  PieceMaps maps{s.attacksAll[Us], s.attacksTwice[Us], 0, 0, 0, 0};
  Score score = evaluatePieces<Us, KNIGHT>(x, view, maps);
  score += evaluatePieces<Us, BISHOP>(x, view, maps);
  score += evaluatePieces<Us, ROOK>(x, view, maps);
  score += evaluatePieces<Us, QUEEN>(x, view, maps);
  s.attacksAll[Us] = maps.all;
  s.attacksTwice[Us] = maps.twice;
  s.zoneAttackers[Them] += maps.zoneAttackers;
  s.zoneWeight[Them] += maps.zoneWeight;
  s.zoneAdjacentHits[Them] += maps.zoneAdjacentHits;
  s.mobilitySum += Us == WHITE ? maps.mobility : -maps.mobility;
  return score;
}

// Recomputes the cached shelter of colour c's king; rare, kept out of line.
__attribute__((noinline)) Score refreshShelter(const Board& b, PawnEntry& pe, int c, Square ksq, int rights) {
  pe.kingSquare[c] = uint8_t(ksq);
  pe.castlingCache = uint8_t((pe.castlingCache & ~(3 << (2 * c))) | (rights << (2 * c)));
  int m = shelterValue(b, c, ksq);
  if (rights & 1) m = std::max(m, shelterValue(b, c, relativeSquare(c, G1)));
  if (rights & 2) m = std::max(m, shelterValue(b, c, relativeSquare(c, C1)));

  int pawnDistance = 0;
  const Bitboard pawns = b.byColorType(c, PAWN);
  if (pawns)
    for (int d = 1; d <= 7; ++d)
      if (DistanceRing[ksq][d - 1] & pawns) {
        pawnDistance = d;
        break;
      }
  pe.kingSafety[c] = makeScore(m, -PawnDistancePenalty * pawnDistance);
  return pe.kingSafety[c];
}

template <int C>
EVAL_INLINE Score cachedShelter(Context& x) {
  const Square ksq = x.b.kingSquare(C);
  const int rights = (x.st.castlingRights >> (2 * C)) & 3;
  if (x.pe.kingSquare[C] == ksq && ((x.pe.castlingCache >> (2 * C)) & 3) == rights) return x.pe.kingSafety[C];
  return refreshShelter(x.b, x.pe, C, ksq, rights);
}

// popcount(a) + popcount(b) with one shared tail of the bit-parallel count:
// after the 2-bit step every nibble holds at most 4, so the two can be added
// there and summed once.
EVAL_INLINE int popcountPair(Bitboard a, Bitboard b) {
#if defined(TARQ_HW_POPCOUNT)
  return popcount(a) + popcount(b);
#else
  a = a - ((a >> 1) & 0x5555555555555555ull);
  b = b - ((b >> 1) & 0x5555555555555555ull);
  a = (a & 0x3333333333333333ull) + ((a >> 2) & 0x3333333333333333ull);
  b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
  Bitboard t = a + b;  // nibbles up to 8
  t = (t & 0x0F0F0F0F0F0F0F0Full) + ((t >> 4) & 0x0F0F0F0F0F0F0F0Full);
  return int((t * 0x0101010101010101ull) >> 56);
#endif
}

// Safety of colour C's king, from C's side.
template <int C>
EVAL_INLINE Score kingSafety(Context& x) {
  constexpr int A = C ^ 1;
  const Board& b = x.b;
  const EvalScratch& s = x.s;
  const Square ksq = b.kingSquare(C);
  Score safety = cachedShelter<C>(x);

  const int theirQueens = b.count(A, QUEEN);
  if (s.zoneAttackers[C] + theirQueens >= 2) {
    const Bitboard weak = s.attacksAll[A] & ~s.attacksTwice[C] &
                          (~s.attacksAll[C] | s.attacksOf[C][QUEEN] | s.attacksOf[C][KING]);
    int kd = s.zoneAttackers[C] * s.zoneWeight[C] + KdAdjacentHit * s.zoneAdjacentHits[C] +
             KdWeakZoneSquare * popcountSparse(s.kingZone[C] & weak) - (theirQueens ? 0 : KdNoQueen) + KdBase -
             (9 * mgValue(safety)) / 8;

    const Bitboard safe = ~b.pieces[A] & (~s.attacksAll[C] | (weak & s.attacksTwice[A]));
    const Bitboard occ = b.occupied() & ~b.byColorType(C, QUEEN);
    const Bitboard rookLines = rookAttacks(ksq, occ);
    const Bitboard bishopLines = bishopAttacks(ksq, occ);
    Bitboard unsafe = 0;

    if ((rookLines | bishopLines) & s.attacksOf[A][QUEEN] & safe & ~s.attacksOf[C][QUEEN]) kd += KdQueenCheck;
    const Bitboard rookChecks = rookLines & s.attacksOf[A][ROOK];
    if (rookChecks & safe)
      kd += KdRookCheck;
    else
      unsafe |= rookChecks;
    const Bitboard bishopChecks = bishopLines & s.attacksOf[A][BISHOP];
    if (bishopChecks & safe)
      kd += KdBishopCheck;
    else
      unsafe |= bishopChecks;
    const Bitboard knightChecks = KnightAttacks[ksq] & s.attacksOf[A][KNIGHT];
    if (knightChecks & safe)
      kd += KdKnightCheck;
    else
      unsafe |= knightChecks;

    kd += KdPinnedOrUnsafe * popcountSparse(s.pinned[C] | (unsafe & s.mobilityArea[A]));
    if (kd > 0) {
      const int mobility = mgValue(s.mobilitySum);
      kd += A == WHITE ? mobility : -mobility;
      safety -= kingDangerScore(kd);
    }
  }

  const Bitboard flank = KingFlank[fileOf(ksq)];
  if (!(b.byType(PAWN) & flank)) safety -= PawnlessFlank;
  constexpr Bitboard Camp = C == WHITE ? ~0ull >> 24 : ~0ull << 24;  // own first five ranks
  const Bitboard hits = s.attacksAll[A] & flank & Camp;
  const Bitboard doubleHits = hits & s.attacksTwice[A] & ~x.pe.pawnAttacks[C];
  safety -= FlankAttack * popcountPair(hits, doubleHits);
  return safety;
}

// Passed pawns of colour C, from C's side. The path penalty is included.
template <int C>
EVAL_INLINE Score passedPawns(Context& x) {
  constexpr int A = C ^ 1;
  constexpr int Up = C == WHITE ? 8 : -8;
  Bitboard pp = x.pe.passedPawns[C];
  if (!pp) return 0;
  const Board& b = x.b;
  const EvalScratch& s = x.s;
  const Square ourKing = b.kingSquare(C), theirKing = b.kingSquare(A);
  const Bitboard occ = b.occupied();
  const Bitboard theirControl = s.attacksAll[A] | b.pieces[A];
  Score score = 0;

  while (pp) {
    const Square sq = popLsb(pp);
    const int r = relativeRankOf(C, sq);
    const Square block = sq + Up;
    const Bitboard path = ForwardFileMask[C][sq];
    Score bonus = PassedRank[r];

    score -= PassedPathAttacked * popcountSparse(path & theirControl);

    const int rr = PassedDanger[r];
    if (r >= 3) {
      int kingTerm = 5 * SquareDistanceCapped[theirKing][block] - 2 * SquareDistanceCapped[ourKing][block];
      if (r < 6) kingTerm -= SquareDistanceCapped[ourKing][block + Up];
      bonus += rr * kingTerm;

      if (b.pieces[C] & squareBB(block)) {
        bonus += makeScore(rr + 2 * r, rr + 2 * r);
      } else if (!(b.pieces[A] & squareBB(block))) {
        const Bitboard behind = (b.byType(ROOK) | b.byType(QUEEN)) & ForwardFileMask[A][sq] & rookAttacks(sq, occ);
        const Bitboard unsafe = (behind & b.pieces[A]) ? path : path & theirControl;
        const Bitboard defended = (behind & b.pieces[C]) ? path : path & s.attacksAll[C];
        int k = !unsafe ? 20 : !(unsafe & squareBB(block)) ? 9 : 0;
        if (defended == path)
          k += 6;
        else if (defended & squareBB(block))
          k += 4;
        bonus += makeScore(k * rr, k * rr);
      }
    }

    if ((path & b.byType(PAWN)) || (b.byColorType(A, PAWN) & PassedPawnMask[C][block]))
      bonus = makeScore(mgValue(bonus) / 2, egValue(bonus) / 2);

    score += bonus + PassedFile[fileOf(sq)];
  }
  return score;
}

// Threats of attacker A against defender D = A ^ 1, from A's side.
template <int A>
EVAL_INLINE Score threats(Context& x) {
  constexpr int D = A ^ 1;
  const Board& b = x.b;
  const EvalScratch& s = x.s;
  const Bitboard occ = b.occupied();
  const Bitboard theirPieces = b.pieces[D];
  const Bitboard nonPawn = theirPieces & ~b.byType(PAWN);
  const Bitboard ourAll = s.attacksAll[A], theirAll = s.attacksAll[D];
  const Bitboard ourPawns = b.byColorType(A, PAWN);
  Score score = 0;

  if (nonPawn & s.attacksOf[A][PAWN]) {
    const Bitboard safePawns = ourPawns & (~theirAll | ourAll);
    score += ThreatBySafePawn * popcountSparse(pawnAttacksOf(A, safePawns) & nonPawn);
  }

  const Bitboard strong = x.pe.pawnAttacks[D] | (s.attacksTwice[D] & ~s.attacksTwice[A]);
  const Bitboard defended = nonPawn & strong;
  const Bitboard weak = theirPieces & ~strong & ourAll;

  if (defended | weak) {
    for (Bitboard t = (defended | weak) & (s.attacksOf[A][KNIGHT] | s.attacksOf[A][BISHOP]); t;) {
      const Square sq = popLsb(t);
      const int type = typeOf(b.pieceOn(sq));
      score += ThreatByMinor[type];
      if (type != PAWN) score += ThreatByRank * relativeRankOf(D, sq);
    }
    for (Bitboard t = (b.byColorType(D, QUEEN) | weak) & s.attacksOf[A][ROOK]; t;) {
      const Square sq = popLsb(t);
      const int type = typeOf(b.pieceOn(sq));
      score += ThreatByRook[type];
      if (type != PAWN) score += ThreatByRank * relativeRankOf(D, sq);
    }
    score += Hanging * popcountSparse(weak & ~theirAll);
    if (const Bitboard kingTargets = weak & s.attacksOf[A][KING])
      score += ThreatByKing[moreThanOne(kingTargets)];
  }

  if (b.byColorType(A, ROOK) | b.byColorType(A, QUEEN))
    score += WeakUnopposedPawn * int((x.pe.weakUnopposed >> (4 * D)) & 15);

  constexpr Bitboard Seventh = rankBB(relativeRank(A, 6));
  constexpr Bitboard Third = rankBB(relativeRank(A, 2));
  Bitboard pushes = shiftUp(A, ourPawns & ~Seventh) & ~occ;
  pushes |= shiftUp(A, pushes & Third) & ~occ;
  pushes &= ~x.pe.pawnAttacks[D] & (~theirAll | ourAll);
  score += ThreatByPawnPush * popcountSparse(pawnAttacksOf(A, pushes) & theirPieces & ~s.attacksOf[A][PAWN]);

  if (b.count(D, QUEEN) == 1) {
    const Square q = b.list(makePiece(D, QUEEN))[0];
    const Bitboard area = s.mobilityArea[A] & ~strong;
    score += KnightOnQueen * popcountSparse(KnightAttacks[q] & s.attacksOf[A][KNIGHT] & area);
    // The queen's own lines are the squares from which a slider sees it.
    const Bitboard sliders =
        (s.queenBishopLines[D] & s.attacksOf[A][BISHOP]) | (s.queenRookLines[D] & s.attacksOf[A][ROOK]);
    score += SliderOnQueen * popcountSparse(sliders & area & s.attacksTwice[A]);
  }

  // At most 15 pieces besides the king and the pawns.
  score += ProtectedPiece * popcountMax15(b.pieces[A] & ~b.byType(PAWN) & ~b.byType(KING) & ourAll);
  score += Overload * popcountSparse(nonPawn & ourAll & ~s.attacksTwice[A] & theirAll & ~s.attacksTwice[D]);
  return score;
}

// Space of colour C, from C's side (middle game only).
template <int C>
EVAL_INLINE Score space(Context& x) {
  constexpr int A = C ^ 1;
  const Board& b = x.b;
  constexpr Bitboard Ranks = C == WHITE ? rankBB(1) | rankBB(2) | rankBB(3) : rankBB(6) | rankBB(5) | rankBB(4);
  const Bitboard pawns = b.byColorType(C, PAWN);
  const Bitboard safe = CENTER_FILES & Ranks & ~pawns & ~x.pe.pawnAttacks[A];
  Bitboard behind = pawns;
  behind |= C == WHITE ? behind >> 8 : behind << 8;
  behind |= C == WHITE ? behind >> 16 : behind << 16;
  // safe lies on three ranks of C's half; moved 32 squares toward the other
  // half, the second set cannot overlap it and one count covers both.
  const Bitboard twice = behind & safe;
  const int bonus = popcount(safe | (C == WHITE ? twice << 32 : twice >> 32));
  const int weight = popcountMax15(b.pieces[C] & ~b.byType(KING)) + 1 - 2 * x.pe.openFiles;  // the king counts too
  return makeScore(bonus * weight * weight / 16, 0);
}

EVAL_INLINE int complexity(const Context& x) {
  const Board& b = x.b;
  const Square wk = b.kingSquare(WHITE), bk = b.kingSquare(BLACK);
  const int outflanking = std::abs(fileOf(wk) - fileOf(bk)) - std::abs(rankOf(wk) - rankOf(bk));
  const Bitboard pawns = b.byType(PAWN);
  const bool bothFlanks = (pawns & QUEEN_SIDE) && (pawns & KING_SIDE);
  const bool pawnEnding = x.st.nonPawnMaterial[WHITE] == 0 && x.st.nonPawnMaterial[BLACK] == 0;
  const int pawnCount = b.count(WHITE, PAWN) + b.count(BLACK, PAWN);
  return OutflankingWeight * outflanking + PawnCountWeight * pawnCount +
         AsymmetryWeight * x.pe.passedAndAsymmetry + BothFlanksWeight * bothFlanks +
         PawnEndingWeight * pawnEnding - ComplexityBase;
}

EVAL_INLINE int scaleFactor(const Board& b, const MaterialEntry& me, int eg) {
  const int strong = eg > 0 ? WHITE : BLACK;
  int sf = materialScaleFactor(b, me, strong);
  if (sf == 48 || sf == SCALE_NORMAL) {
    const Bitboard wb = b.byColorType(WHITE, BISHOP), bb = b.byColorType(BLACK, BISHOP);
    if (b.count(WHITE, BISHOP) == 1 && b.count(BLACK, BISHOP) == 1 && oppositeColors(lsb(wb), lsb(bb))) {
      if (b.st->nonPawnMaterial[WHITE] == BISHOP_VALUE_MG && b.st->nonPawnMaterial[BLACK] == BISHOP_VALUE_MG)
        sf = popcount(b.byType(PAWN)) >= 2 ? 31 : 9;
      else
        sf = 46;
    } else {
      sf = std::min(sf, 40 + 7 * b.count(strong, PAWN));
    }
  }
  return sf;
}

template <bool Trace>
Value evaluateImpl(Board& b, EvalTrace* trace, Score contempt) {
  const PlyState& st = *b.st;

  // 1-4. Material: incremental piece-square sum, contempt, imbalance.
  PawnEntry& pe = b.pawnTable[st.pawnKey & (PAWN_TABLE_ENTRIES - 1)];
  Score total = st.psqScore + contempt;
  MaterialEntry& me = probeMaterial(b, st);
  total += makeScore(me.imbalance, me.imbalance);
  if constexpr (Trace) {
    trace->contempt = contempt;
    trace->imbalance = me.imbalance;
  }

  // 5. A recognised endgame replaces everything.
  if (me.evalFunction) {
    if constexpr (Trace) trace->endgameFunction = true;
    return EvalFunctions[me.evalFunction >> 1](b, me.evalFunction & 1);
  }

  // 6. Pawn structure.
  if (pe.key != st.pawnKey) probePawns(b, st);
  total += pe.score;
  if constexpr (Trace) {
    trace->material = total - pe.score;
    trace->pawns = pe.score;
  }

  // 7. Lazy exit when the material balance decides anyway.
  const int lazy = mgValue(total) + egValue(total);
  if (lazy >= LazyMargin || lazy <= -LazyMargin) {
    if constexpr (Trace) trace->lazy = true;
    return b.sideToMove == WHITE ? lazy / 2 : -(lazy / 2);
  }

  EvalScratch scratch;  // every field is set before it is read
  Context x{b, st, pe, scratch};
  setUpScratch<WHITE>(x);
  setUpScratch<BLACK>(x);
  scratch.mobilitySum = 0;

  // 8. Pieces and mobility; builds the attack maps the later terms read. A
  // colour's pieces only touch its own maps and the other king's counters,
  // so taking all of White's before all of Black's changes nothing.
  const Score pieces = evaluateAllPieces<WHITE>(x) - evaluateAllPieces<BLACK>(x);
  total += pieces;

  // 9. King safety, Black's king first.
  const Score blackKing = kingSafety<BLACK>(x);
  const Score whiteKing = kingSafety<WHITE>(x);
  total += whiteKing - blackKing;

  // 10. Passed pawns.
  const Score passed = passedPawns<WHITE>(x) - passedPawns<BLACK>(x);
  total += passed;

  // 11. Threats, Black's first.
  const Score threatScore = threats<WHITE>(x) - threats<BLACK>(x);
  total += threatScore;

  // 12. Space, only while there is enough material for it to matter.
  Score spaceScore = 0;
  if (st.nonPawnMaterial[WHITE] + st.nonPawnMaterial[BLACK] >= SpaceThreshold)
    spaceScore = space<WHITE>(x) - space<BLACK>(x);
  total += spaceScore;

  // 13. Initiative: endgame part only.
  const int initiative = initiativeCorrection(egValue(total), complexity(x));
  total += initiative;

  // 14. Scale factor of the strong side.
  const int sf = scaleFactor(b, me, egValue(total));

  if constexpr (Trace) {
    trace->pieces = pieces;
    trace->kingSafety[WHITE] = whiteKing;
    trace->kingSafety[BLACK] = blackKing;
    trace->passed = passed;
    trace->threats = threatScore;
    trace->space = spaceScore;
    trace->initiative = initiative;
    trace->total = total;
    trace->scaleFactor = sf;
    trace->phase = me.phase;
  }

  // 15-16. Blend the phases, turn to the side to move, add the tempo.
  const Value v = blendPhases(total, me.phase, sf);
  return (b.sideToMove == WHITE ? v : -v) + Tempo;
}

}  // namespace

Score kingDangerScore(int kd) {
  return kd >= 0 ? makeScore(kd * kd / 4096, kd / 16) : 0;
}

int initiativeCorrection(int eg, int complexityValue) {
  if (eg == 0) return 0;
  const int v = std::max(complexityValue, -std::abs(eg));
  return eg > 0 ? v : -v;
}

Value blendPhases(Score total, int phase, int sf) {
  const int e = egValue(total) * (128 - phase) * sf / 64;
  return (mgValue(total) * phase + e) / 128;
}

int shelterValue(const Board& b, int c, Square k) {
  const int a = c ^ 1;
  const Bitboard ahead = ~ForwardRanksMask[a][rankOf(k)];  // k's rank and in front of it
  const Bitboard ours = b.byColorType(c, PAWN) & ahead;
  const Bitboard theirs = b.byColorType(a, PAWN) & ahead;

  int s = (ours & fileBB(fileOf(k))) ? ShelterStart : -ShelterStart;

  const Square real = b.kingSquare(c);
  if ((fileOf(real) == 0 || fileOf(real) == 7) && relativeRankOf(c, real) <= 1 &&
      (theirs & squareBB(real + pawnPush(c))))
    s += KingInCornerBonus;

  const int centre = std::clamp(fileOf(k), 1, 6);
  for (int f = centre - 1; f <= centre + 1; ++f) {
    const Bitboard o = ours & fileBB(f);
    const Bitboard t = theirs & fileBB(f);
    const int ourRank = o ? relativeRankOf(c, rearmost(c, o)) : 0;
    const int theirRank = t ? relativeRankOf(c, rearmost(c, t)) : 0;
    const int fi = std::min(f, 7 - f);
    s += ShelterStrength[fi][ourRank];
    if (ourRank == 0)
      s -= StormNoOwnPawn[fi][theirRank];
    else if (theirRank == ourRank + 1)
      s -= StormBlocked[fi][theirRank];
    else
      s -= StormUnblocked[fi][theirRank];
  }
  return s;
}

void initEval() {
  for (int f = 0; f < 8; ++f) {
    const int first = f <= 2 ? 0 : f <= 4 ? 2 : 4;
    KingFlank[f] = fileBB(first) | fileBB(first + 1) | fileBB(first + 2) | fileBB(first + 3);
  }
  for (int c = WHITE; c <= BLACK; ++c)
    for (Square ksq = 0; ksq < 64; ++ksq) {
      Bitboard zone = KingAttacks[ksq];
      if (relativeRankOf(c, ksq) == 0) zone |= shiftUp(c, zone);
      if (fileOf(ksq) == 7)
        zone |= zone >> 1;
      else if (fileOf(ksq) == 0)
        zone |= zone << 1;
      KingZone[c][ksq] = zone;
    }
  initPawns();
  initEndgames();
}

namespace {

inline Score contemptOf(const Board& b) { return b.contempt->load(std::memory_order_relaxed); }

}  // namespace

Value evaluate(Board& b) {
  TARQ_REQUIRE(b.materialTable != nullptr && b.pawnTable != nullptr);
  return evaluateImpl<false>(b, nullptr, contemptOf(b));
}

Value evaluateTraced(Board& b, EvalTrace& trace, bool withContempt) {
  trace = EvalTrace{};
  return evaluateImpl<true>(b, &trace, withContempt ? contemptOf(b) : 0);
}

void allocateEvalTables(Board& b, int node) {
  if (!b.materialTable)
    b.materialTable =
        static_cast<MaterialEntry*>(allocateOnNode(sizeof(MaterialEntry) * MATERIAL_TABLE_ENTRIES, node));
  if (!b.pawnTable)
    b.pawnTable = static_cast<PawnEntry*>(allocateOnNode(sizeof(PawnEntry) * PAWN_TABLE_ENTRIES, node));
}

void releaseEvalTables(Board& b) {
  release(b.materialTable);
  release(b.pawnTable);
  b.materialTable = nullptr;
  b.pawnTable = nullptr;
}

}  // namespace tarq
