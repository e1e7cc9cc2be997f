#include <cstring>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "io/format.h"
#include "platform/platform.h"
#include "uci/hooks.h"
#include "search/limits.h"
#include "uci/options.h"
#include "uci/tokenizer.h"
#include "uci/uci.h"

namespace tarq {

namespace {

// A bad FEN leaves a board unusable, so FENs are read here first and copied
// into the game position only when they are valid.
Board scratch;

bool isPieceLetter(char c) {
  for (const char* l = "PNBRQKpnbrqk"; *l; ++l)
    if (*l == c) return true;
  return false;
}

void skipSpaces(const char*& p) {
  while (*p == ' ') ++p;
}

void skipNumber(const char*& p) {
  if (*p == '-' || *p == '+') ++p;
  while (*p >= '0' && *p <= '9') ++p;
}

// Where the FEN text of "position fen" stops: at the word "moves" or the line
// end. No FEN field can hold that word.
const char* fenTextEnd(const char* p) {
  for (;;) {
    skipSpaces(p);
    if (atLineEnd(p)) return p;
    if (std::strncmp(p, "moves", 5) == 0 && (p[5] == ' ' || atLineEnd(p + 5))) return p;
    while (*p != ' ' && !atLineEnd(p)) ++p;
  }
}

}  // namespace

const char* fenEnd(const char* p) {
  // Follows the field rules of the FEN reader; only valid FENs matter, as an
  // invalid one is refused before the cursor is used.
  skipSpaces(p);
  int squares = 0;
  while (squares < 64) {
    char c = *p;
    if (isPieceLetter(c)) ++squares;
    else if (c >= '0' && c <= '8') squares += c - '0';
    else if (c != '/') return p;
    ++p;
  }
  skipSpaces(p);
  if (!atLineEnd(p)) ++p;  // side to move: one character
  skipSpaces(p);
  if (*p == '-') ++p;
  else
    while (*p != ' ' && !atLineEnd(p)) ++p;
  skipSpaces(p);
  for (int i = 0; i < 2 && !atLineEnd(p); ++i) {
    if (*p == '-') {
      ++p;
      break;
    }
    ++p;
  }
  skipSpaces(p);
  skipNumber(p);
  skipSpaces(p);
  skipNumber(p);
  return p;
}

void playGameMove(Board& game, Move m) {
  reserveStates(game, 2);
  game.st->givesCheck = givesCheck(game, m);
  doMove(game, m);
  ++game.gamePly;
}

char* positionCommand(const char* p, char* end) {
  skipBlanks(p);
  if (atLineEnd(p)) return appendNewline(appendText("error: unknown command ", end));
  bool ok;
  if (matchKeyword(p, "fen")) {
    // The FEN is read on its own, so that fields left out before "moves"
    // are missing to the reader rather than filled from that word.
    const std::string fen(p, fenTextEnd(p));
    ok = setPosition(scratch, fen.c_str(), Options.chess960);
    p += fenEnd(fen.c_str()) - fen.c_str();
  } else if (matchKeyword(p, "startpos")) {
    ok = setPosition(scratch, START_FEN, false);
  } else {
    return appendNewline(echoEscaped(p, 64, appendText("error: unknown command ", end)));
  }
  if (!ok) return appendNewline(appendText("error: illegal fen", end));

  Board& game = gamePosition();
  copyPosition(scratch, game);

  skipBlanks(p);
  if (matchKeyword(p, "moves")) {
    for (;;) {
      skipBlanks(p);
      if (atLineEnd(p)) break;
      int consumed = 0;
      Move m = parseMove(game, p, &consumed);
      if (m == MOVE_NONE) return appendNewline(echoWord(p, 6, appendText("error: illegal move ", end)));
      p += consumed;
      playGameMove(game, m);
    }
    return end;
  }
  if (!atLineEnd(p)) return appendNewline(echoWord(p, 6, appendText("error: unexpected token ", end)));
  return end;
}

bool parseGoLimits(const char* p, Board& game, SearchLimits& limits, char*& end) {
  limits = SearchLimits{};
  limits.startTime = millisecondsNow();

  // Clocks, increments and moves to go: a negative value is none left, a
  // huge one the largest the field holds.
  auto amount = [&p]() {
    skipBlanks(p);
    return int32_t(clampInteger(parseInteger(p), 0, INT32_MAX));
  };
  // Limits where 0 (or no number) means none: a negative value is the
  // smallest limit, not none and not a wrapped huge one.
  auto limit = [&p](int64_t max) {
    skipBlanks(p);
    const int64_t v = parseInteger(p);
    return v == 0 ? 0 : clampInteger(v, 1, max);
  };
  for (;;) {
    skipBlanks(p);
    if (atLineEnd(p)) break;
    if (matchKeyword(p, "wtime")) limits.time[WHITE] = amount();
    else if (matchKeyword(p, "btime")) limits.time[BLACK] = amount();
    else if (matchKeyword(p, "winc")) limits.inc[WHITE] = amount();
    else if (matchKeyword(p, "binc")) limits.inc[BLACK] = amount();
    else if (matchKeyword(p, "infinite")) limits.infinite = true;
    else if (matchKeyword(p, "movestogo")) limits.movesToGo = amount();
    else if (matchKeyword(p, "nodes")) limits.nodes = uint64_t(limit(INT64_MAX));
    else if (matchKeyword(p, "movetime")) limits.moveTime = int32_t(limit(INT32_MAX));
    else if (matchKeyword(p, "depth")) limits.depth = int32_t(limit(INT32_MAX));
    else if (matchKeyword(p, "mate")) limits.mate = int32_t(limit(MAX_PLY));  // the search scores no longer mate
    else if (matchKeyword(p, "ponder")) limits.ponder = true;
    else if (matchKeyword(p, "searchmoves")) {
      for (;;) {
        skipBlanks(p);
        if (atLineEnd(p)) break;
        int consumed = 0;
        Move m = parseMove(game, p, &consumed);
        if (m == MOVE_NONE) break;  // maybe the next keyword
        p += consumed;
        uint16_t packed = uint16_t(m);
        bool known = false;
        for (uint32_t i = 0; i < limits.searchMovesCount; ++i) known |= limits.searchMoves[i] == packed;
        // Distinct legal moves never exceed the list, but stay inside it regardless.
        if (!known && limits.searchMovesCount < uint32_t(MAX_MOVES))
          limits.searchMoves[limits.searchMovesCount++] = packed;
      }
    } else {
      end = appendNewline(echoWord(p, 64, appendText("error: unexpected token ", end)));
      return false;
    }
  }
  limits.useTimeControl =
      limits.nodes == 0 && limits.depth == 0 && limits.moveTime == 0 && limits.mate == 0 && !limits.infinite;
  return true;
}

char* goCommand(const char* p, char* end) {
  applyReconfiguration();
  SearchLimits limits;
  if (!parseGoLimits(p, gamePosition(), limits, end)) return end;
  // An infinite or pondering search ends only on a command this thread
  // would no longer read while waiting in startSearch: end it here first.
  stopAndWait();
  hookStartSearch(gamePosition(), limits);
  return end;
}

}  // namespace tarq
