// Probing: table lookups turned into answers for real positions. A stored
// value is trusted only where no capture is better (the tables leave such
// positions free), so captures are resolved by a small search first.
#include <algorithm>
#include <climits>

#include "board/bitboard.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "tablebase/tablebase.h"
#include "tablebase/tb_internal.h"

namespace tarq {

Value TbRootScore = 0;

namespace tb {

namespace {

// Indexed by WDL + 2.
constexpr int WDL_TO_DTZ[5] = {-1, -101, 0, 101, 1};
constexpr Value WDL_TO_VALUE[5] = {-31871, -2, 0, 2, 31871};
constexpr int WDL_TO_MAP[5] = {1, 3, 0, 2, 0};
constexpr uint8_t DTZ_VALUE_FLAGS[5] = {8, 0, 0, 0, 4};

ScoredMove* scratchMoves() {
  static thread_local ScoredMove buffer[TB_MOVE_ROOM];
  return buffer;
}

bool isCaptureOrPromotion(const Board& b, Move m) {
  int t = moveType(m);
  if (t == MT_CASTLING) return false;
  return t != MT_NORMAL || b.pieceOn(moveTo(m)) != NO_PIECE;
}

// A promotion onto an empty square. The tables store such moves' results
// themselves (only captures are left to the prober), so when the promoted
// material has no usable table the move can be left out instead of failing
// the whole probe: the stored value already accounts for it.
bool isQuietPromotion(const Board& b, Move m) { return isPromotion(m) && b.pieceOn(moveTo(m)) == NO_PIECE; }

void makeMove(Board& b, Move m) {
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
}

// Colour mirror, square mirror and stored side of the position relative to
// its table.
struct Orientation {
  int cm, sm, bs;
};

Orientation orient(const Board& b, const TbEntry& e, uint64_t key) {
  const bool blackToMove = b.sideToMove == BLACK;
  if (e.symmetric) return {blackToMove ? 8 : 0, blackToMove ? 56 : 0, 0};
  if (key == e.key) return {0, 0, blackToMove ? 1 : 0};
  return {8, 56, blackToMove ? 0 : 1};
}

// Writes the squares of the pieces named by order[from..n-1] to pos[from..],
// lowest square first per group. False if the board does not have exactly
// the table's material (a key collision).
bool fillPieces(const Board& b, const uint8_t* order, int from, int n, int cm, int sm, int* pos) {
  int i = from;
  while (i < n) {
    const int c = order[i];
    Bitboard bb = b.byColorType((c ^ cm) >> 3, (c & 7) + 1);
    if (!bb) return false;
    while (bb) {
      if (i >= n) return false;
      pos[i++] = popLsb(bb) ^ sm;
    }
  }
  return true;
}

int fillLeadingPawns(const Board& b, int leadCode, int cm, int sm, int limit, int* pos) {
  Bitboard bb = b.byColorType((leadCode ^ cm) >> 3, PAWN);
  int i = 0;
  while (bb && i < limit) pos[i++] = popLsb(bb) ^ sm;
  return bb ? -1 : i;
}

uint64_t kvkKey() { return ZobristPsq[makePiece(WHITE, KING)][0] ^ ZobristPsq[makePiece(BLACK, KING)][0]; }

int probeWdlTable(Board& b, int& success) {
  const uint64_t key = b.st->materialKey;
  if (key == kvkKey()) return 0;
  HashSlot* slot = findSlot(key);
  if (!slot) {
    success = 0;
    return 0;
  }
  TbEntry& e = *slot->entry;
  if (!ensureWdlLoaded(e, *slot)) {
    success = 0;
    return 0;
  }
  const Orientation o = orient(b, e, key);
  if (o.bs == 1 && !e.split) {
    success = 0;
    return 0;
  }
  int pos[MAX_TB_PIECES];
  const SideData* sd;
  uint64_t idx;
  if (!e.hasPawns) {
    sd = &e.sides[0][o.bs];
    if (!fillPieces(b, sd->pieceOrder, 0, e.numPieces, o.cm, 0, pos)) {
      success = 0;
      return 0;
    }
    idx = encodePiece(e, *sd, pos);
  } else {
    int lead = fillLeadingPawns(b, e.sides[0][0].pieceOrder[0], o.cm, o.sm, e.pawns[0], pos);
    if (lead != e.pawns[0]) {
      success = 0;
      return 0;
    }
    sd = &e.sides[pawnFile(e, pos)][o.bs];
    if (!fillPieces(b, sd->pieceOrder, lead, e.numPieces, o.cm, o.sm, pos)) {
      success = 0;
      return 0;
    }
    idx = encodePawn(e, *sd, pos);
  }
  const int v = decompressPairs(sd->pairs, idx);
  if (v < 0 || v > 4) {
    reportCorruptAtProbe(e);
    success = 0;
    return 0;
  }
  return v - 2;
}

// The front slot of the DTZ cache for the position's material, loading the
// table on a miss. Null when there is no usable DTZ table.
DtzEntry* dtzForKey(uint64_t key) {
  if (DtzCache[0].key1 != key && DtzCache[0].key2 != key) {
    int i = 1;
    while (i < DTZ_CACHE_SLOTS && DtzCache[i].key1 != key) ++i;
    if (i < DTZ_CACHE_SLOTS) {
      DtzSlot hit = DtzCache[i];
      for (; i > 0; --i) DtzCache[i] = DtzCache[i - 1];
      DtzCache[0] = hit;
    } else {
      HashSlot* slot = findSlot(key);
      if (!slot) return nullptr;
      const TbEntry& e = *slot->entry;
      freeDtz(DtzCache[DTZ_CACHE_SLOTS - 1].entry);
      for (i = DTZ_CACHE_SLOTS - 1; i > 0; --i) DtzCache[i] = DtzCache[i - 1];
      DtzCache[0] = DtzSlot{e.key, e.key2, loadDtz(e)};
    }
  }
  return DtzCache[0].entry;
}

int probeDtzTable(Board& b, int wdl, int& success) {
  const uint64_t key = b.st->materialKey;
  DtzEntry* d = dtzForKey(key);
  if (!d) {
    success = 0;
    return 0;
  }
  const TbEntry& e = *d->wdl;
  const Orientation o = orient(b, e, key);
  int pos[MAX_TB_PIECES];
  int section = 0;
  if (!e.hasPawns) {
    if ((d->flags[0] & 1) != o.bs && !e.symmetric) {
      success = -1;
      return 0;
    }
    if (!fillPieces(b, d->sections[0].pieceOrder, 0, e.numPieces, o.cm, 0, pos)) {
      success = 0;
      return 0;
    }
  } else {
    int lead = fillLeadingPawns(b, d->sections[0].pieceOrder[0], o.cm, o.sm, e.pawns[0], pos);
    if (lead != e.pawns[0]) {
      success = 0;
      return 0;
    }
    section = pawnFile(e, pos);
    if ((d->flags[section] & 1) != o.bs) {
      success = -1;
      return 0;
    }
    if (!fillPieces(b, d->sections[section].pieceOrder, lead, e.numPieces, o.cm, o.sm, pos)) {
      success = 0;
      return 0;
    }
  }
  const SideData& sd = d->sections[section];
  const uint64_t idx = e.hasPawns ? encodePawn(e, sd, pos) : encodePiece(e, sd, pos);
  int res = decompressPairs(sd.pairs, idx);
  const uint8_t flags = d->flags[section];
  if (res >= 0 && (flags & 2)) {
    const uint8_t* fileStart = static_cast<const uint8_t*>(d->file.view);
    const size_t at = size_t(d->map - fileStart) + d->mapIdx[section][WDL_TO_MAP[wdl + 2]] + size_t(res);
    res = at < d->file.size ? fileStart[at] : -1;
  }
  if (res < 0) {
    // The table contradicts itself: forget it so that it is not met again.
    printCorrupted();
    freeDtz(d);
    DtzCache[0].entry = nullptr;
    success = 0;
    return 0;
  }
  if (!(flags & DTZ_VALUE_FLAGS[wdl + 2]) || (wdl & 1)) res *= 2;
  success = 1;
  return res;
}

int probeAb(Board& b, int alpha, int beta, int& success, ScoredMove* moves) {
  ScoredMove* end = generateLegal(b, moves);
  for (ScoredMove* m = moves; m < end; ++m) {
    if (!isCaptureOrPromotion(b, m->move)) continue;
    makeMove(b, m->move);
    int v = -probeAb(b, -beta, -alpha, success, end);
    undoMove(b, m->move);
    if (success == 0) {
      if (!isQuietPromotion(b, m->move)) return 0;
      success = 1;
      continue;
    }
    if (v > alpha) {
      if (v >= beta) return v;
      alpha = v;
    }
  }
  int v = probeWdlTable(b, success);
  return std::max(alpha, v);
}

}  // namespace

}  // namespace tb

using namespace tb;

int probeWdl(Board& b, int& success, ScoredMove* moves) {
  if (!moves) moves = scratchMoves();
  success = 1;
  ScoredMove* end = generateLegal(b, moves);
  int bestCap = -3, bestEp = -3, epCount = 0;
  for (ScoredMove* m = moves; m < end; ++m) {
    const Move mv = m->move;
    const bool ep = moveType(mv) == MT_EN_PASSANT;
    epCount += ep;
    if (!isCaptureOrPromotion(b, mv)) continue;
    makeMove(b, mv);
    int v = -probeAb(b, -2, -bestCap, success, end);
    undoMove(b, mv);
    if (success == 0) {
      if (!isQuietPromotion(b, mv)) return 0;
      success = 1;
      continue;
    }
    if (v > bestCap) {
      if (v == 2) {
        success = 2;
        return 2;
      }
      if (ep)
        bestEp = std::max(bestEp, v);
      else
        bestCap = v;
    }
  }
  int v = probeWdlTable(b, success);
  if (success == 0) return 0;
  if (bestEp > bestCap) {
    if (bestEp > v) {
      success = 2;
      return bestEp;
    }
    bestCap = bestEp;
  }
  if (bestCap >= v) {
    success = bestCap > 0 ? 2 : 1;
    return bestCap;
  }
  // Without its en-passant captures the position would be stalemate, so the
  // table's draw does not apply.
  if (bestEp > -3 && v == 0 && epCount == end - moves) {
    success = 2;
    return bestEp;
  }
  return v;
}

int probeDtz(Board& b, int& success, ScoredMove* moves) {
  if (!moves) moves = scratchMoves();
  const int wdl = probeWdl(b, success, moves);
  if (success == 0 || wdl == 0) return 0;
  const int base = WDL_TO_DTZ[wdl + 2];
  if (success == 2) return base;

  ScoredMove* end = generateLegal(b, moves);
  if (wdl > 0) {
    // A winning pawn move zeroes the counter at once.
    for (ScoredMove* m = moves; m < end; ++m) {
      const Move mv = m->move;
      if (isCaptureOrPromotion(b, mv) || typeOf(b.pieceOn(moveFrom(mv))) != PAWN) continue;
      makeMove(b, mv);
      int w = -probeWdl(b, success, end);
      undoMove(b, mv);
      if (success == 0) return 0;
      if (w == wdl) return base;
    }
  }
  const int dtz = probeDtzTable(b, wdl, success);
  if (success == 0) return 0;
  if (success > 0) return wdl > 0 ? base + dtz : base - dtz;

  // The table holds the other side to move: one ply of search over the
  // moves that do not zero the counter.
  success = 1;
  int best = wdl > 0 ? INT_MAX : base;
  for (ScoredMove* m = moves; m < end; ++m) {
    const Move mv = m->move;
    if (isCaptureOrPromotion(b, mv) || typeOf(b.pieceOn(moveFrom(mv))) == PAWN) continue;
    makeMove(b, mv);
    int w = -probeDtz(b, success, end);
    undoMove(b, mv);
    if (success == 0) return 0;
    if (wdl > 0) {
      if (w > 0 && w + 1 < best) best = w + 1;
    } else if (w - 1 < best) {
      best = w - 1;
    }
  }
  if (best == INT_MAX) {  // no move keeps the win: the tables disagree
    success = 0;
    return 0;
  }
  return best;
}

namespace {

// Has the position (or one on the path to it since the last zeroing or null
// move) occurred before? Then the opponent could claim a repetition and the
// full 50-move window is not safe.
bool hasRepeated(const Board& b) {
  const PlyState* s = b.st;
  for (;;) {
    const int e = std::min<int>(s->rule50, s->pliesFromNull);
    if (e < 4) return false;
    const ptrdiff_t available = s - b.stateBegin;
    for (int k = 4; k <= e && k <= available; k += 2)
      if ((s - k)->key == s->key) return true;
    if (available == 0) return false;
    --s;
  }
}

// Keeps the entries for which keep(score) holds, in order.
template <class Keep>
void compact(TbRootEntry* list, int& count, Keep keep) {
  int w = 0;
  for (int r = 0; r < count; ++r)
    if (keep(list[r].score)) list[w++] = list[r];
  count = w;
}

}  // namespace

bool rootProbe(Board& b, TbRootEntry* list, int& count, ScoredMove* moves) {
  if (!moves) moves = scratchMoves();
  reserveStates(b, TB_STATE_ROOM);
  int success;
  const int dtz = probeDtz(b, success, moves);
  if (success == 0) return false;

  for (int i = 0; i < count; ++i) {
    const Move m = list[i].move;
    makeMove(b, m);
    int v = 0;
    if (b.inCheck() && dtz > 0 && generateLegal(b, moves) == moves) {
      v = 1;  // mate
    } else if (b.st->rule50 != 0) {
      v = -probeDtz(b, success, moves);
      v = v > 0 ? v + 1 : v < 0 ? v - 1 : 0;
    } else {
      v = WDL_TO_DTZ[-probeWdl(b, success, moves) + 2];
    }
    undoMove(b, m);
    if (success == 0) return false;
    list[i].score = v;
  }

  const int cnt50 = b.st->rule50;
  int wdl = 0;
  if (dtz > 0) wdl = cnt50 + dtz <= 100 ? 2 : 1;
  if (dtz < 0) wdl = cnt50 - dtz <= 100 ? -2 : -1;
  TbRootScore = WDL_TO_VALUE[wdl + 2];
  if (wdl == 1 && dtz <= 100) TbRootScore = ((200 - dtz - cnt50) * PAWN_VALUE_EG) / 200;
  if (wdl == -1 && dtz >= -100) TbRootScore = -(((200 + dtz - cnt50) * PAWN_VALUE_EG) / 200);

  if (dtz > 0) {
    int best = 0xFFFF;
    for (int i = 0; i < count; ++i)
      if (list[i].score > 0 && list[i].score < best) best = list[i].score;
    int max = best;
    // Within the 50-move window any winning move is fine, which leaves the
    // search room to find the quickest mate; not if a repetition is near.
    if (cnt50 + best <= 99 && !hasRepeated(b)) max = 99 - cnt50;
    compact(list, count, [max](int s) { return s > 0 && s <= max; });
  } else if (dtz < 0) {
    int best = 0;
    for (int i = 0; i < count; ++i) best = std::min(best, list[i].score);
    if (cnt50 - 2 * best >= 100) compact(list, count, [best](int s) { return s == best; });
  } else {
    compact(list, count, [](int s) { return s == 0; });
  }
  return true;
}

bool rootProbeWdl(Board& b, TbRootEntry* list, int& count, ScoredMove* moves) {
  if (!moves) moves = scratchMoves();
  reserveStates(b, TB_STATE_ROOM);
  int success;
  const int wdl = probeWdl(b, success, moves);
  if (success == 0) return false;
  TbRootScore = WDL_TO_VALUE[wdl + 2];

  int best = -2;
  for (int i = 0; i < count; ++i) {
    const Move m = list[i].move;
    makeMove(b, m);
    int v = -probeWdl(b, success, moves);
    undoMove(b, m);
    if (success == 0) return false;
    list[i].score = v;
    best = std::max(best, v);
  }
  compact(list, count, [best](int s) { return s == best; });
  return true;
}

}  // namespace tarq
