#include "book/book.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/polyglot_random.h"
#include "io/format.h"
#include "platform/platform.h"
#include "platform/require.h"

namespace tarq {

BookState Book = {nullptr, 1, 0, 0, MOVE_NONE, 0, MOVE_NONE};

namespace {

constexpr size_t RECORD_SIZE = 16;
constexpr uint64_t MAX_CHUNK_RECORDS = 16777216;
constexpr int MAX_TREE_DEPTH = 12;
constexpr uint32_t REPEATS = 0xFFFFFFFFu;

// Castling keys for every 4-bit rights set, so the hash takes one lookup.
constexpr auto CASTLING_KEYS = [] {
  struct Table {
    uint64_t key[16];
  } t{};
  for (int set = 0; set < 16; ++set)
    for (int right = 0; right < 4; ++right)
      if (set & (1 << right)) t.key[set] ^= POLYGLOT_RANDOM[POLYGLOT_CASTLING + right];
  return t;
}();

uint64_t nextRandom() {
  uint64_t s = Book.randomState;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  Book.randomState = s;
  return s * 0x2545F4914F6CDD1DULL;
}

uint64_t readBig(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

void printCount(const char* format, uint64_t n) { printMessage(format, &n); }

// True when the position after the move just made equals one 2, 4, ... plies
// back. Bounded by the array start as well: a copied history may be shorter
// than pliesFromNull claims.
bool repeatsEarlierPosition(const Board& b) {
  const PlyState* st = b.st;
  int back = st->pliesFromNull;
  long available = st - b.stateBegin;
  if (back > available) back = int(available);
  for (int i = 2; i <= back; i += 2)
    if ((st - i)->key == st->key) return true;
  return false;
}

void makeMove(Board& b, Move m) {
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
}

// Index of the first entry with the key, or entryCount when there is none.
uint64_t findFirstEntry(uint64_t key) {
  uint64_t low = 0, high = Book.entryCount;
  while (low < high) {
    uint64_t mid = low + (high - low) / 2;
    uint64_t k = Book.entries[mid].key;
    if (k == key) {
      while (mid > 0 && Book.entries[mid - 1].key == key) --mid;
      return mid;
    }
    if (key < k)
      high = mid;
    else
      low = mid + 1;
  }
  return Book.entryCount;
}

void terminate(BookMoveList& list) {
  list.candidates[list.size] = {MOVE_NONE, 0, 0xFFFFFFFFu, 0};
}

// Depth <= 0 look-ahead: does the book go on for -d more plies from here?
bool bookContinues(Board& b, int d) {
  if (d >= 0) return true;
  BookMoveList list;
  collectBookMoves(b, list);
  if (list.size == 0) return false;
  if (d + 1 >= 0) return true;
  for (int i = 0; i < list.size; ++i) {
    Move m = list.candidates[i].move;
    makeMove(b, m);
    bool passes = bookContinues(b, d + 1);
    undoMove(b, m);
    if (passes) return true;
  }
  return false;
}

// Recomputes cumulatives, total, largest and best; re-terminates.
void summarise(BookMoveList& list) {
  uint32_t total = 0, largest = 0;
  Move best = MOVE_NONE;
  for (int i = 0; i < list.size; ++i) {
    BookCandidate& c = list.candidates[i];
    c.cumulative = total;
    total += c.weight;
    if (best == MOVE_NONE || c.weight >= largest) {
      largest = c.weight;
      best = c.move;
    }
  }
  list.totalWeight = total;
  list.largestWeight = largest;
  list.bestMove = best;
  terminate(list);
}

// The tree listing goes to the console in pieces: a deep tree is far larger
// than one message buffer, so the buffer is flushed whenever it nears full.
struct TreeWriter {
  char buffer[OUTPUT_BUFFER_SIZE];
  char* end = buffer;
  int column = 0;

  void reserve(size_t bytes) {
    if (size_t(buffer + sizeof buffer - end) < bytes) flush();
  }
  void flush() {
    if (end != buffer) emitConsole(buffer, end);
    end = buffer;
  }
};

void printTree(Board& b, int depth, int indent, TreeWriter& out) {
  BookMoveList list;
  if (depth > 0) collectBookMoves(b, list);
  if (depth <= 0 || list.size == 0) {
    out.reserve(2);
    out.end = appendNewline(out.end);
    out.column = 0;
    return;
  }
  for (int i = 0; i < list.size; ++i) {
    const BookCandidate& c = list.candidates[i];
    // Indent at most 12 * 14 characters plus one move: well under 256.
    out.reserve(256);
    while (out.column < indent) {
      *out.end++ = ' ';
      ++out.column;
    }
    char* start = out.end;
    out.end = appendMove(c.move, out.end, &b);
    *out.end++ = '(';
    out.end = appendUnsigned(c.weight, out.end);
    out.end = appendText(") ", out.end);
    out.column = indent + int(out.end - start);
    makeMove(b, c.move);
    printTree(b, depth - 1, out.column, out);
    undoMove(b, c.move);
  }
}

}  // namespace

void initBook() {
  Book.entries = nullptr;
  Book.entryCount = 0;
  Book.misses = 0;
  Book.bookMove = MOVE_NONE;
  Book.bookWeight = 0;
  Book.ponderMove = MOVE_NONE;
  setBookSeed(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void setBookSeed(uint64_t seed) { Book.randomState = seed | 1; }

void freeBook() {
  std::free(Book.entries);
  Book.entries = nullptr;
  Book.entryCount = 0;
}

bool bookLoaded() { return Book.entries != nullptr; }

void resetBookMisses() { Book.misses = 0; }

void loadBook(const char* text) {
  freeBook();
  if (!text) return;
  while (*text == ' ' || *text == '\t') ++text;
  const char* nameEnd = text;
  while (static_cast<unsigned char>(*nameEnd) >= 32) ++nameEnd;
  std::string name(text, nameEnd);
  if (name.compare(0, 7, "<empty>") == 0) return;

  FileHandle file = openForRead(name.c_str());
  if (file == INVALID_FILE) {
    printMessage("info string bad bookfile%n");
    return;
  }
  uint64_t size = fileSize(file);
  if (size == 0 || size % RECORD_SIZE != 0) {
    closeFile(file);
    printMessage("info string bad bookfile%n");
    return;
  }

  uint64_t n = size / RECORD_SIZE;
  uint64_t chunk = n < MAX_CHUNK_RECORDS ? n : MAX_CHUNK_RECORDS;
  // Sizes come from the file: a huge one must fail softly, not abort, so
  // these allocations are allowed to fail (and the product cannot overflow:
  // n <= 2^60 and a BookEntry is 16 bytes).
  BookEntry* entries = n <= SIZE_MAX / sizeof(BookEntry)
                           ? static_cast<BookEntry*>(std::malloc(n * sizeof(BookEntry)))
                           : nullptr;
  // Zero-filled because a short read is not reported: a file that shrinks
  // under us must not leave uninitialised bytes in the book.
  unsigned char* buffer = static_cast<unsigned char*>(std::calloc(chunk, RECORD_SIZE));
  bool ok = entries != nullptr && buffer != nullptr;

  uint64_t zeroWeights = 0, unsorted = 0, previousKey = 0;
  for (uint64_t done = 0; ok && done < n;) {
    uint64_t count = n - done < chunk ? n - done : chunk;
    if (done > 0) std::memset(buffer, 0, count * RECORD_SIZE);
    if (!readFile(file, buffer, count * RECORD_SIZE)) {
      ok = false;
      break;
    }
    for (uint64_t i = 0; i < count; ++i) {
      const unsigned char* r = buffer + i * RECORD_SIZE;
      BookEntry& e = entries[done + i];
      e.key = readBig(r, 8);
      e.move = uint16_t(readBig(r + 8, 2));
      e.weight = uint16_t(readBig(r + 10, 2));
      if (done + i > 0 && e.key < previousKey) ++unsorted;
      if (e.weight == 0) ++zeroWeights;
      previousKey = e.key;
    }
    done += count;
  }
  // A file cut short while we read it is a read failure too.
  if (ok && fileSize(file) != size) ok = false;
  std::free(buffer);
  closeFile(file);
  if (!ok) {
    std::free(entries);
    printMessage("info string could not read bookfile%n");
    return;
  }

  Book.entries = entries;
  Book.entryCount = n;
  printCount("info string %U0 entries in book%n", n);
  if (zeroWeights) printCount("info string %U0 entries have zero weight%n", zeroWeights);
  if (unsorted) printCount("info string undefined behaviour from %U0 unsorted keys%n", unsorted);
  resetBookMisses();
}

uint64_t polyglotKey(const Board& b) {
  uint64_t key = 0;
  for (Bitboard occ = b.occupied(); occ; occ &= occ - 1) {
    Square s = Square(__builtin_ctzll(occ));
    Piece p = b.pieceOn(s);
    int kind = 2 * (typeOf(p) - PAWN) + (colorOf(p) == WHITE ? 1 : 0);
    key ^= POLYGLOT_RANDOM[64 * kind + s];
  }
  key ^= CASTLING_KEYS.key[b.st->castlingRights & 15];
  if (b.st->epSquare != SQ_NONE) key ^= POLYGLOT_RANDOM[POLYGLOT_EN_PASSANT + fileOf(b.st->epSquare)];
  if (b.sideToMove == WHITE) key ^= POLYGLOT_RANDOM[POLYGLOT_TURN];
  return key;
}

void collectBookMoves(Board& b, BookMoveList& list) {
  TARQ_REQUIRE(b.st + 1 < b.stateEnd);
  list.size = 0;
  summarise(list);
  if (!bookLoaded()) return;

  uint64_t key = polyglotKey(b);
  uint64_t first = findFirstEntry(key);
  if (first == Book.entryCount) return;

  ScoredMove legal[MAX_MOVES];
  uint32_t repeats[MAX_MOVES];
  ScoredMove* legalEnd = generateLegal(b, legal);
  int legalCount = int(legalEnd - legal);
  for (int i = 0; i < legalCount; ++i) {
    makeMove(b, legal[i].move);
    repeats[i] = repeatsEarlierPosition(b) ? REPEATS : 0;
    undoMove(b, legal[i].move);
  }

  for (uint64_t e = first; e < Book.entryCount && Book.entries[e].key == key; ++e) {
    if (list.size == MAX_BOOK_CANDIDATES) break;
    uint32_t raw = Book.entries[e].move;
    // The book counts promotions from 1 (knight); the engine's low two
    // type bits count them from 0 and are 0 for every other move.
    if (raw & 0x7000) raw -= 0x1000;
    for (int i = 0; i < legalCount; ++i) {
      if ((legal[i].move & 0x3FFF) != (raw & 0x3FFF)) continue;
      list.candidates[list.size++] = {legal[i].move, Book.entries[e].weight, 0, repeats[i]};
      break;
    }
  }
  summarise(list);
}

BookProbe probeBook(Board& b, int bookDepth, bool bestBookMove) {
  BookProbe result = {MOVE_NONE, 0, MOVE_NONE};
  Book.bookMove = MOVE_NONE;
  Book.bookWeight = 0;
  Book.ponderMove = MOVE_NONE;
  if (Book.misses >= 3) return result;

  // The look-ahead of a negative BookDepth goes that many plies deep.
  reserveStates(b, (bookDepth < 0 ? -bookDepth : 0) + 4);
  BookMoveList list;
  if (bookDepth > 0) {
    if (b.gamePly >= bookDepth) return result;
    collectBookMoves(b, list);
  } else {
    BookMoveList all;
    collectBookMoves(b, all);
    list.size = 0;
    for (int i = 0; i < all.size; ++i) {
      Move m = all.candidates[i].move;
      makeMove(b, m);
      bool passes = bookContinues(b, bookDepth);
      undoMove(b, m);
      if (passes) list.candidates[list.size++] = all.candidates[i];
    }
    summarise(list);
  }

  if (list.size == 0) {
    ++Book.misses;
    return result;
  }

  const BookCandidate* chosen = nullptr;
  if (list.totalWeight == 0) {
    chosen = &list.candidates[list.size - 1];
  } else {
    // The largest weight is that of the unfiltered list: with BestBookMove a
    // repeating best move is not replaced by a weaker one.
    uint32_t largest = list.largestWeight;
    bool keepSingle = bestBookMove && list.size == 1;
    int kept = 0;
    for (int i = 0; i < list.size; ++i) {
      const BookCandidate& c = list.candidates[i];
      if (c.repeats && !keepSingle) continue;
      if (bestBookMove && c.weight < largest) continue;
      list.candidates[kept++] = c;
    }
    list.size = kept;
    summarise(list);
    if (list.totalWeight == 0) {
      ++Book.misses;
      return result;
    }
    uint32_t r = uint32_t(nextRandom() % list.totalWeight);
    for (int i = 0; i < list.size; ++i)
      if (list.candidates[i].cumulative <= r) chosen = &list.candidates[i];
  }

  result.move = chosen->move;
  result.weight = chosen->weight;
  makeMove(b, result.move);
  BookMoveList replies;
  collectBookMoves(b, replies);
  result.ponder = replies.bestMove;
  undoMove(b, result.move);

  Book.bookMove = result.move;
  Book.bookWeight = result.weight;
  Book.ponderMove = result.ponder;
  return result;
}

void printBookTree(const Board& b, int64_t depth) {
  int d = depth == 0 ? 1 : depth >= 1 && depth <= MAX_TREE_DEPTH ? int(depth) : MAX_TREE_DEPTH;
  Board scratch;
  copyPosition(b, scratch);
  reserveStates(scratch, MAX_TREE_DEPTH + 2);
  TreeWriter out;
  printTree(scratch, d, 0, out);
  out.flush();
}

}  // namespace tarq
