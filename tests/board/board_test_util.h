// Shared helpers of the board tests: table set-up, positions from FEN, and a
// full consistency check of a board against a fresh recomputation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"

namespace tarq::test {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* KIWIPETE_FEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Sets up the position or fails the current test.
void setUp(Board& b, const std::string& fen, bool chess960 = false);

// Move from coordinate text, must be legal in b.
Move legalMove(Board& b, const std::string& text);

// Plays a legal move the way the search does (givesCheck stored first).
void play(Board& b, Move m);
void play(Board& b, const std::string& text);

std::vector<Move> moves(const ScoredMove* begin, const ScoredMove* end);
std::vector<std::string> texts(const Board& b, const ScoredMove* begin, const ScoredMove* end);
std::string text(const Board& b, Move m);

// Compares every incremental field of the current record and the piece
// placement with a fresh refreshState of the same position; returns a
// description of the first difference, empty if none.
std::string inconsistency(const Board& b);

// True when the sanitizer build asks for lighter work.
bool sanitized();

}  // namespace tarq::test
