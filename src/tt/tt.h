// The transposition table: a hash table shared by every thread of one search,
// mapping a position's 64-bit key to what an earlier search learnt
// about it (a bound on its value, the depth searched, the best move, the
// static evaluation).
//
// Storage: an array of 32-byte clusters (Hash x 32768 of them, so exactly
// Hash MB), page-aligned, optionally on large pages. A cluster holds three
// 8-byte entries and their three 16-bit keys (the top 16 bits of the position
// key; 0 marks an empty slot):
//
//   bytes  0-7  entry 0     24-25 key 0
//          8-15 entry 1     26-27 key 1
//         16-23 entry 2     28-29 key 2
//                           30-31 always 0
//
// Entry, 64 bits, little-endian, read and written as one word:
//
//   63        48 47        32 31        16 15     8 7        2 1    0
//  +------------+------------+------------+--------+----------+------+
//  |   value    |    eval    |    move    | depth  |generation|bound |
//  +------------+------------+------------+--------+----------+------+
//
// value: signed 16-bit search value (mate scores relative to the stored
// position, see valueToTable in the search); eval: signed 16-bit static
// evaluation, VALUE_NONE when unknown; move: the low 16 bits of a Move, 0 =
// none; depth: signed 8-bit plies (quiescence stores 0 or -1, DEPTH_NONE = -6
// marks an evaluation-only entry); generation: the search that last wrote or
// hit the entry, a multiple of 4 kept in the high six bits of the genBound
// byte; bound: BOUND_NONE/UPPER/LOWER/EXACT.
//
// Index: cluster = (low 32 bits of key * clusterCount) >> 32, one 32x32-bit
// multiplication and no division; clusterCount stays below 2^32 because the
// largest Hash (131071 MB) gives 4,294,934,528 clusters.
//
// Replacement: a probe returns the matching slot, else the first empty slot,
// else the slot of least worth = depth - 2 * (generations since its last write
// or hit, times 4); ties go to the lower slot. A store over a different
// position rewrites everything; over the same position it keeps a non-zero
// move unless it brings a new one, and rewrites the rest only for an exact
// bound or a depth above the stored depth minus 4.
//
// Thread safety: probe, store, prefetch and hashfull run concurrently on all
// workers without locks. Entries are single 64-bit relaxed atomic accesses and
// keys separate 16-bit ones, so a reader may pair a key with another writer's
// entry, or meet another position sharing the top 16 key bits: the table is a
// hint, and the search checks a stored move for pseudo-legality before use.
// REQUIRES: initTransTable, resizeTransTable, clearTransTable, clearAll,
// freeTransTable and the table file run on the command-loop thread while no
// search runs; newSearch runs on the main worker before any worker searches.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"

namespace tarq {

enum Bound : int { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

constexpr uint32_t CLUSTERS_PER_MB = 32768;
constexpr uint32_t MAX_HASH_MB = 131071;
constexpr uint32_t DEFAULT_HASH_MB = 16;

// One entry word, as it sits in the cluster.
struct TTEntry {
  uint64_t word;
};

// A decoded entry image (the same 8 bytes, field by field).
struct TTData {
  uint8_t genBound;
  int8_t depth;
  uint16_t move;
  int16_t eval;
  int16_t value;

  int bound() const { return genBound & 3; }
  int generation() const { return genBound & 0xFC; }
};
static_assert(sizeof(TTData) == 8);

struct alignas(32) TTCluster {
  TTEntry entry[3];
  uint16_t key[3];
  uint16_t unused;  // always 0
};
static_assert(sizeof(TTCluster) == 32);

struct TransTable {
  TTCluster* table = nullptr;   // page-aligned cluster array
  uint64_t clusterCount = 0;    // Hash x 32768, always below 2^32
  uint64_t largePageBytes = 0;  // committed large-page bytes; 0 = ordinary pages
  uint8_t generation = 0;       // multiple of 4; +4 per search, wraps at 256
};

// The table of the UCI search (the Hash option). A search session owns its
// own TransTable; every hot-path operation names the table it works on.
extern TransTable TT;

// What probe hands back: the slot to store into later, whether it holds this
// position, and its contents (emptyData when not found: value VALUE_NONE,
// everything else 0).
struct TTProbe {
  TTEntry* entry;
  TTData data;
  bool found;
};

// ---- entry image packing ----
inline TTData unpackEntry(uint64_t w) {
  TTData d;
  d.genBound = uint8_t(w);
  d.depth = int8_t(uint8_t(w >> 8));
  d.move = uint16_t(w >> 16);
  d.eval = int16_t(uint16_t(w >> 32));
  d.value = int16_t(uint16_t(w >> 48));
  return d;
}
inline uint64_t packEntry(const TTData& d) {
  return uint64_t(d.genBound) | (uint64_t(uint8_t(d.depth)) << 8) | (uint64_t(d.move) << 16) |
         (uint64_t(uint16_t(d.eval)) << 32) | (uint64_t(uint16_t(d.value)) << 48);
}

inline uint64_t loadEntry(const TTEntry* e) {
  return std::atomic_ref<uint64_t>(const_cast<TTEntry*>(e)->word).load(std::memory_order_relaxed);
}
inline void storeEntry(TTEntry* e, uint64_t w) {
  std::atomic_ref<uint64_t>(e->word).store(w, std::memory_order_relaxed);
}
inline uint16_t loadKey(const uint16_t* k) {
  return std::atomic_ref<uint16_t>(*const_cast<uint16_t*>(k)).load(std::memory_order_relaxed);
}
inline void storeKey(uint16_t* k, uint16_t v) {
  std::atomic_ref<uint16_t>(*k).store(v, std::memory_order_relaxed);
}

// ---- hot path ----
inline TTCluster* clusterOf(const TransTable& t, uint64_t key) {
  return t.table + ((uint64_t(uint32_t(key)) * t.clusterCount) >> 32);
}

// Brings key's cluster towards the processor; call with a child's key before
// making the move, so the child's probe hits the cache. The line goes into
// every cache level: the probe comes a few hundred instructions later, after
// the move and the accumulator update, and a non-temporal line may be gone
// from the nearest cache by then.
inline void prefetch(const TransTable& t, uint64_t key) { __builtin_prefetch(clusterOf(t, key), 0, 3); }

// What a probe finds in a slot that does not hold the position.
inline constexpr TTData TT_EMPTY_DATA = {0, 0, 0, 0, int16_t(VALUE_NONE)};

// probe's choice of a slot to replace in a full cluster without a match.
TTProbe probeFullCluster(const TransTable& t, TTCluster* c);

// Finds key's slot. A hit refreshes the slot's generation (bound kept); a
// miss returns the first empty slot or the one of least worth. Inline, but
// for the full cluster's choice: the search probes at nearly every node.
inline TTProbe probe(TransTable& t, uint64_t key) {
  TTCluster* c = clusterOf(t, key);
  const uint16_t key16 = uint16_t(key >> 48);
  for (int i = 0; i < 3; i++) {
    const uint16_t k = loadKey(&c->key[i]);
    if (k == 0) return {&c->entry[i], TT_EMPTY_DATA, false};
    if (k == key16) {
      uint64_t w = loadEntry(&c->entry[i]);
      const uint64_t refreshed = (w & ~uint64_t(0xFC)) | t.generation;
      // Skip the write when nothing changes: it would dirty a shared line.
      if (refreshed != w) storeEntry(&c->entry[i], refreshed);
      return {&c->entry[i], unpackEntry(refreshed), true};
    }
  }
  return probeFullCluster(t, c);
}

// Writes a search result into entry (a slot returned by probe for key) with
// the replacement rule above; ends in one 64-bit write. Inline, as probe.
inline void store(const TransTable& t, TTEntry* entry, uint64_t key, Value value, int bound, Depth depth,
                  Move move, Value eval) {
  // Clusters are 32-byte aligned, so the entry's address names its cluster
  // and slot.
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  TTCluster* c = reinterpret_cast<TTCluster*>(address & ~uintptr_t(31));
  const int slot = int((address & 31) >> 3);
  const uint16_t key16 = uint16_t(key >> 48);

  TTData d = unpackEntry(loadEntry(entry));
  const int8_t depth8 = int8_t(depth);
  bool writeAll;
  if (loadKey(&c->key[slot]) != key16) {
    d.move = uint16_t(move);
    storeKey(&c->key[slot], key16);
    writeAll = true;
  } else {
    if (move != MOVE_NONE) d.move = uint16_t(move);
    writeAll = bound == BOUND_EXACT || depth8 > d.depth - 4;
  }
  if (writeAll) {
    d.genBound = uint8_t(t.generation | bound);
    d.depth = depth8;
    d.eval = int16_t(eval);
    d.value = int16_t(value);
  }
  storeEntry(entry, packEntry(d));
}

// ---- per search ----
inline void newSearch(TransTable& t) { t.generation = uint8_t(t.generation + 4); }

// Permille of the first 333 clusters written or hit in this generation.
// Empty slots count when generation is 0 (their genBound is 0).
int hashfull(const TransTable& t);

// The same on the UCI table.
inline TTCluster* clusterOf(uint64_t key) { return clusterOf(TT, key); }
inline void prefetch(uint64_t key) { prefetch(TT, key); }
inline TTProbe probe(uint64_t key) { return probe(TT, key); }
inline void store(TTEntry* entry, uint64_t key, Value value, int bound, Depth depth, Move move, Value eval) {
  store(TT, entry, key, value, bound, depth, move, eval);
}
inline void newSearch() { newSearch(TT); }
inline int hashfull() { return hashfull(TT); }

// ---- a table of its own (a search session): ordinary pages, silent ----

// Allocates mb megabytes (clamped to 1..MAX_HASH_MB) zero-filled, generation
// 0; fatal when memory runs out. Releases what t held before.
void allocateTable(TransTable& t, uint32_t mb);
// Zeroes the table and sets generation 0.
void clearTable(TransTable& t);
void releaseTable(TransTable& t);

// ---- lifetime (command-loop thread, no search running) ----

// Start-up: 16 MB on ordinary pages, generation 0, silent.
void initTransTable();

// Brings the table to mb megabytes and the page kind asked for, then prints
// "info string hash set to N MB page size N KB" or "... no large pages". Does
// nothing (and prints nothing) if size and page kind already match. The new
// table is empty and generation 0. When the system cannot give mb megabytes
// the table gets the old size again on ordinary pages (or, failing that, the
// largest halving of it that can be had) and the one message says so:
// "info string hash set to N MB no large pages (M MB cannot be had)". Only
// a table of 1 MB that cannot be had is fatal. Returns the size in MB.
// REQUIRES: 1 <= mb <= MAX_HASH_MB.
uint32_t resizeTransTable(uint32_t mb, bool largePages);

// Zeroes every byte of the table (generation untouched).
void clearTransTable();

// clearTransTable, then generation 0 ("ucinewgame", Clear Hash, bench).
void clearAll();

// Releases the table; table, clusterCount and largePageBytes become 0.
void freeTransTable();

// ---- table file: the raw cluster array, no header ----

// Writes the table to path in chunks of at most 256 MB, one progress line
// per chunk. The file is written beside path under a fresh temporary name
// (created exclusively) and renamed over path only once complete, so a
// failed save never destroys a good file and no other file is touched. A
// symbolic link is followed: the file it names is replaced, the link stays.
// A path naming something other than a regular file (FIFO, device,
// directory) is refused: "error: ttfile is not a regular file <path>".
// "<empty>" or an uncreatable file: "error: could not write ttfile <path>".
void saveTransTable(const char* path);

// Reads path back: its size (a whole number of MB, 1..MAX_HASH_MB) becomes
// hashMb (the Hash option) and the table is resized to it (honouring
// largePages), then filled in chunks with progress lines. A size that
// cannot be had leaves the file unread and hashMb at what the resize fell
// back to (its message says so). Bad sizes are
// refused with "error: ttfile has funny size 0x<16 hex digits>" (or, above
// MAX_HASH_MB, an "error: " line naming the limit) and change nothing.
void loadTransTable(const char* path, uint32_t& hashMb, bool largePages);

}  // namespace tarq
