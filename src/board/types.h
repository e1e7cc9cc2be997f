// Basic chess types shared by every subsystem: squares, colours, pieces,
// bitboards, moves, packed scores and values.
#pragma once

#include <cstdint>

namespace tarq {

using Bitboard = uint64_t;

// Square: a1 = 0, b1 = 1, ..., h8 = 63. 64 means "no square" where a square
// is stored in a byte (en-passant square, piece-list terminator).
using Square = int;
constexpr Square SQ_NONE = 64;

constexpr int fileOf(Square s) { return s & 7; }
constexpr int rankOf(Square s) { return s >> 3; }
constexpr Square makeSquare(int file, int rank) { return rank * 8 + file; }

enum Color : int { WHITE = 0, BLACK = 1 };

// Piece types start at 2 so that a piece code is 8 * colour + type and the
// colour sets pieces[0], pieces[1] sit in front of the type sets.
enum PieceType : int { PAWN = 2, KNIGHT = 3, BISHOP = 4, ROOK = 5, QUEEN = 6, KING = 7 };

// Piece: 8 * colour + type; 0 = empty. White 2..7, black 10..15.
using Piece = int;
constexpr Piece NO_PIECE = 0;
constexpr Piece makePiece(int color, int type) { return 8 * color + type; }
constexpr int colorOf(Piece p) { return p >> 3; }
constexpr int typeOf(Piece p) { return p & 7; }
constexpr const char* PIECE_CHARS = ".?PNBRQK??pnbrqk";

// Move, 32 bits:
//
//   31          16 15  12 11      6 5       0
//  +--------------+------+---------+---------+
//  |   (unused)   | type |  from   |   to    |
//  +--------------+------+---------+---------+
//
// type: 0 normal (captures included), 4..7 promotion to type - 1
// (knight..queen), 8 en passant, 12 castling (to = the castling rook's square).
// Every special move is >= 0x4000, every castling >= 0xC000.
using Move = uint32_t;
constexpr Move MOVE_NONE = 0;
constexpr Move NULL_MOVE = 0xFFFFF041u;  // from = to = b1, all type bits set; -4031 signed

enum MoveType : int {
  MT_NORMAL = 0,
  MT_PROMOTE_KNIGHT = 4,
  MT_PROMOTE_BISHOP = 5,
  MT_PROMOTE_ROOK = 6,
  MT_PROMOTE_QUEEN = 7,
  MT_EN_PASSANT = 8,
  MT_CASTLING = 12
};

constexpr Square moveTo(Move m) { return Square(m & 63); }
constexpr Square moveFrom(Move m) { return Square((m >> 6) & 63); }
constexpr int moveType(Move m) { return int((m >> 12) & 15); }
constexpr bool isPromotion(Move m) { return (moveType(m) & 12) == 4; }
constexpr int promotionType(Move m) { return moveType(m) - 1; }
constexpr Move makeMove(Square from, Square to, int type = MT_NORMAL) {
  return Move(to) | (Move(from) << 6) | (Move(type) << 12);
}
// A real move is what the search calls a move that was actually played on
// the board (not none, not the null move).
constexpr bool isRealMove(Move m) { return int32_t(m) >= 1; }

struct ScoredMove {
  Move move;
  int32_t score;
};

// Castling rights: index = 2 * colour + (1 if the rook is below the king).
enum CastlingRight : int {
  WHITE_KING_SIDE = 0,
  WHITE_QUEEN_SIDE = 1,
  BLACK_KING_SIDE = 2,
  BLACK_QUEEN_SIDE = 3
};

// Score: a middle-game and an endgame value in one signed 32-bit word,
// word = mg * 65536 + eg. Sums and small multiples are plain 32-bit
// arithmetic; the halves are separated only at the end of the evaluation.
//
//   31             16 15              0
//  +-----------------+-----------------+
//  | mg (+ borrow)   |  eg (signed 16) |
//  +-----------------+-----------------+
using Score = int32_t;
constexpr Score makeScore(int mg, int eg) { return Score(uint32_t(mg) << 16) + eg; }
constexpr int egValue(Score s) { return int16_t(uint16_t(uint32_t(s))); }
constexpr int mgValue(Score s) { return int16_t(uint16_t((uint32_t(s) + 0x8000u) >> 16)); }

using Value = int32_t;
using Depth = int32_t;

constexpr Value VALUE_ZERO = 0;
constexpr Value VALUE_DRAW = 0;
constexpr Value VALUE_KNOWN_WIN = 10000;
constexpr Value VALUE_MATE = 32000;
constexpr Value VALUE_INFINITE = 32001;
constexpr Value VALUE_NONE = 32002;
constexpr int MAX_PLY = 128;
constexpr Value VALUE_MATE_IN_MAX_PLY = VALUE_MATE - 2 * MAX_PLY;  // 31744
constexpr Depth DEPTH_NONE = -6;

constexpr Value PAWN_VALUE_MG = 171, PAWN_VALUE_EG = 240;
constexpr Value KNIGHT_VALUE_MG = 764, KNIGHT_VALUE_EG = 848;
constexpr Value BISHOP_VALUE_MG = 826, BISHOP_VALUE_EG = 891;
constexpr Value ROOK_VALUE_MG = 1282, ROOK_VALUE_EG = 1373;
constexpr Value QUEEN_VALUE_MG = 2500, QUEEN_VALUE_EG = 2670;

// Indexed by piece type (0 and 1 are not types and hold 0).
constexpr Value PieceValueMg[8] = {0, 0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG,
                                   ROOK_VALUE_MG, QUEEN_VALUE_MG, 0};
constexpr Value PieceValueEg[8] = {0, 0, PAWN_VALUE_EG, KNIGHT_VALUE_EG, BISHOP_VALUE_EG,
                                   ROOK_VALUE_EG, QUEEN_VALUE_EG, 0};

// Fixed capacities.
constexpr int MAX_MOVES = 224;   // list size for perft, parsing, root moves
constexpr int MAX_THREADS = 256;

}  // namespace tarq
