// Message assembly and emission. A message is built at [start, end) in a
// caller's buffer by the append operations (each returns the new end, writes
// no terminator) and written whole by emitOutput / emitConsole: one write per
// destination, never interleaved with another thread's message.
//
// Format directives: %n CR LF; %aN pad with blanks to column N; %uK %iK %xK
// (low 32 bits of args[K]: unsigned, signed, 8 hex digits); %UK %IK %XK (full
// 64 bits); %mK move text of args[K]. Unknown letters consume their number and
// write nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/types.h"

namespace tarq {

struct Board;

constexpr size_t OUTPUT_BUFFER_SIZE = 4096;

// Per-thread buffer of OUTPUT_BUFFER_SIZE bytes for ordinary messages.
char* outputBuffer();

// Board used by %m and appendMove when none is given (castling notation).
char* formatMessage(const char* format, const uint64_t* args, char* end, const Board* board = nullptr);
char* appendText(const char* text, char* end);
char* appendBytes(const char* bytes, size_t count, char* end);
char* appendUnsigned(uint64_t value, char* end);
char* appendSigned(int64_t value, char* end);
char* appendHex64(uint64_t value, char* end);
char* appendHex32(uint32_t value, char* end);
char* appendMove(Move m, char* end, const Board* board);
char* appendScore(Value v, char* end);
char* appendNewline(char* end);  // CR LF

void emitOutput(const char* start, const char* end);   // log (if open) + stdout
void emitConsole(const char* start, const char* end);  // stdout only
void logInput(const char* start, const char* end);     // log only, "<<" prefix
// How many lines beginning "error: " have been emitted so far (a run from
// the command line ends with exit code 1 when there was one).
uint64_t errorLinesEmitted();
// Closes the log, then (path not null) opens a new one at path, replacing
// the file there; a FIFO is taken, but only when someone reads it (the open
// never waits).
enum class LogOpen { Closed, Opened, NoReader, Failed };
LogOpen setLogFile(const char* path);

// Convenience: format into the thread's output buffer and emitOutput.
void printMessage(const char* format, const uint64_t* args = nullptr, const Board* board = nullptr);

}  // namespace tarq
