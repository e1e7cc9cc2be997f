// The table registry: which material combinations have files along
// "SyzygyPath", their hash by material key, the lazy mapping of WDL files
// and the loading of DTZ files.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "io/format.h"
#include "platform/platform.h"
#include "platform/require.h"
#include "tablebase/tablebase.h"
#include "tablebase/tb_internal.h"

namespace tarq {

// Turns a search path into a registry of endgame tables that probes look up by material key.
// initTablebases splits the path into directories, and registerAll tries each material combination
// and hashes those with a non-empty WDL file, without reading its contents. A probe then goes
// through findSlot to ensureWdlLoaded, which maps and parses the file on first use; loadDtz does
// the same for a DTZ file that the cache asks for. A new path releases everything first, so
// entries and slots obtained earlier must not be in use then.
int TbMaxPieces = 0;

namespace tb {

// Buckets are chosen by the top ten bits of the material key. Clearing a slot's key retires it
// while its entry pointer stays, so the slot still counts as occupied until releaseAll.
HashSlot HashTable[HASH_BUCKETS][HASH_SLOTS];
DtzSlot DtzCache[DTZ_CACHE_SLOTS];

namespace {

// One directory from the path, with the number of files opened in it so far.
struct Directory {
  std::string path;
  uint64_t found = 0;
};

std::string PathCopy;
std::vector<Directory> Directories;
uint64_t TablesTried = 0;
int PieceTablesUsed = 0;
int PawnTablesUsed = 0;
TbEntry PieceEntries[MAX_PIECE_TABLES];
TbEntry PawnEntries[MAX_PAWN_TABLES];

// Serialises the lazy mapping of WDL files (and the counters it touches).
std::mutex TbLock;

constexpr uint8_t WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr uint8_t DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};

void printLine(const char* a, const char* b = "", const char* c = "") {
  char* start = outputBuffer();
  char* end = appendText(a, start);
  end = appendText(b, end);
  end = appendText(c, end);
  end = appendNewline(end);
  emitOutput(start, end);
}

[[noreturn]] void capacityExhausted(const char* text) {
  printLine(text);
  exitProcess(1);
}

// Tries the directories in path order, so a table present in two of them comes from the first. The
// caller owns the returned handle.
FileHandle openTableFile(const char* name, const char* suffix) {
  // Counted once per name, not per directory. Later loads count too, so the totals describe the
  // registry only when printed straight after registerAll.
  ++TablesTried;
  for (Directory& d : Directories) {
    std::string full = d.path + "/" + name + suffix;
    FileHandle h = openForRead(full.c_str());
    // An empty file (a failed copy, a placeholder) holds no table: look on.
    if (h != INVALID_FILE && fileSize(h) == 0) {
      closeFile(h);
      h = INVALID_FILE;
    }
    if (h != INVALID_FILE) {
      ++d.found;
      return h;
    }
  }
  return INVALID_FILE;
}

// False when no directory has the file (empty files do not count).
bool mapTableFile(const char* name, const char* suffix, FileMapping& out) {
  FileHandle h = openTableFile(name, suffix);
  if (h == INVALID_FILE) return false;
  out = mapFile(h);
  closeFile(h);
  return true;
}

bool hasMagic(const FileMapping& m, const uint8_t magic[4]) {
  return m.view && m.size >= 4 && std::memcmp(m.view, magic, 4) == 0;
}

int typeOfLetter(char c) {
  switch (c) {
    case 'K': return KING;
    case 'Q': return QUEEN;
    case 'R': return ROOK;
    case 'B': return BISHOP;
    case 'N': return KNIGHT;
    case 'P': return PAWN;
    default: return 0;
  }
}

// Only tests that the WDL file exists and derives from the name what the encoder and the hash
// need; ensureWdlLoaded opens the file again when a probe wants it.
void registerTable(const char* name) {
  FileHandle h = openTableFile(name, ".rtbw");
  if (h == INVALID_FILE) return;
  closeFile(h);

  int counts[16] = {};
  int swapped[16] = {};
  int side = 0;
  for (const char* p = name; *p; ++p) {
    if (*p == 'v') {
      side = 1;
      continue;
    }
    int t = typeOfLetter(*p);
    if (!t) continue;
    ++counts[makePiece(side, t)];
    ++swapped[makePiece(side ^ 1, t)];
  }
  const uint64_t key = materialKeyOf(counts);
  // The same material with colours exchanged. For KQvK it is the key of a board where Black has
  // the queen, so one file answers both; for KQvKQ the two keys are equal and the table is
  // symmetric.
  const uint64_t key2 = materialKeyOf(swapped);
  const bool pawns = counts[makePiece(WHITE, PAWN)] + counts[makePiece(BLACK, PAWN)] > 0;

  TbEntry* e;
  if (pawns) {
    if (PawnTablesUsed == MAX_PAWN_TABLES) capacityExhausted("TBMAX_PAWN limit too low!");
    e = &PawnEntries[PawnTablesUsed++];
  } else {
    if (PieceTablesUsed == MAX_PIECE_TABLES) capacityExhausted("TBMAX_PIECE limit too low!");
    e = &PieceEntries[PieceTablesUsed++];
  }
  // Must come before the fields are filled, as it wipes them all.
  e->reset();
  // Names are at most 15 letters; strncpy's truncation warning misfires
  // here under some inlining (the profile-guided build), so copy by length.
  const size_t nameLength = strnlen(name, sizeof e->name - 1);
  std::memcpy(e->name, name, nameLength);
  e->name[nameLength] = 0;
  e->key = key;
  e->key2 = key2;
  e->symmetric = key == key2;
  e->hasPawns = pawns;
  int n = 0;
  for (int p = 0; p < 16; ++p) {
    n += counts[p];
    // File codes: pawn 1 .. king 6, plus 8 for the second side of the name.
    if (counts[p] && typeOf(p) >= PAWN) e->pieceCount[8 * colorOf(p) + typeOf(p) - 1] = uint8_t(counts[p]);
  }
  e->numPieces = uint8_t(n);
  if (pawns) {
    int first = counts[makePiece(WHITE, PAWN)], second = counts[makePiece(BLACK, PAWN)];
    // The side with fewer pawns leads, unless it has none: KPPvKP gives pawns {1, 2}, while KPPvK
    // keeps {2, 0}. Probing reads pawns[0] as the number of leading pawns, so it must not be zero.
    if (second > 0 && (first == 0 || second < first)) std::swap(first, second);
    e->pawns[0] = uint8_t(first);
    e->pawns[1] = uint8_t(second);
  } else {
    int unique = 0, smallest = 16;
    for (int p = 0; p < 16; ++p) {
      if (counts[p] == 1) ++unique;
      if (counts[p] > 1 && counts[p] < smallest) smallest = counts[p];
    }
    // Both kings count as unique pieces. KQvK has three unique pieces and gets type 0, while KRRvK
    // has only the kings and gets type 2.
    e->encType = uint8_t(unique >= 3 ? 0 : unique == 2 ? 2 : 1 + smallest);
  }
  if (n > TbMaxPieces) TbMaxPieces = n;

  // Takes the first slot without an entry. A full bucket ends the process rather than losing a
  // table.
  auto insert = [e](uint64_t k) {
    HashSlot* bucket = HashTable[k >> 54];
    int i = 0;
    while (i < HASH_SLOTS && bucket[i].entry) ++i;
    if (i == HASH_SLOTS) capacityExhausted("HSHMAX too low!");
    bucket[i].key.store(k, std::memory_order_relaxed);
    bucket[i].entry = e;
  };
  insert(key);
  // A symmetric table has one key, and a second insert would only waste a slot.
  if (key2 != key) insert(key2);
}

// Generates 510 names of three to six pieces. Letters within a side run in the order of LETTERS,
// and index 0 is a filler so that loops start at 1. The longest name has seven letters, which fits
// the buffer.
void registerAll() {
  static const char LETTERS[] = " QRBNP";
  auto reg = [](std::initializer_list<int> first, std::initializer_list<int> second) {
    char name[16];
    char* p = name;
    *p++ = 'K';
    for (int x : first) *p++ = LETTERS[x];
    *p++ = 'v';
    *p++ = 'K';
    for (int x : second) *p++ = LETTERS[x];
    *p = 0;
    registerTable(name);
  };
  for (int x = 1; x <= 5; ++x) reg({x}, {});
  // Starting y at x leaves out the mirrored name: KRvKQ is never tried because KQvKR covers it
  // through its second key.
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y) reg({x}, {y});
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y) reg({x, y}, {});
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y)
      for (int z = 1; z <= 5; ++z) reg({x, y}, {z});
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y)
      for (int z = y; z <= 5; ++z) reg({x, y, z}, {});
  // The second side may not come before the first in letter order. With x=1, y=2 and z=1, w starts
  // at 2, so KQRvKQR is tried but KQRvKQQ is not, having been registered as KQQvKQR.
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y)
      for (int z = x; z <= 5; ++z)
        for (int w = (z == x ? y : z); w <= 5; ++w) reg({x, y}, {z, w});
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y)
      for (int z = y; z <= 5; ++z)
        for (int w = 1; w <= 5; ++w) reg({x, y, z}, {w});
  for (int x = 1; x <= 5; ++x)
    for (int y = x; y <= 5; ++y)
      for (int z = y; z <= 5; ++z)
        for (int w = z; w <= 5; ++w) reg({x, y, z, w}, {});
}

// Takes no lock, so no probe may be running. The entries are reset before the counters, because
// the counters bound those loops.
void releaseAll() {
  for (int i = 0; i < PieceTablesUsed; ++i) PieceEntries[i].reset();
  for (int i = 0; i < PawnTablesUsed; ++i) PawnEntries[i].reset();
  for (DtzSlot& s : DtzCache) {
    freeDtz(s.entry);
    s = DtzSlot();
  }
  for (auto& bucket : HashTable)
    for (HashSlot& s : bucket) {
      s.key.store(0, std::memory_order_relaxed);
      s.entry = nullptr;
    }
  PathCopy.clear();
  Directories.clear();
  TablesTried = 0;
  PieceTablesUsed = 0;
  PawnTablesUsed = 0;
  TbMaxPieces = 0;
}

}  // namespace

// Runs both on release and again when registerTable reuses the entry, so unmapFile also meets a
// null view here.
void TbEntry::reset() {
  unmapFile(file);
  file = FileMapping{nullptr, 0};
  key = key2 = 0;
  ready.store(false, std::memory_order_relaxed);
  broken = corruptReported = false;
  numPieces = 0;
  symmetric = hasPawns = split = false;
  std::memset(name, 0, sizeof name);
  encType = 0;
  pawns[0] = pawns[1] = 0;
  std::memset(pieceCount, 0, sizeof pieceCount);
  numSections = 1;
  for (auto& section : sides)
    for (SideData& sd : section) sd = SideData();
}

// XORs one Zobrist number per piece, using the count as the square index: two white rooks
// contribute entries 0 and 1 of that piece. The result depends on material alone and must match
// the key the board keeps.
uint64_t materialKeyOf(const int counts[16]) {
  uint64_t k = 0;
  for (int p = 0; p < 16; ++p)
    for (int i = 0; i < counts[p]; ++i) k ^= ZobristPsq[p][i];
  return k;
}

// Compares the whole key, since a bucket holds different materials. Slots retired by a cleared key
// no longer match.
HashSlot* findSlot(uint64_t key) {
  HashSlot* bucket = HashTable[key >> 54];
  for (int i = 0; i < HASH_SLOTS; ++i)
    if (bucket[i].key.load(std::memory_order_relaxed) == key && bucket[i].entry) return &bucket[i];
  return nullptr;
}

namespace {

// Takes the table out of the hash under both of its keys, so that later
// probes miss it without touching the file again.
void dropFromHash(const TbEntry& e) {
  for (uint64_t k : {e.key, e.key2}) {
    HashSlot* bucket = HashTable[k >> 54];
    for (int i = 0; i < HASH_SLOTS; ++i)
      if (bucket[i].entry == &e) bucket[i].key.store(0, std::memory_order_relaxed);
  }
}

}  // namespace

// Double-checked locking: the common case is a single atomic load, and only the first probes of a
// table wait on the lock.
bool ensureWdlLoaded(TbEntry& e, HashSlot& slot) {
  if (e.ready.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> guard(TbLock);
  // Another thread may have finished the load, or failed at it, while this one waited.
  if (e.ready.load(std::memory_order_relaxed)) return true;
  if (e.broken) return false;
  FileMapping m{nullptr, 0};
  if (!mapTableFile(e.name, ".rtbw", m)) {
    printLine("Could not find ", e.name, ".rtbw");
    slot.key.store(0, std::memory_order_relaxed);
    e.broken = true;
    return false;
  }
  if (!hasMagic(m, WDL_MAGIC) || !parseWdl(e, static_cast<const uint8_t*>(m.view), m.size)) {
    printLine("Corrupted table.");
    unmapFile(m);
    // Parsing may have stopped halfway, so whatever it filled in is discarded.
    for (auto& section : e.sides)
      for (SideData& sd : section) sd = SideData();
    // Only the slot this probe came through is retired; a probe under the other key is stopped by
    // broken.
    slot.key.store(0, std::memory_order_relaxed);
    e.broken = true;
    return false;
  }
  e.file = m;
  // Published last: the release pairs with the acquire above, so a thread that sees ready also
  // sees the parsed sides and the mapping.
  e.ready.store(true, std::memory_order_release);
  return true;
}

void printCorrupted() { printLine("Corrupted table."); }

// Reports once per table however many probes hit it. The file stays mapped, because other threads
// may still be decoding from it.
void reportCorruptAtProbe(TbEntry& e) {
  std::lock_guard<std::mutex> guard(TbLock);
  if (e.corruptReported) return;
  e.corruptReported = true;
  printLine("Corrupted table.");
  dropFromHash(e);
}

// The caller owns the result and releases it with freeDtz. Null covers both a missing and a
// rejected file, and dtzForKey caches that null, so the file is not tried again while its slot
// lasts.
DtzEntry* loadDtz(const TbEntry& e) {
  FileMapping m{nullptr, 0};
  if (!mapTableFile(e.name, ".rtbz", m)) return nullptr;
  DtzEntry* d = new DtzEntry();
  if (!hasMagic(m, DTZ_MAGIC) || !parseDtz(*d, e, static_cast<const uint8_t*>(m.view), m.size)) {
    printLine("Corrupted table.");
    unmapFile(m);
    delete d;
    return nullptr;
  }
  d->file = m;
  return d;
}

void freeDtz(DtzEntry* d) {
  if (!d) return;
  unmapFile(d->file);
  delete d;
}

}  // namespace tb

void initTablebases(const char* path) {
  // A real path needs the Zobrist numbers set up beforehand, since the material keys are built
  // from them.
  TARQ_REQUIRE(!path || !*path || ZobristSide != 0);
  static bool first = true;
  if (first) {
    tb::initDecodingTables();
    first = false;
  } else {
    tb::releaseAll();
  }
  if (!path || !*path) return;

  tb::PathCopy = path;
  // Read as unsigned so that bytes above 127 in directory names do not compare below a space and
  // end the path.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tb::PathCopy.c_str());
  for (;;) {
    while (*p == ' ') ++p;
    const unsigned char* start = p;
    while (*p >= ' ' && *p != ';') ++p;
    const unsigned char* stop = p;
    while (stop > start && stop[-1] == ' ') --stop;  // blanks around a name are no part of it
    tb::Directories.push_back({std::string(reinterpret_cast<const char*>(start), size_t(stop - start)), 0});
    // Anything but a semicolon here, be it the terminator or a control character, ends the list.
    // "a ; b c" gives the directories "a" and "b c".
    if (*p != ';') break;
    ++p;
  }
  for (auto& slot : tb::DtzCache) slot = tb::DtzSlot();
  tb::registerAll();
}

void printTablebaseCounts() {
  // Keep a message inside the output buffer even for absurd directory names.
  constexpr size_t MAX_SHOWN = OUTPUT_BUFFER_SIZE - 128;
  for (const tb::Directory& d : tb::Directories) {
    char* start = outputBuffer();
    char* end = appendText("info string found ", start);
    end = appendUnsigned(d.found, end);
    end = appendText(" tablebases in \"", end);
    // Only the name can be long: the fixed text, up to 20 digits and the closing quote take 55
    // bytes of the 128 held back, leaving ample room for the newline.
    end = appendBytes(d.path.data(), std::min(d.path.size(), MAX_SHOWN), end);
    end = appendText("\"", end);
    end = appendNewline(end);
    emitOutput(start, end);
  }
  char* start = outputBuffer();
  char* end = appendText("info string found ", start);
  end = appendUnsigned(uint64_t(tb::PieceTablesUsed + tb::PawnTablesUsed), end);
  end = appendText(" of ", end);
  end = appendUnsigned(tb::TablesTried, end);
  end = appendText(" tablebases", end);
  end = appendNewline(end);
  emitOutput(start, end);
}

void setTablebasePath(const char* value) {
  // Null or a value starting with "<empty>" unloads all tables, and the count then reads 0 of 0.
  if (!value || std::strncmp(value, "<empty>", 7) == 0)
    initTablebases(nullptr);
  else
    initTablebases(value);
  printTablebaseCounts();
}

}  // namespace tarq
