/*
 * Text is built by append functions that write at a given end pointer and return the new end, so
 * calls chain without a terminating zero; the caller must provide enough room. formatMessage
 * expands a small directive language on top of them, and printMessage runs it in a buffer owned by
 * the calling thread. The finished range goes to the console, the log or both under one mutex,
 * which also covers opening and closing the log. Lines that report errors are counted on the way
 * out.
 */
#include "io/format.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "board/board.h"
#include "platform/platform.h"

namespace tarq {

namespace {

// One lock orders every emission and guards the log handle, so that a
// message (prefix and body in the log, body on stdout) is never split by
// another thread's message and the log cannot close under a writer.
std::mutex& emitMutex() {
  // A local static is constructed on first use, even when several threads arrive together, so
  // output works during start-up too.
  static std::mutex m;
  return m;
}
// Read and changed only with emitMutex held; INVALID_FILE means logging is off.
FileHandle logFile = INVALID_FILE;

// The directive number: optional sign, then digits; no digits reads as 0.
int64_t readNumber(const char*& p) {
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    // The value is at most 2^40 before each step, so times 10 plus 9 still fits easily. The
    // remaining digits are consumed all the same.
    if (value > (int64_t(1) << 40)) value = int64_t(1) << 40;  // no overflow on silly formats
    ++p;
  }
  return negative ? -value : value;
}

const char HEX_DIGITS[] = "0123456789abcdef";

// The caller must hold emitMutex, as the record takes two writes. The head needs at most 24 of its
// 32 bytes: a two-character prefix, up to 20 digits and the separator.
void writeLogRecord(const char* prefix, const char* start, const char* end) {
  if (logFile == INVALID_FILE) return;
  char head[32];
  char* p = appendText(prefix, head);
  p = appendUnsigned(millisecondsNow(), p);
  p = appendText(": ", p);
  writeFile(logFile, head, size_t(p - head));
  writeFile(logFile, start, size_t(end - start));
}

}  // namespace

char* outputBuffer() {
  // One buffer per thread, reused by each call: a message must be emitted before the same thread
  // starts the next.
  static thread_local char buffer[OUTPUT_BUFFER_SIZE];
  return buffer;
}

char* appendText(const char* text, char* end) {
  while (*text) *end++ = *text++;
  return end;
}

char* appendBytes(const char* bytes, size_t count, char* end) {
  std::memcpy(end, bytes, count);
  return end + count;
}

char* appendUnsigned(uint64_t value, char* end) {
  // The largest 64-bit value has 20 digits. They come out lowest first and are copied in reverse;
  // the do loop makes 0 print as one digit.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *end++ = digits[--n];
  return end;
}

char* appendSigned(int64_t value, char* end) {
  if (value < 0) {
    *end++ = '-';
    // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit the
    // signed type.
    return appendUnsigned(0 - uint64_t(value), end);
  }
  return appendUnsigned(uint64_t(value), end);
}

char* appendHex64(uint64_t value, char* end) {
  for (int shift = 60; shift >= 0; shift -= 4) *end++ = HEX_DIGITS[(value >> shift) & 15];
  return end;
}

char* appendHex32(uint32_t value, char* end) {
  for (int shift = 28; shift >= 0; shift -= 4) *end++ = HEX_DIGITS[(value >> shift) & 15];
  return end;
}

char* appendMove(Move m, char* end, const Board* board) {
  if (m == MOVE_NONE) return appendText("NONE", end);
  if (m == NULL_MOVE) return appendText("NULL", end);
  // King e1 taking its rook on h1 is written e1g1, and taking a1 gives e1c1. A null board counts
  // as ordinary chess.
  Square from = moveFrom(m), to = moveTo(m);
  // Castling is stored as "king takes own rook"; outside Chess960 the GUI
  // expects the king's two-square step instead.
  if (moveType(m) == MT_CASTLING && !(board && board->chess960))
    to = makeSquare(to > from ? 6 : 2, rankOf(from));
  *end++ = char('a' + fileOf(from));
  *end++ = char('1' + rankOf(from));
  *end++ = char('a' + fileOf(to));
  *end++ = char('1' + rankOf(to));
  if (isPromotion(m)) *end++ = "??pnbrqk"[promotionType(m)];
  return end;
}

char* appendScore(Value v, char* end) {
  // Plies become full moves: 31999 gives (32001 - 31999) / 2 = mate 1 and 31997 gives mate 2. On
  // the losing side -31998 gives mate -1 and -32000 gives mate 0.
  if (v >= 31872) return appendSigned((32001 - v) / 2, appendText("mate ", end));
  if (v <= -31872) return appendSigned((-32000 - v) / 2, appendText("mate ", end));
  // 240 units make one pawn, so 240 prints as cp 100 and -120 as cp -50.
  return appendSigned(int32_t(uint32_t(v) * 100u) / 240, appendText("cp ", end));
}

char* appendNewline(char* end) {
  *end++ = '\r';
  *end++ = '\n';
  return end;
}

char* formatMessage(const char* format, const uint64_t* args, char* end, const Board* board) {
  char* lineStart = end;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      *end++ = *p++;
      continue;
    }
    char letter = p[1];
    if (letter == 0) break;  // a lone trailing "%" writes nothing
    p += 2;
    if (letter == 'n') {
      end = appendNewline(end);
      lineStart = end;
      continue;
    }
    // The number is read before the letter is checked, so an unknown directive vanishes together
    // with its digits. Digits right after a directive always belong to it: "%u12" prints argument
    // 12.
    int64_t k = readNumber(p);
    // Pads with spaces to column k, counted from the last %n or the start; text already past that
    // column gets none.
    if (letter == 'a') {
      while (end - lineStart < k) *end++ = ' ';
      continue;
    }
    if (letter != 'u' && letter != 'U' && letter != 'i' && letter != 'I' && letter != 'x' &&
        letter != 'X' && letter != 'm')
      continue;
    // Null args or a negative index reads as 0. There is no upper check, so args must reach the
    // highest index the format names.
    uint64_t a = (args && k >= 0) ? args[k] : 0;
    switch (letter) {
      case 'u': end = appendUnsigned(uint32_t(a), end); break;
      case 'U': end = appendUnsigned(a, end); break;
      // Only the low 32 bits count, taken as signed: 0xFFFFFFFF prints as -1.
      case 'i': end = appendSigned(int32_t(uint32_t(a)), end); break;
      case 'I': end = appendSigned(int64_t(a), end); break;
      case 'x': end = appendHex32(uint32_t(a), end); break;
      case 'X': end = appendHex64(a, end); break;
      case 'm': end = appendMove(Move(uint32_t(a)), end, board); break;
    }
  }
  return end;
}

namespace {

// Atomic because countErrorLines runs before the emission lock is taken.
std::atomic<uint64_t> errorLines{0};

// A message may hold several lines; each one that reports an error counts.
void countErrorLines(const char* start, const char* end) {
  constexpr size_t LENGTH = 7;  // "error: "
  for (const char* line = start; line < end;) {
    if (size_t(end - line) >= LENGTH && std::memcmp(line, "error: ", LENGTH) == 0) errorLines++;
    const void* lineEnd = std::memchr(line, '\n', size_t(end - line));
    if (!lineEnd) break;
    line = static_cast<const char*>(lineEnd) + 1;
  }
}

}  // namespace

uint64_t errorLinesEmitted() { return errorLines.load(); }

void emitOutput(const char* start, const char* end) {
  countErrorLines(start, end);
  std::lock_guard<std::mutex> g(emitMutex());
  writeLogRecord(">>", start, end);
  writeConsole(start, size_t(end - start));
}

// Leaves the log untouched but still counts error lines.
void emitConsole(const char* start, const char* end) {
  countErrorLines(start, end);
  std::lock_guard<std::mutex> g(emitMutex());
  writeConsole(start, size_t(end - start));
}

void logInput(const char* start, const char* end) {
  std::lock_guard<std::mutex> g(emitMutex());
  writeLogRecord("<<", start, end);
}

LogOpen setLogFile(const char* path) {
  std::lock_guard<std::mutex> g(emitMutex());
  // The old log is closed before the new one is tried, so a failed open leaves logging off.
  if (logFile != INVALID_FILE) {
    closeFile(logFile);
    logFile = INVALID_FILE;
  }
  if (!path) return LogOpen::Closed;
  bool noReader = false;
  logFile = createForWrite(path, &noReader);
  if (logFile != INVALID_FILE) return LogOpen::Opened;
  return noReader ? LogOpen::NoReader : LogOpen::Failed;
}

void printMessage(const char* format, const uint64_t* args, const Board* board) {
  char* start = outputBuffer();
  char* end = formatMessage(format, args, start, board);
  emitOutput(start, end);
}

}  // namespace tarq
