/*
 * Builds the lookup tables once during static initialisation and gives the tests their way of
 * setting up, playing on and checking a board. Move text goes through parseMove into play, which
 * prepares the current record and then calls doMove; the list converters turn a generator's begin
 * and end pointers into vectors. inconsistency copies the position to a scratch board, recomputes
 * its state there, compares the two records field by field, and then checks the piece lists of the
 * board it was given.
 */
#include "board_test_util.h"

#include <cstdlib>
#include <sstream>

#include "board/bitboard.h"

namespace tarq::test {

namespace {
// The tables are process-wide and read-only once built; every test may rely
// on them from the first line.
const bool tablesReady = (initBitboards(), initGeometry(), initZobrist(), true);
}  // namespace

void setUp(Board& b, const std::string& fen, bool chess960) {
  ASSERT_TRUE(tablesReady);
  // A fatal assertion leaves just this function, so a test that calls setUp carries on after a
  // rejected FEN.
  ASSERT_TRUE(setPosition(b, fen.c_str(), chess960)) << fen;
}

Move legalMove(Board& b, const std::string& t) {
  Move m = parseMove(b, t.c_str());
  // Not fatal, since gtest's fatal assertions need a void function; on failure the caller receives
  // MOVE_NONE.
  EXPECT_NE(m, MOVE_NONE) << t;
  return m;
}

void play(Board& b, Move m) {
  // doMove steps on to the next record, so room for it must exist first.
  reserveStates(b, 1);
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
}

void play(Board& b, const std::string& t) { play(b, legalMove(b, t)); }

std::vector<Move> moves(const ScoredMove* begin, const ScoredMove* end) {
  std::vector<Move> v;
  for (const ScoredMove* m = begin; m != end; ++m) v.push_back(m->move);
  return v;
}

std::string text(const Board& b, Move m) {
  char buf[8];
  int n = moveToText(b, m, buf);
  return std::string(buf, size_t(n));
}

std::vector<std::string> texts(const Board& b, const ScoredMove* begin, const ScoredMove* end) {
  std::vector<std::string> v;
  for (const ScoredMove* m = begin; m != end; ++m) v.push_back(text(b, m->move));
  return v;
}

std::string inconsistency(const Board& b) {
  static thread_local Board fresh;
  copyPosition(b, fresh);
  refreshState(fresh);
  const PlyState& s = *b.st;
  const PlyState& f = *fresh.st;
  std::ostringstream out;
  if (s.key != f.key) out << "key ";
  if (s.pawnKey != f.pawnKey) out << "pawnKey ";
  if (s.materialKey != f.materialKey) out << "materialKey ";
  if (s.psqScore != f.psqScore) out << "psqScore ";
  if (s.nonPawnMaterial[0] != f.nonPawnMaterial[0] || s.nonPawnMaterial[1] != f.nonPawnMaterial[1])
    out << "nonPawnMaterial ";
  if (s.checkers != f.checkers) out << "checkers ";
  if (s.pinned != f.pinned) out << "pinned ";
  if (s.discoveredCheckCandidates != f.discoveredCheckCandidates) out << "discoveredCheckCandidates ";
  if (s.enemyKingSquare != f.enemyKingSquare) out << "enemyKingSquare ";
  for (int t = PAWN; t <= KING; ++t)
    if (s.checkSquares[t] != f.checkSquares[t]) out << "checkSquares[" << t << "] ";
  for (int c = 0; c < 2; ++c)
    if (s.blockersForKing[c] != f.blockersForKing[c] || s.pinners[c] != f.pinners[c]) out << "blockers/pinners ";
  if (!validatePosition(fresh)) out << "validatePosition ";
  // Piece lists: every entry names a square holding that piece, the index
  // points back, counts agree with the bitboards, free slots hold 64.
  for (Piece p = 0; p < 16; ++p) {
    if (typeOf(p) < PAWN) {
      if (b.pieceListEnd[p] != 0) out << "pieceListEnd[" << p << "] ";
      continue;
    }
    int n = b.count(p);
    if (n < 0 || n != popcount(b.byColorType(colorOf(p), typeOf(p)))) {
      out << "count[" << p << "] ";
      continue;
    }
    for (int i = 0; i < 16; ++i) {
      // Each piece code owns 16 consecutive slots, so code 3 has slots 48 to 63.
      int slot = 16 * p + i;
      Square sq = b.pieceList[slot];
      // Slots from n on must be free; for the others the test sq >= 64 comes first, so that
      // SQ_NONE is not used as an index.
      if (i >= n) {
        if (sq != SQ_NONE) out << "slot " << slot << " not free ";
      } else if (sq >= 64 || b.board[sq] != p || b.pieceListIndex[sq] != slot) {
        out << "slot " << slot << " ";
      }
    }
  }
  return out.str();
}

// Unset, empty or starting with 0 means false, so the value 1 turns it on.
bool sanitized() {
  const char* v = std::getenv("TARQ_SANITIZED");
  return v && *v && *v != '0';
}

}  // namespace tarq::test
