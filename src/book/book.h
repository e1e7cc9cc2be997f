// The opening book: a file of 16-byte big-endian records (key u64, move u16,
// weight u16, learn u32) keyed by the Polyglot hash of a position, held in
// memory as BookEntry records in file order.
//
// Stores: one process-wide BookState (the loaded entries, the book's own
// random generator, the miss counter, the result of the last root probe).
// Records are expected in ascending key order; several may share a key. An
// unsorted file is accepted (and reported) but bisection may then miss keys.
//
// Book move encoding (u16):
//
//   15  14  12 11      6 5       0
//  +---+------+---------+---------+
//  | - | promo|  from   |   to    |     promo: 0 none, 1 N, 2 B, 3 R, 4 Q
//  +---+------+---------+---------+     castling = king takes its own rook
//
// Thread safety: only the command-loop thread loads and frees the book, only
// the main search thread probes it, and never both at once (a setoption
// during a search waits for the search). Nothing here locks.
//
// The book reads no option itself: callers pass OwnBook / BookDepth /
// BestBookMove in, so that this folder stays free of the front end.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace tarq {

struct Board;

struct BookEntry {
  uint64_t key;
  uint16_t move;    // book encoding, see above
  uint16_t weight;
};

// One candidate of a position's book move list (16 bytes).
struct BookCandidate {
  Move move;            // the engine's legal move
  uint32_t weight;
  uint32_t cumulative;  // sum of the weights of the candidates before it
  uint32_t repeats;     // all ones when the move repeats an earlier position
};

constexpr int MAX_BOOK_CANDIDATES = 96;

struct BookMoveList {
  // candidates[size] is the terminator: move 0, weight 0, cumulative ~0.
  BookCandidate candidates[MAX_BOOK_CANDIDATES + 1];
  int size;
  Move bestMove;           // largest weight, the later one among equals; 0 if empty
  uint32_t totalWeight;
  uint32_t largestWeight;
};

struct BookProbe {
  Move move;      // MOVE_NONE when the book has nothing to play
  uint32_t weight;
  Move ponder;    // MOVE_NONE when the book has no reply
};

struct BookState {
  BookEntry* entries;   // null when no book is loaded
  uint64_t randomState; // xorshift64* state, never 0
  uint64_t entryCount;
  uint32_t misses;      // failed probes since the last reset
  Move bookMove;        // result of the last root probe
  uint32_t bookWeight;
  Move ponderMove;
};

extern BookState Book;

// Start-up: no book, misses 0, a clock-derived odd random seed.
void initBook();
// Fixes the book's random sequence (tests, reproducible play). 0 is made odd.
void setBookSeed(uint64_t seed);

// Releases the entries; afterwards no book is loaded. Safe without a book.
void freeBook();

// The action of "setoption name BookFile value <text>". Frees the current
// book first. `text` is the option value: leading blanks are skipped and the
// file name runs to the first character below 32 (so it may hold blanks).
// Null frees the book and loads nothing.
// A name beginning with "<empty>" leaves no book. Prints
// "info string bad bookfile" (cannot open, size 0 or not a multiple of 16),
// "info string could not read bookfile" (read or allocation failure), or the
// entry count plus the zero-weight and unsorted-key counts when not 0.
void loadBook(const char* text);

bool bookLoaded();

// "ucinewgame", start of the command loop, after a successful load.
void resetBookMisses();

// Polyglot hash of the position.
uint64_t polyglotKey(const Board& b);

// The book's moves of the position in file order, each matched to a legal
// move (entries that match none are skipped), at most 96, with repeat marks.
// REQUIRES: room for one more PlyState (the moves are made and unmade).
void collectBookMoves(Board& b, BookMoveList& list);

// The root probe of "go" (caller checks OwnBook, a loaded book, not infinite).
// bookDepth > 0: silent from game ply bookDepth on; <= 0: only moves after
// which the book goes on for -bookDepth more plies. Also stores the result in
// Book.bookMove / bookWeight / ponderMove. Three failed probes silence the
// book until resetBookMisses.
// May grow the board's state array (reserveStates) for its look-ahead.
BookProbe probeBook(Board& b, int bookDepth, bool bestBookMove);

// "bookprobe N": the book's move tree of the position on standard output
// only. `depth` is the number given: 1..12 as is, 0 (or no number) gives 1,
// anything else 12. With no book, or no book move, prints an empty line.
// Works on a copy of the position; the board is left untouched.
void printBookTree(const Board& b, int64_t depth);

}  // namespace tarq
