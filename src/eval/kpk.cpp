// KPK bitbase: win/draw of king and pawn against king, built at start-up by
// repeated passes over the positions of each pawn square until no entry
// changes.

#include "board/bitboard.h"
#include "eval/endgame.h"
#include "platform/platform.h"
#include "platform/require.h"

namespace tarq {

uint64_t KpkBitbase[48 * 64];

namespace {

enum : uint8_t { UNKNOWN = 0, DRAW = 1, WIN = 2 };

// [side to move][pawn][white king][black king]; White has the pawn.
inline int entryIndex(int stm, Square pawn, Square wk, Square bk) {
  return ((stm * 64 + pawn) * 64 + wk) * 64 + bk;
}

uint8_t classify(const uint8_t* db, int stm, Square pawn, Square wk, Square bk) {
  const int pr = rankOf(pawn);
  if (pr == 0 || pr == 7 || pawn == wk || pawn == bk || wk == bk) return DRAW;
  if ((PawnAttacks[WHITE][pawn] & squareBB(bk)) &&
      (stm == WHITE || !(KingAttacks[wk] & squareBB(pawn))))
    return DRAW;

  if (stm == BLACK) {
    Bitboard moves = KingAttacks[bk] & ~KingAttacks[wk] & ~PawnAttacks[WHITE][pawn];
    if (!moves) return DRAW;
    bool allWin = true;
    while (moves) {
      const uint8_t r = db[entryIndex(WHITE, pawn, wk, popLsb(moves))];
      if (r == DRAW) return DRAW;
      if (r != WIN) allWin = false;
    }
    return allWin ? WIN : UNKNOWN;
  }

  bool unknown = false;
  Bitboard moves = KingAttacks[wk] & ~KingAttacks[bk] & ~squareBB(pawn);
  while (moves) {
    const uint8_t r = db[entryIndex(BLACK, pawn, popLsb(moves), bk)];
    if (r == WIN) return WIN;
    if (r == UNKNOWN) unknown = true;
  }
  const Square push = pawn + 8;
  if (push != wk && push != bk) {
    if (rankOf(push) == 7) {
      if (!(KingAttacks[bk] & squareBB(push)) || (KingAttacks[wk] & squareBB(push))) return WIN;
    } else {
      const uint8_t r = db[entryIndex(BLACK, push, wk, bk)];
      if (r == WIN) return WIN;
      if (r == UNKNOWN) unknown = true;
      const Square twice = push + 8;
      if (pr == 1 && twice != wk && twice != bk) {
        const uint8_t r2 = db[entryIndex(BLACK, twice, wk, bk)];
        if (r2 == WIN) return WIN;
        if (r2 == UNKNOWN) unknown = true;
      }
    }
  }
  return unknown ? UNKNOWN : DRAW;
}

}  // namespace

void initKpkBitbase() {
  constexpr size_t ENTRIES = 2 * 64 * 64 * 64;
  uint8_t* db = static_cast<uint8_t*>(allocate(ENTRIES));

  // A position reads the positions of its own pawn square (king moves) and
  // of the squares ahead (pushes), never those behind: from the seventh rank
  // down, each pawn square is settled by its own passes, which start from
  // final values ahead and are a small part of the whole table. The rules
  // are the same seen in a mirror, so only the pawns on files a-d are
  // solved: a pawn file and the squares it reads stay on their side.
  for (Square pawn = 55; pawn >= 8; --pawn) {
    if (fileOf(pawn) > 3) continue;
    long previousUnknown = -1;
    for (;;) {
      long unknownCount = 0;
      for (int stm = WHITE; stm <= BLACK; ++stm)
        for (Square wk = 0; wk < 64; ++wk)
          for (Square bk = 0; bk < 64; ++bk) {
            uint8_t& e = db[entryIndex(stm, pawn, wk, bk)];
            if (e != UNKNOWN) continue;
            e = classify(db, stm, pawn, wk, bk);
            if (e == UNKNOWN) ++unknownCount;
          }
      if (unknownCount == 0 || unknownCount == previousUnknown) break;
      previousUnknown = unknownCount;
    }
  }
  // The bitbase keeps the black king on files a-d; a pawn on files e-h is
  // read from its mirror image. Whatever is still undecided cannot be
  // forced: a draw, and draws have no bit.
  for (Square pawn = 8; pawn < 56; ++pawn) {
    const int m = fileOf(pawn) > 3 ? 7 : 0;
    for (Square wk = 0; wk < 64; ++wk) {
      uint64_t word = 0;
      for (int stm = WHITE; stm <= BLACK; ++stm)
        for (Square bk = 0; bk < 64; ++bk)
          if (fileOf(bk) <= 3 && db[entryIndex(stm, pawn ^ m, wk ^ m, bk ^ m)] == WIN)
            word |= uint64_t(1) << (rankOf(bk) * 8 + fileOf(bk) + (stm == WHITE ? 4 : 0));
      KpkBitbase[(pawn - 8) * 64 + wk] = word;
    }
  }
  release(db);
}

bool kpkProbe(Square whiteKing, Square pawn, Square blackKing, int sideToMove) {
  TARQ_REQUIRE(pawn >= 8 && pawn < 56);
  if (fileOf(blackKing) >= 4) {
    whiteKing ^= 7;
    pawn ^= 7;
    blackKing ^= 7;
  }
  const uint64_t word = KpkBitbase[(pawn - 8) * 64 + whiteKing];
  return (word >> (rankOf(blackKing) * 8 + fileOf(blackKing) + (sideToMove == WHITE ? 4 : 0))) & 1;
}

}  // namespace tarq
