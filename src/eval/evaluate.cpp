// The evaluation driver and the terms that need the attack maps: pieces and
// mobility, king safety, passed pawns, threats, space and initiative.
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "eval/bits.h"
#include "eval/weights.h"
#include "platform/platform.h"

namespace tarq {

std::atomic<int32_t> contemptScore{0};

namespace {

Bitboard KingFlank[8];

constexpr Bitboard CENTER = 0x0000001818000000ull;  // d4 e4 d5 e5
constexpr Bitboard CENTER_FILES = fileBB(2) | fileBB(3) | fileBB(4) | fileBB(5);
constexpr Bitboard QUEEN_SIDE = fileBB(0) | fileBB(1) | fileBB(2) | fileBB(3);
constexpr Bitboard KING_SIDE = ~QUEEN_SIDE;
constexpr Square A1 = 0, C1 = 2, G1 = 6, H1 = 7;

constexpr const Score* Mobility[8] = {nullptr,        nullptr,        nullptr,      MobilityKnight,
                                      MobilityBishop, MobilityRook,   MobilityQueen, nullptr};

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
};

struct Context {
  const Board& b;
  const PlyState& st;
  PawnEntry& pe;
  EvalScratch& s;
};

void setUpScratch(Context& x) {
  const Board& b = x.b;
  EvalScratch& s = x.s;
  const Bitboard occ = b.occupied();
  s.mobilitySum = 0;
  for (int c = WHITE; c <= BLACK; ++c) {
    const int a = c ^ 1;
    const Square ksq = b.kingSquare(c);
    for (int pt = 0; pt < 8; ++pt) s.attacksOf[c][pt] = 0;
    s.attacksOf[c][KING] = KingAttacks[ksq];
    s.attacksOf[c][PAWN] = x.pe.pawnAttacks[c];
    s.attacksAll[c] = s.attacksOf[c][KING] | s.attacksOf[c][PAWN];
    s.attacksTwice[c] = s.attacksOf[c][KING] & s.attacksOf[c][PAWN];

    s.zoneWeight[c] = s.zoneAdjacentHits[c] = 0;
    if (x.st.nonPawnMaterial[a] >= ROOK_VALUE_MG + KNIGHT_VALUE_MG) {
      Bitboard zone = KingAttacks[ksq];
      if (relativeRankOf(c, ksq) == 0) zone |= shiftUp(c, zone);
      if (fileOf(ksq) == 7)
        zone |= zone >> 1;
      else if (fileOf(ksq) == 0)
        zone |= zone << 1;
      s.kingZone[c] = zone;
      s.zoneAttackers[c] = popcountSparse(KingAttacks[ksq] & x.pe.pawnAttacks[a]);
    } else {
      s.kingZone[c] = 0;
      s.zoneAttackers[c] = 0;
    }

    s.pinned[c] = x.st.blockersForKing[c] & b.pieces[c];

    const Bitboard lowRanks = c == WHITE ? rankBB(1) | rankBB(2) : rankBB(6) | rankBB(5);
    const Bitboard pawns = b.byColorType(c, PAWN);
    const Bitboard stuck = pawns & (lowRanks | shiftDown(c, occ));
    s.mobilityArea[c] = ~(stuck | b.byColorType(c, KING) | b.byColorType(c, QUEEN) | x.pe.pawnAttacks[a]);
  }
}

// Mobility and placement of colour Us's pieces of type Pt, from Us's side.
template <int Us, int Pt>
Score evaluatePieces(Context& x) {
  constexpr int Them = Us ^ 1;
  const Board& b = x.b;
  EvalScratch& s = x.s;
  const Square ksq = b.kingSquare(Us);
  const Square theirKing = b.kingSquare(Them);
  const Bitboard occ = b.occupied();
  const Bitboard ourPawns = b.byColorType(Us, PAWN);
  const uint8_t* list = b.list(makePiece(Us, Pt));
  const int n = b.count(Us, Pt);
  Score score = 0;

  for (int i = 0; i < n; ++i) {
    const Square sq = list[i];
    const Bitboard bb = squareBB(sq);
    Bitboard att;
    if constexpr (Pt == KNIGHT)
      att = KnightAttacks[sq];
    else if constexpr (Pt == BISHOP)
      att = bishopAttacks(sq, occ & ~b.byType(QUEEN));
    else if constexpr (Pt == ROOK)
      att = rookAttacks(sq, occ & ~b.byType(QUEEN) & ~b.byColorType(Us, ROOK));
    else
      att = queenAttacks(sq, occ);

    if (s.pinned[Us] & bb) att &= LineMask[ksq][sq];

    s.attacksTwice[Us] |= att & s.attacksAll[Us];
    s.attacksOf[Us][Pt] |= att;
    s.attacksAll[Us] |= att;

    if (att & s.kingZone[Them]) {
      ++s.zoneAttackers[Them];
      s.zoneWeight[Them] += ZoneAttackWeight[Pt];
      s.zoneAdjacentHits[Them] += popcountSparse(att & KingAttacks[theirKing]);
    }

    const int mob = popcount(att & s.mobilityArea[Us]);
    score += Mobility[Pt][mob];
    s.mobilitySum += Us == WHITE ? Mobility[Pt][mob] : -Mobility[Pt][mob];

    score += KingProtector[Pt] * int(SquareDistance[sq][ksq]);

    if constexpr (Pt == KNIGHT || Pt == BISHOP) {
      const int r = relativeRankOf(Us, sq);
      if (r <= 3 && (b.byType(PAWN) & squareBB(sq + pawnPush(Us)))) score += MinorBehindPawn;

      const Bitboard outpostRanks =
          Us == WHITE ? rankBB(3) | rankBB(4) | rankBB(5) : rankBB(4) | rankBB(3) | rankBB(2);
      const Bitboard outposts = outpostRanks & ~x.pe.pawnAttackSpan[Them];
      const Score* outpost = Pt == KNIGHT ? KnightOutpost : BishopOutpost;
      const Score* reachable = Pt == KNIGHT ? KnightReachableOutpost : BishopReachableOutpost;
      if (outposts & bb) {
        score += outpost[(x.pe.pawnAttacks[Us] & bb) != 0];
      } else if (Bitboard reach = att & outposts & ~b.pieces[Us]) {
        score += reachable[(reach & x.pe.pawnAttacks[Us]) != 0];
      }
    }

    if constexpr (Pt == BISHOP) {
      const Bitboard blockedCentral = ourPawns & shiftDown(Us, occ) & CENTER_FILES;
      const int sameColour = x.pe.pawnsOnSquares[Us][(DARK_SQUARES & bb) ? 1 : 0];
      score -= BishopPawns * (sameColour * (1 + popcount(blockedCentral)));

      if (moreThanOne((bishopAttacks(sq, b.byType(PAWN)) | bb) & CENTER)) score += LongDiagonalBishop;

      // A bishop walled in on its corner by its own pawn is a real problem in
      // Chess960 start positions; it cannot arise in standard chess.
      if (b.chess960 && (sq == relativeSquare(Us, A1) || sq == relativeSquare(Us, H1))) {
        const int diagonal = (fileOf(sq) == 0 ? 1 : -1) + pawnPush(Us);
        if (ourPawns & squareBB(sq + diagonal)) {
          if (occ & squareBB(sq + diagonal + pawnPush(Us)))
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
  return score;
}

Score cachedShelter(Context& x, int c) {
  const Board& b = x.b;
  PawnEntry& pe = x.pe;
  const Square ksq = b.kingSquare(c);
  const int rights = (x.st.castlingRights >> (2 * c)) & 3;
  if (pe.kingSquare[c] == ksq && ((pe.castlingCache >> (2 * c)) & 3) == rights) return pe.kingSafety[c];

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

// Safety of colour c's king, from c's side.
Score kingSafety(Context& x, int c) {
  const Board& b = x.b;
  const EvalScratch& s = x.s;
  const int a = c ^ 1;
  const Square ksq = b.kingSquare(c);
  Score safety = cachedShelter(x, c);

  const int theirQueens = b.count(a, QUEEN);
  if (s.zoneAttackers[c] + theirQueens >= 2) {
    const Bitboard weak = s.attacksAll[a] & ~s.attacksTwice[c] &
                          (~s.attacksAll[c] | s.attacksOf[c][QUEEN] | s.attacksOf[c][KING]);
    int kd = s.zoneAttackers[c] * s.zoneWeight[c] + KdAdjacentHit * s.zoneAdjacentHits[c] +
             KdWeakZoneSquare * popcountSparse(s.kingZone[c] & weak) - (theirQueens ? 0 : KdNoQueen) + KdBase -
             (9 * mgValue(safety)) / 8;

    const Bitboard safe = ~b.pieces[a] & (~s.attacksAll[c] | (weak & s.attacksTwice[a]));
    const Bitboard occ = b.occupied() & ~b.byColorType(c, QUEEN);
    const Bitboard rookLines = rookAttacks(ksq, occ);
    const Bitboard bishopLines = bishopAttacks(ksq, occ);
    Bitboard unsafe = 0;

    if ((rookLines | bishopLines) & s.attacksOf[a][QUEEN] & safe & ~s.attacksOf[c][QUEEN]) kd += KdQueenCheck;
    const Bitboard rookChecks = rookLines & s.attacksOf[a][ROOK];
    if (rookChecks & safe)
      kd += KdRookCheck;
    else
      unsafe |= rookChecks;
    const Bitboard bishopChecks = bishopLines & s.attacksOf[a][BISHOP];
    if (bishopChecks & safe)
      kd += KdBishopCheck;
    else
      unsafe |= bishopChecks;
    const Bitboard knightChecks = KnightAttacks[ksq] & s.attacksOf[a][KNIGHT];
    if (knightChecks & safe)
      kd += KdKnightCheck;
    else
      unsafe |= knightChecks;

    kd += KdPinnedOrUnsafe * popcountSparse(s.pinned[c] | (unsafe & s.mobilityArea[a]));
    if (kd > 0) {
      const int mobility = mgValue(s.mobilitySum);
      kd += a == WHITE ? mobility : -mobility;
      safety -= kingDangerScore(kd);
    }
  }

  const Bitboard flank = KingFlank[fileOf(ksq)];
  if (!(b.byType(PAWN) & flank)) safety -= PawnlessFlank;
  const Bitboard camp = c == WHITE ? ~0ull >> 24 : ~0ull << 24;  // own first five ranks
  const Bitboard hits = s.attacksAll[a] & flank & camp;
  const Bitboard doubleHits = hits & s.attacksTwice[a] & ~x.pe.pawnAttacks[c];
  safety -= FlankAttack * (popcount(hits) + popcount(doubleHits));
  return safety;
}

// Passed pawns of colour c, from c's side. The path penalty is included.
Score passedPawns(Context& x, int c) {
  const Board& b = x.b;
  const EvalScratch& s = x.s;
  const int a = c ^ 1;
  const int up = pawnPush(c);
  const Square ourKing = b.kingSquare(c), theirKing = b.kingSquare(a);
  const Bitboard occ = b.occupied();
  Score score = 0;

  for (Bitboard pp = x.pe.passedPawns[c]; pp;) {
    const Square sq = popLsb(pp);
    const int r = relativeRankOf(c, sq);
    const Square block = sq + up;
    const Bitboard path = ForwardFileMask[c][sq];
    Score bonus = PassedRank[r];

    score -= PassedPathAttacked * popcountSparse(path & (s.attacksAll[a] | b.pieces[a]));

    const int rr = PassedDanger[r];
    if (r >= 3) {
      int kingTerm = 5 * SquareDistanceCapped[theirKing][block] - 2 * SquareDistanceCapped[ourKing][block];
      if (r < 6) kingTerm -= SquareDistanceCapped[ourKing][block + up];
      bonus += rr * kingTerm;

      if (b.pieces[c] & squareBB(block)) {
        bonus += makeScore(rr + 2 * r, rr + 2 * r);
      } else if (!(b.pieces[a] & squareBB(block))) {
        const Bitboard behind = (b.byType(ROOK) | b.byType(QUEEN)) & ForwardFileMask[a][sq] & rookAttacks(sq, occ);
        const Bitboard unsafe = (behind & b.pieces[a]) ? path : path & (s.attacksAll[a] | b.pieces[a]);
        const Bitboard defended = (behind & b.pieces[c]) ? path : path & s.attacksAll[c];
        int k = !unsafe ? 20 : !(unsafe & squareBB(block)) ? 9 : 0;
        if (defended == path)
          k += 6;
        else if (defended & squareBB(block))
          k += 4;
        bonus += makeScore(k * rr, k * rr);
      }
    }

    if ((path & b.byType(PAWN)) || (b.byColorType(a, PAWN) & PassedPawnMask[c][block]))
      bonus = makeScore(mgValue(bonus) / 2, egValue(bonus) / 2);

    score += bonus + PassedFile[fileOf(sq)];
  }
  return score;
}

// Threats of attacker a against defender d = a ^ 1, from a's side.
Score threats(Context& x, int a) {
  const Board& b = x.b;
  const EvalScratch& s = x.s;
  const int d = a ^ 1;
  const Bitboard occ = b.occupied();
  const Bitboard nonPawn = b.pieces[d] & ~b.byType(PAWN);
  Score score = 0;

  if (nonPawn & s.attacksOf[a][PAWN]) {
    const Bitboard safePawns = b.byColorType(a, PAWN) & (~s.attacksAll[d] | s.attacksAll[a]);
    score += ThreatBySafePawn * popcountSparse(pawnAttacksOf(a, safePawns) & nonPawn);
  }

  const Bitboard strong = x.pe.pawnAttacks[d] | (s.attacksTwice[d] & ~s.attacksTwice[a]);
  const Bitboard defended = nonPawn & strong;
  const Bitboard weak = b.pieces[d] & ~strong & s.attacksAll[a];

  if (defended | weak) {
    for (Bitboard t = (defended | weak) & (s.attacksOf[a][KNIGHT] | s.attacksOf[a][BISHOP]); t;) {
      const Square sq = popLsb(t);
      const int type = typeOf(b.pieceOn(sq));
      score += ThreatByMinor[type];
      if (type != PAWN) score += ThreatByRank * relativeRankOf(d, sq);
    }
    for (Bitboard t = (b.byColorType(d, QUEEN) | weak) & s.attacksOf[a][ROOK]; t;) {
      const Square sq = popLsb(t);
      const int type = typeOf(b.pieceOn(sq));
      score += ThreatByRook[type];
      if (type != PAWN) score += ThreatByRank * relativeRankOf(d, sq);
    }
    score += Hanging * popcountSparse(weak & ~s.attacksAll[d]);
    if (const Bitboard kingTargets = weak & s.attacksOf[a][KING])
      score += ThreatByKing[moreThanOne(kingTargets)];
  }

  if (b.byColorType(a, ROOK) | b.byColorType(a, QUEEN))
    score += WeakUnopposedPawn * int((x.pe.weakUnopposed >> (4 * d)) & 15);

  const Bitboard seventh = rankBB(relativeRank(a, 6));
  const Bitboard third = rankBB(relativeRank(a, 2));
  Bitboard pushes = shiftUp(a, b.byColorType(a, PAWN) & ~seventh) & ~occ;
  pushes |= shiftUp(a, pushes & third) & ~occ;
  pushes &= ~x.pe.pawnAttacks[d] & (~s.attacksAll[d] | s.attacksAll[a]);
  score += ThreatByPawnPush * popcountSparse(pawnAttacksOf(a, pushes) & b.pieces[d] & ~s.attacksOf[a][PAWN]);

  if (b.count(d, QUEEN) == 1) {
    const Square q = b.list(makePiece(d, QUEEN))[0];
    const Bitboard area = s.mobilityArea[a] & ~strong;
    score += KnightOnQueen * popcountSparse(KnightAttacks[q] & s.attacksOf[a][KNIGHT] & area);
    const Bitboard sliders =
        (bishopAttacks(q, occ) & s.attacksOf[a][BISHOP]) | (rookAttacks(q, occ) & s.attacksOf[a][ROOK]);
    score += SliderOnQueen * popcountSparse(sliders & area & s.attacksTwice[a]);
  }

  score += ProtectedPiece *
           popcount(b.pieces[a] & ~b.byType(PAWN) & ~b.byType(KING) & s.attacksAll[a]);
  score += Overload * popcountSparse(nonPawn & s.attacksAll[a] & ~s.attacksTwice[a] & s.attacksAll[d] &
                               ~s.attacksTwice[d]);
  return score;
}

// Space of colour c, from c's side (middle game only).
Score space(Context& x, int c) {
  const Board& b = x.b;
  const int a = c ^ 1;
  const Bitboard ranks = c == WHITE ? rankBB(1) | rankBB(2) | rankBB(3) : rankBB(6) | rankBB(5) | rankBB(4);
  const Bitboard pawns = b.byColorType(c, PAWN);
  const Bitboard safe = CENTER_FILES & ranks & ~pawns & ~x.pe.pawnAttacks[a];
  Bitboard behind = pawns;
  behind |= c == WHITE ? behind >> 8 : behind << 8;
  behind |= c == WHITE ? behind >> 16 : behind << 16;
  const int bonus = popcount(safe) + popcount(behind & safe);
  const int weight = popcount(b.pieces[c]) - 2 * x.pe.openFiles;
  return makeScore(bonus * weight * weight / 16, 0);
}

int complexity(const Context& x) {
  const Board& b = x.b;
  const Square wk = b.kingSquare(WHITE), bk = b.kingSquare(BLACK);
  const int outflanking = std::abs(fileOf(wk) - fileOf(bk)) - std::abs(rankOf(wk) - rankOf(bk));
  const Bitboard pawns = b.byType(PAWN);
  const bool bothFlanks = (pawns & QUEEN_SIDE) && (pawns & KING_SIDE);
  const bool pawnEnding = x.st.nonPawnMaterial[WHITE] == 0 && x.st.nonPawnMaterial[BLACK] == 0;
  return OutflankingWeight * outflanking + PawnCountWeight * popcount(pawns) +
         AsymmetryWeight * x.pe.passedAndAsymmetry + BothFlanksWeight * bothFlanks +
         PawnEndingWeight * pawnEnding - ComplexityBase;
}

int scaleFactor(const Board& b, const MaterialEntry& me, int eg) {
  const int strong = eg > 0 ? WHITE : BLACK;
  int sf = me.scaleFactor[strong];
  if (const int code = me.scaleFunction[strong]) {
    const int r = ScaleFunctions[code >> 1](b, code & 1);
    if (r != SCALE_NONE) sf = r;
  }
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
Value evaluateImpl(Board& b, EvalTrace* trace) {
  const PlyState& st = *b.st;

  // 1-4. Material: incremental piece-square sum, contempt, imbalance.
  PawnEntry& pe = b.pawnTable[st.pawnKey & (PAWN_TABLE_ENTRIES - 1)];
  Score total = st.psqScore + contemptScore.load(std::memory_order_relaxed);
  MaterialEntry& me = probeMaterial(b, st);
  total += makeScore(me.imbalance, me.imbalance);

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

  EvalScratch scratch;  // every field is set by setUpScratch
  Context x{b, st, pe, scratch};
  setUpScratch(x);

  // 8. Pieces and mobility; builds the attack maps the later terms read.
  Score pieces = evaluatePieces<WHITE, KNIGHT>(x) - evaluatePieces<BLACK, KNIGHT>(x);
  pieces += evaluatePieces<WHITE, BISHOP>(x) - evaluatePieces<BLACK, BISHOP>(x);
  pieces += evaluatePieces<WHITE, ROOK>(x) - evaluatePieces<BLACK, ROOK>(x);
  pieces += evaluatePieces<WHITE, QUEEN>(x) - evaluatePieces<BLACK, QUEEN>(x);
  total += pieces;

  // 9. King safety, Black's king first.
  const Score blackKing = kingSafety(x, BLACK);
  const Score whiteKing = kingSafety(x, WHITE);
  total += whiteKing - blackKing;

  // 10. Passed pawns.
  const Score passed = passedPawns(x, WHITE) - passedPawns(x, BLACK);
  total += passed;

  // 11. Threats, Black's first.
  const Score threatScore = threats(x, WHITE) - threats(x, BLACK);
  total += threatScore;

  // 12. Space, only while there is enough material for it to matter.
  Score spaceScore = 0;
  if (st.nonPawnMaterial[WHITE] + st.nonPawnMaterial[BLACK] >= SpaceThreshold)
    spaceScore = space(x, WHITE) - space(x, BLACK);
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
  contemptScore.store(0, std::memory_order_relaxed);
  initPawns();
  initEndgames();
}

Value evaluate(Board& b) { return evaluateImpl<false>(b, nullptr); }

Value evaluateTraced(Board& b, EvalTrace& trace) {
  trace = EvalTrace{};
  return evaluateImpl<true>(b, &trace);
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
