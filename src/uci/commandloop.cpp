#include <cstring>
#include <string>

#include "io/format.h"
#include "platform/platform.h"
#include "uci/hooks.h"
#include "uci/options.h"
#include "uci/tokenizer.h"
#include "uci/uci.h"

namespace tarq {

namespace {

constexpr size_t READ_BUFFER_SIZE = 512;
constexpr size_t LINE_GROWTH = 4096;
// Beyond this a line is still consumed to its end but its excess bytes are
// dropped: no command means anything at that length, and an endless line
// must not exhaust memory.
constexpr size_t MAX_LINE = size_t(64) << 20;

Board game;

struct LineReader {
  char readBuffer[READ_BUFFER_SIZE];
  size_t readPos = 0;
  size_t readCount = 0;
  char* line = nullptr;
  size_t capacity = 0;  // bytes usable for the line; LINE_PADDING more are allocated
  size_t length = 0;    // bytes of the line read so far
  bool afterCR = false;  // the last line ended with a CR: a LF right after it belongs to it
  bool ended = false;    // the input has ended
};
LineReader reader;
InputReader inputReader = readConsole;

// ";"-separated commands from the command line, each ended by a line feed.
std::string pending;
size_t pendingPos = 0;
bool pendingActive = false;

void growLine(size_t needed) {
  size_t capacity = reader.capacity ? reader.capacity : LINE_GROWTH;
  // Growing by 4096 at a time makes a megabyte line quadratic; doubling
  // keeps the copying linear in the line length.
  while (capacity < needed) capacity += capacity > LINE_GROWTH ? capacity : LINE_GROWTH;
  if (capacity <= reader.capacity && reader.line) return;
  char* bigger = static_cast<char*>(allocate(capacity + LINE_PADDING));
  if (reader.line) {
    std::memcpy(bigger, reader.line, reader.capacity);
    release(reader.line);
  }
  reader.line = bigger;
  reader.capacity = capacity;
}

void terminateLine(size_t length) {
  std::memset(reader.line + length, 0, LINE_PADDING);
}

// Tabs, vertical tabs and form feeds separate tokens like a blank does (a GUI
// may send any whitespace between words); the parsers then know only 0x20.
bool isInnerBlank(char c) { return c == '\t' || c == '\v' || c == '\f'; }

// Adds one byte to the line being read; true when it ended the line.
bool takeByte(char c) {
  if (isInnerBlank(c)) c = ' ';
  const bool ends = static_cast<unsigned char>(c) < 0x20;
  if (ends) c = '\n';
  size_t& length = reader.length;
  if (length + 1 >= reader.capacity && length + 1 < MAX_LINE) growLine(length + 2);
  if (length + 1 < reader.capacity)
    reader.line[length++] = c;
  else if (ends)
    reader.line[length - 1] = c;  // an overlong line still ends with its line end
  return ends;
}

void finishLine() {
  terminateLine(reader.length);
  logInput(reader.line, reader.line + reader.length);
  reader.length = 0;
}

enum class ReadResult { Line, End, NotYet };

// Reads one line of input into reader.line. A line ends at any byte below
// 0x20: a CR alone ends it as a LF does, and CR LF is one line end. The
// input's end also ends an unfinished last line. Without `wait`, returns
// NotYet instead of waiting for bytes that have not arrived (the bytes of
// the line so far are kept for the next call).
ReadResult readLine(bool wait = true) {
  if (!reader.line) growLine(LINE_GROWTH);
  for (;;) {
    if (reader.readPos == reader.readCount) {
      if (reader.ended) return ReadResult::End;
      if (!wait && inputReader == readConsole && !inputWaiting()) return ReadResult::NotYet;
      long n = inputReader(reader.readBuffer, READ_BUFFER_SIZE);
      if (n <= 0) {
        reader.ended = true;
        if (reader.length == 0) return ReadResult::End;
        takeByte('\n');
        finishLine();
        return ReadResult::Line;
      }
      reader.readPos = 0;
      reader.readCount = size_t(n);
    }
    const char c = reader.readBuffer[reader.readPos++];
    const bool lineFeedOfCR = reader.afterCR && c == '\n' && reader.length == 0;
    reader.afterCR = c == '\r';
    if (lineFeedOfCR) continue;
    if (takeByte(c)) {
      finishLine();
      return ReadResult::Line;
    }
  }
}

// perft and datagen run on this thread, so the loop cannot read while they
// do; they ask longCommandInterrupted between steps instead, which reads the
// lines that have arrived without waiting for more.
struct LongCommand {
  bool watching = false;    // a long command runs and the input is looked at
  bool endsAtInputEnd = false;  // the end of input stops it (datagen), or not (perft)
  bool interrupted = false;
  bool quit = false;        // "quit" came meanwhile: the loop ends after it
  bool held = false;        // reader.line holds a line read meanwhile, not yet run
};
LongCommand longCommand;

void beginLongCommand(bool endsAtInputEnd) {
  longCommand.watching = !pendingActive;  // commands from the command line: no input is read
  longCommand.endsAtInputEnd = endsAtInputEnd;
  longCommand.interrupted = longCommand.quit = false;
}

void endLongCommand() { longCommand.watching = false; }

// The next pending command copied into reader.line. False when none is left.
bool nextPending() {
  if (pendingPos >= pending.size()) return false;
  size_t stop = pendingPos;
  while (stop < pending.size() && (static_cast<unsigned char>(pending[stop]) >= 0x20 || isInnerBlank(pending[stop])))
    ++stop;
  size_t length = stop - pendingPos + 1;
  if (!reader.line || reader.capacity < length + 1) growLine(length + 1);
  for (size_t i = 0; i < length - 1; ++i) {
    const char c = pending[pendingPos + i];
    reader.line[i] = isInnerBlank(c) ? ' ' : c;
  }
  reader.line[length - 1] = '\n';
  terminateLine(length);
  pendingPos = stop + 1;
  return true;
}

}  // namespace

Board& gamePosition() { return game; }

void setPendingCommands(const char* commandLine) {
  pending.clear();
  pendingPos = 0;
  pendingActive = false;
  if (!commandLine) return;
  const char* p = commandLine;
  while (*p == ' ') ++p;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (!*p) return;  // the text ends inside the program name
    ++p;
  } else {
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  if (!*p) return;
  for (; *p; ++p) pending += *p == ';' ? '\n' : *p;
  pendingActive = true;
}

bool hasPendingCommands() { return pendingActive; }

bool longCommandInterrupted() {
  LongCommand& c = longCommand;
  while (c.watching && !c.interrupted) {
    const ReadResult r = readLine(false);
    if (r == ReadResult::NotYet) break;
    if (r == ReadResult::End) {
      // The loop ends after the command; perft still counts to the end.
      c.watching = false;
      c.interrupted = c.endsAtInputEnd;
      break;
    }
    const char* p = reader.line;
    skipBlanks(p);
    if (atLineEnd(reader.line)) continue;
    if (matchKeyword(p, "isready")) {
      // Not the output buffer: the command may have a message under way there.
      char answer[16];
      emitOutput(answer, appendNewline(appendText("readyok", answer)));
    } else if (matchKeyword(p, "stop")) {
      c.interrupted = true;
    } else if (matchKeyword(p, "quit")) {
      c.interrupted = c.quit = true;
    } else {
      // Anything else, and everything after it, waits for the command's end,
      // as after "wait" during a search.
      c.held = true;
      c.watching = false;
    }
  }
  return c.interrupted;
}

void setInputReader(InputReader r) {
  inputReader = r ? r : readConsole;
  reader.readPos = reader.readCount = 0;
  reader.length = 0;
  reader.afterCR = reader.ended = false;
}

void releaseLineBuffer() {
  release(reader.line);
  reader.line = nullptr;
  reader.capacity = 0;
  reader.length = 0;
}

void applyReconfiguration() {
  if (!Options.reconfigurePending) return;
  hookApplyReconfiguration();
  Options.reconfigurePending = false;
}

void stopAndWait() {
  if (!hookIsSearching()) return;
  hookStop();
  hookWaitIdle();
}

void newGame() {
  setPosition(game, START_FEN, false);
  hookClearAll();
  hookResetBookMisses();
}

bool executeLine(const char* line) {
  if (static_cast<unsigned char>(line[0]) < 0x20) return true;
  const char* p = line;
  skipBlanks(p);
  char* start = outputBuffer();
  char* end = start;
  bool keepGoing = true;

  if (matchKeyword(p, "go")) {
    end = goCommand(p, end);
  } else if (matchKeyword(p, "position")) {
    end = positionCommand(p, end);
  } else if (matchKeyword(p, "stop")) {
    hookStop();
    hookWaitIdle();
  } else if (matchKeyword(p, "isready")) {
    applyReconfiguration();
    end = appendNewline(appendText("readyok", end));
  } else if (matchKeyword(p, "ponderhit")) {
    hookPonderHit();
  } else if (matchKeyword(p, "ucinewgame")) {
    // The tables it clears belong to a running search too: end that first.
    stopAndWait();
    newGame();
  } else if (matchKeyword(p, "uci")) {
    end = uciCommand(end);
  } else if (matchKeyword(p, "setoption")) {
    end = setoptionCommand(p, end);
  } else if (matchKeyword(p, "quit")) {
    keepGoing = false;
  } else if (matchKeyword(p, "wait")) {
    hookWaitIdle();
  } else if (matchKeyword(p, "perft")) {
    stopAndWait();  // perft raises the priority and uses the game position's stack
    beginLongCommand(false);
    end = perftCommand(p, end);
    endLongCommand();
    keepGoing = !longCommand.quit;
  } else if (matchKeyword(p, "bench")) {
    stopAndWait();  // bench resizes the table and the pool
    hookBench(p, game);
  } else if (matchKeyword(p, "datagen")) {
    stopAndWait();  // its searches take every processor but one
    beginLongCommand(true);
    hookDatagen(p, longCommandInterrupted);
    endLongCommand();
    keepGoing = !longCommand.quit;
  } else if (matchKeyword(p, "bookprobe")) {
    skipBlanks(p);
    hookBookProbe(game, int(clampInteger(parseInteger(p), 1, 12)));
  } else if (matchKeyword(p, "eval")) {
    end = hookEval(game, end);
  } else if (p[0] == 'd' && static_cast<unsigned char>(p[1]) <= 0x20) {
    // A one-letter word matched as a prefix would take every line that
    // starts with "d" (a typo, or a later command such as one for data):
    // it counts only as a whole word, and last.
    end = displayCommand(game, end);
  } else {
    end = appendNewline(echoEscaped(p, 64, appendText("error: unknown command ", end)));
  }

  if (end != start) emitOutput(start, end);
  return keepGoing;
}

void commandLoop() {
  newGame();
  for (;;) {
    bool haveLine = true;
    if (longCommand.held) longCommand.held = false;  // read during perft or datagen
    else haveLine = pendingActive ? nextPending() : readLine() == ReadResult::Line;
    if (!haveLine) break;
    if (!executeLine(reader.line)) break;
  }
  hookStop();
  hookWaitIdle();
}

}  // namespace tarq
