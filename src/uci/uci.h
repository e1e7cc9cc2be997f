// The command loop: reads lines (pending command-line commands first, then
// standard input), recognises the command word and runs it. It owns the
// game position, which "position" sets and "go", "perft" and "bench" use.
//
// Thread safety: everything here runs on the command-loop thread only; the
// search works on copies of the game position made by startSearch.
#pragma once

#include <cstddef>

#include "board/board.h"

namespace tarq {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Bytes after the line end that are always zero, so that readers which look
// a few bytes ahead (the move reader looks at a fifth byte) stay inside.
constexpr size_t LINE_PADDING = 8;

Board& gamePosition();

// Start-up: takes the commands after the program name, separated by ";".
void setPendingCommands(const char* commandLine);
bool hasPendingCommands();

// For perft and datagen, which run on the command-loop thread: reads the
// input that has arrived (never waits), answers "isready", and is true from
// a "stop" or "quit" on (the loop ends after a "quit"), for datagen also from
// the end of input. Any other line ends the reading: it and what follows
// wait for the command's end. Commands from the command line are never
// interrupted. The command must be done with its own line (the cursor into
// it) before it asks: the lines read here take its place.
bool longCommandInterrupted();

// Where readLine takes its bytes from: readConsole unless a test or the
// fuzzer installs its own reader (same contract: up to max bytes, 0 at the
// end, -1 on failure). Installing one also drops unread buffered input.
using InputReader = long (*)(char* buffer, size_t max);
void setInputReader(InputReader reader);  // null restores standard input

// Runs until "quit", end of input or the last pending command, then stops
// and waits for any search. The caller has run start-up.
void commandLoop();
// Releases the line buffer (shut-down).
void releaseLineBuffer();

// Runs one line (it must end with a byte below 0x20 followed by
// LINE_PADDING zero bytes) and emits its answer. False for "quit". Tokens
// are separated by 0x20 only: the readers turn tabs, vertical tabs and form
// feeds into blanks before a line gets here.
bool executeLine(const char* line);

// Shared with "go", "isready" and bench: applies Hash / LargePages /
// Threads if they changed since they were last applied.
void applyReconfiguration();
// "ucinewgame": start position, cleared tables, book misses reset.
void newGame();
// Stops a running search (if any) and waits until worker 0 is idle.
void stopAndWait();

// Command parsers, cursor after the command word; each writes its message
// (if any) at `end` and returns the new end.
char* uciCommand(char* end);
char* setoptionCommand(const char* p, char* end);
char* positionCommand(const char* p, char* end);
char* goCommand(const char* p, char* end);
char* perftCommand(const char* p, char* end);

// The divide of "perft": "<move> : <count>" per root move as each is
// counted, then the totals block. When stopRequested (asked between
// subtrees) says true, the count ends with "info string perft stopped"
// instead of the totals.
void perftDivide(Board& b, int depth, bool (*stopRequested)() = nullptr);
// "d": the game position as a diagram, its FEN, key and checkers.
char* displayCommand(const Board& game, char* end);

// Plays a legal move as a move of the game: room for it, its move and check
// flag recorded for the search's look-back, the game ply advanced.
void playGameMove(Board& game, Move m);

// The parsing half of "go": fills `limits` from the words after "go" against
// `position` (for searchmoves). False, with the error written at `end`, when
// a word is unknown.
struct SearchLimits;
bool parseGoLimits(const char* p, Board& position, SearchLimits& limits, char*& end);

// Where a FEN that setPosition accepts ends in `p` (the cursor after its
// last field), for finding the "moves" that may follow.
const char* fenEnd(const char* p);

}  // namespace tarq
