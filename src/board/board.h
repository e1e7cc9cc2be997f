// The board: one position with its stack of per-ply states.
//
// Stores the pieces three ways (bitboards by colour and type, a piece code per
// square, piece lists), the side to move, the castling data of the current
// rights and a pointer into an array of PlyState records, one per ply made
// since set-up. Everything doMove cannot undo cheaply lives in the PlyState.
//
// Thread safety: a Board belongs to one thread. The global tables it reads
// (attacks, Zobrist keys, PsqTable) are read-only after start-up.
//
// Ownership: a Board owns its state array (allocated on first use, grown only
// by reserveStates / copyPosition / copyToWorker). Boards are not copyable;
// use copyPosition or copyToWorker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/bitboard.h"
#include "board/types.h"

namespace tarq {

struct MaterialEntry;      // eval: per-thread material hash table
struct PawnEntry;          // eval: per-thread pawn hash table
struct AccumulatorStack;   // nnue: per-thread first-layer values, one per record

// The contempt of a board that belongs to no search: none.
inline constinit const std::atomic<int32_t> NoContempt{0};

struct PlyState {
  // ---- position fields (kept by doMove / refreshState) ----
  uint64_t key;
  uint64_t pawnKey;
  uint64_t materialKey;
  Score psqScore;                // sum of PsqTable scores
  uint16_t nonPawnMaterial[2];   // white, black; must directly follow psqScore
  // Wide enough for any clock a FEN may carry (setPosition limits it), so
  // that it never wraps back below the fifty-move mark.
  uint32_t rule50;
  uint8_t epSquare;              // 64 if none
  uint8_t castlingRights;        // 4 bits, bit = 1 << CastlingRight
  uint8_t capturedPiece;         // captured by the move that led here
  uint8_t enemyKingSquare;       // king of the side not to move
  // The move that led here from the record below and the piece it moved, so
  // that an evaluation kept per record can follow the position from there.
  // MOVE_NONE when the record below is not this position's parent (set-up,
  // the oldest record of a copy); NULL_MOVE after a pass.
  Move move;
  uint8_t movedPiece;
  // Owned by the network evaluation (nnue/accumulator.h): set when its
  // record of this ply holds this position. Cleared whenever the record is
  // written anew (doMove, doNullMove, set-up, copies).
  uint8_t accumulatorReady;
  uint16_t pliesFromNull;  // placed here, in padding, so the record keeps its size
  Bitboard checkers;
  Bitboard discoveredCheckCandidates;
  Bitboard pinned;
  Bitboard checkSquares[8];      // indexed by PieceType; [KING] is empty
  Bitboard blockersForKing[2];
  Bitboard pinners[2];

  // Set by whoever makes the next move, before doMove: whether it gives
  // check (doMove then finds the checkers from the cached check squares).
  uint8_t givesCheck;
  // Set by doMoveDeferChecks, cleared by updateCheckInfo: the fields
  // updateCheckInfo computes (enemyKingSquare, and discoveredCheckCandidates
  // through pinners) still belong to an earlier position.
  uint8_t checkInfoDeferred;
};

struct Board {
  // 1. castling data, per CastlingRight
  uint8_t castlingRookSquare[4];
  uint8_t castlingRookTarget[4];
  Bitboard castlingPathMask[4];
  uint8_t castlingKingPath[4][8];  // count, then up to 7 squares
  Bitboard castlingKnightGuard[4];
  Bitboard castlingKingGuard[4];
  Move castlingMove[4];
  uint8_t castlingRightsMask[64];
  // 2..9 position
  Bitboard pieces[8];            // [0] white, [1] black, [2..7] by type
  uint8_t board[64];             // Piece per square
  uint8_t pieceListIndex[64];
  uint8_t pieceListEnd[16];
  uint8_t pieceList[256];        // 16 slots per piece code, 64 = empty
  int32_t sideToMove;
  int32_t gamePly;
  int32_t chess960;
  // 10. state stack
  PlyState* st = nullptr;        // current record
  PlyState* stateBegin = nullptr;
  PlyState* stateEnd = nullptr;
  // 11. per-thread tables (owned elsewhere, by the worker)
  MaterialEntry* materialTable = nullptr;
  PawnEntry* pawnTable = nullptr;
  // The contempt word of the search this board belongs to (a packed Score
  // from White's point of view, shared by its workers); never null, so the
  // evaluation reads it without a test.
  const std::atomic<int32_t>* contempt = &NoContempt;
  AccumulatorStack* accumulators = nullptr;  // may stay null: evaluated without a cache
  uint64_t nodes = 0;            // incremented by doMove

  Board() = default;
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // ---- convenience accessors ----
  Piece pieceOn(Square s) const { return board[s]; }
  Bitboard occupied() const { return pieces[WHITE] | pieces[BLACK]; }
  Bitboard byColor(int c) const { return pieces[c]; }
  Bitboard byType(int t) const { return pieces[t]; }
  Bitboard byColorType(int c, int t) const { return pieces[c] & pieces[t]; }
  int count(Piece p) const { return pieceListEnd[p] - 16 * p; }
  int count(int c, int t) const { return count(makePiece(c, t)); }
  const uint8_t* list(Piece p) const { return &pieceList[16 * p]; }
  Square kingSquare(int c) const { return pieceList[16 * makePiece(c, KING)]; }
  bool inCheck() const { return st->checkers != 0; }
};

// Zobrist tables (filled by initZobrist).
extern uint64_t ZobristPsq[16][64];
extern uint64_t ZobristEnPassant[8];
extern uint64_t ZobristCastling[16];
extern uint64_t ZobristSide;
extern uint64_t PawnKeyBase;

// PsqTable[piece][square]: packed score (piece value + square bonus) and the
// non-pawn-material pair (white's in the low 16 bits, black's in the high).
struct PsqEntry {
  Score score;
  uint32_t npm;
};
extern PsqEntry PsqTable[16][64];

// Start-up: Zobrist keys (xorshift64* sequence) and the piece-square table.
void initZobrist();

// FEN. On failure the board content is unusable; callers parse into a scratch
// board. chess960 selects castling notation in move text. The text ends at
// a NUL or a line break; text after the fullmove number is ignored. The
// fields after the side to move may be missing from the end on (castling and
// en passant read as "-", the clocks as 0 and 1); a clock is digits with an
// optional sign, ended by a blank or the text end ("1x" is refused); a
// negative halfmove clock reads as 0, one above RULE50_LIMIT as that limit, a
// move number below 1 as 1. K/Q (k/q) take the outermost rook
// on the king's h-side/a-side, a file letter the rook on that file; a letter
// that finds no rook is dropped. Refused: a digit 0 in the placement, a side
// to move other than "w" or "b", a castling character other than K, Q, A-H
// and their lower case, a castling letter with the king off its back rank
// (off e1/e8 unless chess960), an en-passant square off ranks 3 and 6. An
// en-passant square there that no pawn can use is dropped silently.
bool setPosition(Board& b, const char* fen, bool chess960);
bool validatePosition(Board& b);
// The position as FEN text (no terminator), in the form setPosition reads
// back to the same position and key: castling as K/Q/k/q where that letter
// finds the right's rook, else as the rook's file (Chess960 with two rooks
// on one side). Needs at most MAX_FEN_LENGTH bytes.
constexpr int MAX_FEN_LENGTH = 100;
// The largest halfmove clock a FEN sets: a billion moves more still fit.
constexpr uint32_t RULE50_LIMIT = 0x7FFFFFFF;
char* appendFen(const Board& b, char* end);
// `letter` lower case. True also when no rook matches (nothing is granted);
// false for a character that is no castling letter or a king that cannot
// castle from its square.
bool addCastlingRight(Board& b, int letter, int color);
void rebuildPieceLists(Board& b);
void refreshState(Board& b);
void updateCheckInfo(Board& b);
// The check information of a record doMoveDeferChecks left without it.
inline void completeCheckInfo(Board& b) {
  if (b.st->checkInfoDeferred) updateCheckInfo(b);
}

// Inline: the exchange test starts from it, and shares its loads.
inline Bitboard attackersTo(const Board& b, Square s, Bitboard occupancy) {
  return (KingAttacks[s] & b.pieces[KING]) | (KnightAttacks[s] & b.pieces[KNIGHT]) |
         (PawnAttacks[WHITE][s] & b.pieces[BLACK] & b.pieces[PAWN]) |
         (PawnAttacks[BLACK][s] & b.pieces[WHITE] & b.pieces[PAWN]) |
         (rookAttacks(s, occupancy) & (b.pieces[ROOK] | b.pieces[QUEEN])) |
         (bishopAttacks(s, occupancy) & (b.pieces[BISHOP] | b.pieces[QUEEN]));
}
Bitboard enemyAttackersTo(const Board& b, int color, Square s);

// Writes 4 or 5 characters (no terminator) and returns the count.
// "NONE" for MOVE_NONE, "NULL" for NULL_MOVE.
int moveToText(const Board& b, Move m, char* out);

// copyPosition: position fields and the records up to the current one.
// copyToWorker: the worker's array has 250 records; the current record lands
// at index 100 with at most 100 earlier ones below it (pliesFromNull capped at
// 100). reserveStates: afterwards n more records fit above the current one
// (the array may move; pointers into it are invalidated).
void copyPosition(const Board& src, Board& dst);
void copyToWorker(const Board& src, Board& worker);
void reserveStates(Board& b, int n);

}  // namespace tarq
