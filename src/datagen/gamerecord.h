// The compact training file: whole self-play games, each its start position
// and then, per ply, the move played and the search score, so that a
// position costs about 4 bytes plus its share of the game's header instead
// of a 32-byte record. A reader rebuilds every position by playing the
// moves, and emits the positions that carry a score as training records
// (datagen/record.h) with the game's result.
//
// File: the 8-byte marker GAME_FILE_MAGIC, then games back to back. The
// marker may appear again before any game, so files concatenated with
// `cat` read as one. A cut-off last game (an interrupted writer) is dropped.
//
// Game header, 32 bytes, little-endian:
//
//   offset size field
//   0      8    occupancy of the start position, as in the 32-byte record
//   8      16   32 piece nibbles, as in the 32-byte record
//   24     2    plies: u16, the number of 4-byte ply entries that follow
//   26     1    bits 0-1 result, white's view (0 black won, 1 draw, 2 white won);
//               bit 7 side to move (1 black); bits 2-6 zero
//   27     1    halfmove clock, saturating at 255
//   28     2    castling: bits 0-3 the rights (bit 0 white short, 1 white long,
//               2 black short, 3 black long); bits 4-15 the file of each right's
//               rook, 3 bits a right in the same order (0 for a right not held)
//   30     2    fullmove number
//
// Ply entry, 4 bytes:
//
//   0      2    move: u16, to square bits 0-5, from square bits 6-11, kind bits
//               12-15: 0 normal, 4-7 promotion to knight, bishop, rook, queen,
//               8 en passant, 12 castling (to = the castling rook's square, so
//               Chess960 castling is the same move as standard castling)
//   2      2    score: i16, white's view, engine units as in the 32-byte record;
//               GAME_SCORE_NONE for a position that is not trained on (in check,
//               a noisy best move, a mate score)
//
// The position before each ply is the one the score belongs to; the last
// move leads to the final position, which has no entry.
//
// A game is damaged (and the reader stops with its offset and reason) when
// its header is no valid position (the 32-byte record's checks, a castling
// right without its king and rook in place) or a move is not playable in the
// position it is in: a piece of the side to move on its from square going
// the way that piece goes, nothing of its own side and no king on the target,
// the special kinds where they apply. Moves are not checked for leaving the
// king in check; writers only write legal games.
//
// Depends on nothing but the standard library: the trainer includes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "datagen/record.h"

namespace tarq {

constexpr size_t GAME_HEADER_SIZE = 32;
constexpr size_t GAME_PLY_SIZE = 4;
constexpr size_t GAME_MAGIC_SIZE = 8;
constexpr char GAME_FILE_MAGIC[GAME_MAGIC_SIZE] = {'T', 'A', 'R', 'Q', 'G', 'M', '1', '\n'};
constexpr int16_t GAME_SCORE_NONE = INT16_MIN;
constexpr uint32_t GAME_MAX_PLIES = 65535;

enum GameMoveKind : uint16_t {
  GAME_MOVE_NORMAL = 0,
  GAME_MOVE_PROMOTE_KNIGHT = 4,
  GAME_MOVE_PROMOTE_QUEEN = 7,
  GAME_MOVE_EN_PASSANT = 8,
  GAME_MOVE_CASTLING = 12
};

// A position as the game file sees it: enough to play moves on and to write
// training records from.
struct GameBoard {
  uint8_t piece[64];  // RECORD_NO_PIECE or colour * 8 + type (pawn 0 .. king 5)
  uint8_t sideToMove;
  uint8_t castling;      // rights, bit = 1 << right
  uint8_t rookFile[4];   // per right; meaningful while the right is held
  uint8_t halfmoveClock;
  uint16_t fullmove;

  // The training record of this position (result a draw until known).
  TrainingPosition trainingPosition(int16_t whiteScore) const {
    TrainingPosition p;
    std::memcpy(p.piece, piece, 64);
    p.score = whiteScore;
    p.result = RESULT_DRAW;
    p.sideToMove = sideToMove;
    p.halfmoveClock = halfmoveClock;
    p.castling = castling;
    p.fullmove = fullmove;
    return p;
  }

  // Plays one ply entry's move; null when done, else why it cannot be played
  // (the board is then unspecified).
  const char* play(uint16_t move) {
    const int to = move & 63, from = move >> 6 & 63, kind = move >> 12;
    const uint8_t pc = piece[from];
    const int us = sideToMove;
    if (pc == RECORD_NO_PIECE || pc >> 3 != us) return "no piece of the side to move on the from square";
    const int type = pc & 7;
    const uint8_t target = piece[to];
    const int backRank = us == 0 ? 0 : 7;
    bool resetClock = type == 0;

    if (kind == GAME_MOVE_CASTLING) {
      if (type != 5 || target == RECORD_NO_PIECE || target != uint8_t(us * 8 + 3)) return "castling without king and rook";
      const int right = us * 2 + (to > from ? 0 : 1);
      if (!(castling >> right & 1) || to != backRank * 8 + rookFile[right] || from >> 3 != backRank)
        return "castling without the right";
      const int kingTo = backRank * 8 + (right & 1 ? 2 : 6), rookTo = backRank * 8 + (right & 1 ? 3 : 5);
      for (int s = 0; s < 64; s++)
        if ((s >> 3) == backRank && s != from && s != to && piece[s] != RECORD_NO_PIECE &&
            between(s, from, kingTo, to, rookTo))
          return "castling through a piece";
      piece[from] = piece[to] = RECORD_NO_PIECE;
      piece[kingTo] = pc;
      piece[rookTo] = target;
      castling &= uint8_t(~(3 << (us * 2)));
    } else {
      if (target != RECORD_NO_PIECE && (target >> 3 == us || (target & 7) == 5)) return "capture of an own piece or a king";
      if (!reaches(type, us, from, to, kind == GAME_MOVE_EN_PASSANT)) return "the piece cannot move so";
      const bool lastRank = to >> 3 == (us == 0 ? 7 : 0);
      if (kind == GAME_MOVE_EN_PASSANT) {
        const int victim = (from & 56) | (to & 7);
        if (type != 0 || target != RECORD_NO_PIECE || piece[victim] != uint8_t((us ^ 1) * 8))
          return "en passant without the pawns";
        piece[victim] = RECORD_NO_PIECE;
        piece[to] = pc;
      } else if (kind >= GAME_MOVE_PROMOTE_KNIGHT && kind <= GAME_MOVE_PROMOTE_QUEEN) {
        if (type != 0 || !lastRank) return "promotion off the last rank";
        piece[to] = uint8_t(us * 8 + (kind - 3));
      } else if (kind == GAME_MOVE_NORMAL) {
        if (type == 0 && lastRank) return "pawn on the last rank without promotion";
        piece[to] = pc;
      } else {
        return "unknown move kind";
      }
      piece[from] = RECORD_NO_PIECE;
      resetClock = resetClock || target != RECORD_NO_PIECE;
      if (type == 5) castling &= uint8_t(~(3 << (us * 2)));
      for (int right = 0; right < 4; right++) {
        const int rookSquare = (right < 2 ? 0 : 56) + rookFile[right];
        if ((castling >> right & 1) && (from == rookSquare || to == rookSquare)) castling &= uint8_t(~(1 << right));
      }
    }
    halfmoveClock = resetClock ? 0 : uint8_t(halfmoveClock < 255 ? halfmoveClock + 1 : 255);
    if (us == 1 && fullmove < 65535) fullmove++;
    sideToMove = uint8_t(us ^ 1);
    return nullptr;
  }

 private:
  // A square on the back rank that castling needs empty: on the king's way
  // or the rook's, ends included.
  static bool between(int s, int kingFrom, int kingTo, int rookFrom, int rookTo) {
    auto within = [s](int a, int b) { return (s >= a && s <= b) || (s >= b && s <= a); };
    return within(kingFrom, kingTo) || within(rookFrom, rookTo);
  }

  bool reaches(int type, int us, int from, int to, bool enPassant) const {
    const int df = (to & 7) - (from & 7), dr = (to >> 3) - (from >> 3);
    const int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
    if (from == to) return false;
    switch (type) {
      case 0: {
        const int forward = us == 0 ? 1 : -1;
        if (adf == 1 && dr == forward) return enPassant || piece[to] != RECORD_NO_PIECE;
        if (df != 0 || enPassant || piece[to] != RECORD_NO_PIECE) return false;
        if (dr == forward) return true;
        const int startRank = us == 0 ? 1 : 6;
        return dr == 2 * forward && from >> 3 == startRank && piece[from + 8 * forward] == RECORD_NO_PIECE;
      }
      case 1: return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
      case 5: return adf <= 1 && adr <= 1;
      default: break;
    }
    const bool straight = df == 0 || dr == 0, diagonal = adf == adr;
    if ((type == 2 && !diagonal) || (type == 3 && !straight) || (type == 4 && !straight && !diagonal)) return false;
    const int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
    for (int s = from + step; s != to; s += step)
      if (piece[s] != RECORD_NO_PIECE) return false;
    return true;
  }
};

// The start of a game: the header's position and what it says of the rest.
struct GameHeader {
  GameBoard start;
  uint16_t plies;
  uint8_t result;
};

// REQUIRES: the position has at most 32 pieces with valid codes; each held
// castling right's rook file in rookFile.
inline void packGameHeader(const GameHeader& h, uint8_t out[GAME_HEADER_SIZE]) {
  TrainingPosition p = h.start.trainingPosition(0);
  const PackedRecord r = packRecord(p);
  std::memcpy(out, r.bytes, 24);
  out[24] = uint8_t(h.plies);
  out[25] = uint8_t(h.plies >> 8);
  out[26] = uint8_t((h.result & 3) | (h.start.sideToMove ? 0x80 : 0));
  out[27] = h.start.halfmoveClock;
  uint16_t castling = uint16_t(h.start.castling & 15);
  for (int right = 0; right < 4; right++)
    if (h.start.castling >> right & 1) castling |= uint16_t((h.start.rookFile[right] & 7) << (4 + 3 * right));
  out[28] = uint8_t(castling);
  out[29] = uint8_t(castling >> 8);
  out[30] = uint8_t(h.start.fullmove);
  out[31] = uint8_t(h.start.fullmove >> 8);
}

// Null when the header is valid and `out` is filled, else why not.
inline const char* unpackGameHeader(const uint8_t in[GAME_HEADER_SIZE], GameHeader& out) {
  PackedRecord r{};
  std::memcpy(r.bytes, in, 24);
  TrainingPosition p;
  if (const char* why = unpackRecord(r, p)) return why;
  if ((in[26] & 3) > 2) return "result out of range";
  if (in[26] & 0x7C) return "reserved bits set";
  GameBoard& b = out.start;
  std::memcpy(b.piece, p.piece, 64);
  b.sideToMove = uint8_t(in[26] >> 7);
  b.halfmoveClock = in[27];
  const uint16_t castling = uint16_t(in[28] | in[29] << 8);
  b.castling = uint8_t(castling & 15);
  for (int right = 0; right < 4; right++) {
    b.rookFile[right] = uint8_t(castling >> (4 + 3 * right) & 7);
    if (!(b.castling >> right & 1)) {
      if (b.rookFile[right]) return "rook file of a right not held";
      continue;
    }
    const int colour = right >> 1, rank = colour ? 56 : 0;
    int king = -1;
    for (int f = 0; f < 8; f++)
      if (b.piece[rank + f] == uint8_t(colour * 8 + 5)) king = f;
    const int rook = b.rookFile[right];
    if (king < 0 || b.piece[rank + rook] != uint8_t(colour * 8 + 3) || (right & 1 ? rook > king : rook < king))
      return "castling right without its king and rook";
  }
  b.fullmove = uint16_t(in[30] | in[31] << 8);
  out.plies = uint16_t(in[24] | in[25] << 8);
  out.result = uint8_t(in[26] & 3);
  return nullptr;
}

inline void packGamePly(uint16_t move, int16_t whiteScore, uint8_t out[GAME_PLY_SIZE]) {
  out[0] = uint8_t(move);
  out[1] = uint8_t(move >> 8);
  out[2] = uint8_t(uint16_t(whiteScore));
  out[3] = uint8_t(uint16_t(whiteScore) >> 8);
}

// Decodes the whole games at the front of data[0, size) and hands each
// scored position to emit(const PackedRecord&), result included. Returns the
// bytes consumed: everything up to the first game that does not end inside
// the buffer (the caller keeps the rest and reads on). On a damaged game,
// `damage` is set to the reason, the bytes consumed stop at that game's
// header, and nothing of it is emitted.
template <class Emit>
size_t decodeGames(const uint8_t* data, size_t size, Emit&& emit, const char*& damage) {
  damage = nullptr;
  size_t at = 0;
  for (;;) {
    if (size - at >= GAME_MAGIC_SIZE && std::memcmp(data + at, GAME_FILE_MAGIC, GAME_MAGIC_SIZE) == 0) {
      at += GAME_MAGIC_SIZE;
      continue;
    }
    if (size - at < GAME_HEADER_SIZE) return at;
    GameHeader h;
    if ((damage = unpackGameHeader(data + at, h))) return at;
    const size_t length = GAME_HEADER_SIZE + size_t(h.plies) * GAME_PLY_SIZE;
    if (size - at < length) return at;
    const uint8_t* plies = data + at + GAME_HEADER_SIZE;
    // Checked whole before anything is emitted, so that a damaged game adds
    // no records; playing the moves twice costs little next to reading them.
    for (int pass = 0; pass < 2; pass++) {
      GameBoard b = h.start;
      const uint8_t* ply = plies;
      for (uint32_t i = 0; i < h.plies; i++, ply += GAME_PLY_SIZE) {
        const uint16_t move = uint16_t(ply[0] | ply[1] << 8);
        const int16_t score = int16_t(uint16_t(ply[2] | ply[3] << 8));
        if (score != GAME_SCORE_NONE) {
          if (score > RECORD_SCORE_LIMIT || score < -RECORD_SCORE_LIMIT) {
            damage = "score out of range";
            return at;
          }
          if (pass == 1) {
            TrainingPosition p = b.trainingPosition(score);
            p.result = h.result;
            emit(packRecord(p));
          }
        }
        if ((damage = b.play(move))) return at;
      }
    }
    at += length;
  }
}

}  // namespace tarq
