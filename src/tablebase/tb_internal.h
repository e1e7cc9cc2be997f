// Internal records of the tablebase prober, shared by the registry
// (registry.cpp), the file decoder (decode.cpp) and the probes (probe.cpp).
// Nothing outside src/tablebase includes this header.
//
// Stores: one TbEntry per registered material combination (fixed arrays of
// 254 piece and 256 pawn tables), the key -> entry hash of 1024 buckets of 5
// slots, and the 64-slot most-recently-used cache of loaded DTZ tables.
//
// Trust policy for file contents: every offset, count and index read from a
// mapped file is checked against the mapping before it is followed. A file
// that fails a check is "corrupted": the loaders reject it outright, and a
// probe that meets an inconsistency inside a block gives up (success 0)
// instead of reading past the block. No table byte is ever read outside its
// mapping.
//
// Thread safety: registration and release run on the command-loop thread
// while no search runs. During a search the registry is read-only except for
// the lazy WDL load of one entry, which happens under the tablebase lock with
// the ready flag tested before and after taking it (release/acquire). Hash
// slot keys are atomics because a failed load clears them while other
// threads may be looking them up. The DTZ cache is used by the main search
// thread at "go" only, before the helpers run, and takes no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/board.h"
#include "platform/platform.h"

namespace tarq::tb {

constexpr int MAX_PIECE_TABLES = 254;
constexpr int MAX_PAWN_TABLES = 256;
constexpr int HASH_BUCKETS = 1024;
constexpr int HASH_SLOTS = 5;
constexpr int DTZ_CACHE_SLOTS = 64;
constexpr int MAX_TB_PIECES = 6;

// One compressed section (one side, one file section) of a table file.
struct PairsData {
  const uint8_t* indexTable = nullptr;  // 6 bytes per index entry
  const uint8_t* sizeTable = nullptr;   // 16-bit block sizes (value count - 1)
  const uint8_t* data = nullptr;        // blocks of 2^blockExp bytes
  const uint8_t* offsets = nullptr;     // 16-bit first symbol per code length
  const uint8_t* symPat = nullptr;      // 3 bytes per symbol
  std::unique_ptr<uint64_t[]> base;     // left-aligned, per code length
  std::unique_ptr<uint16_t[]> symLen;   // values in a symbol, minus one
  uint64_t numIndices = 0;
  uint32_t numBlocks = 0;   // entries of the size table
  uint32_t realBlocks = 0;  // blocks actually stored in the data area
  uint32_t numSyms = 0;
  uint8_t indexBits = 0;
  uint8_t blockExp = 0;
  uint8_t minLen = 0;
  uint8_t maxLen = 0;
  uint8_t constValue = 0;
  bool constant = false;
};

struct SideData {
  uint8_t pieceOrder[MAX_TB_PIECES] = {};  // file piece codes in index order
  uint8_t norm[MAX_TB_PIECES] = {};        // group sizes
  uint64_t factors[MAX_TB_PIECES] = {};
  uint64_t tbSize = 0;
  PairsData pairs;
};

// A registered material combination and, once ready, its WDL file.
struct TbEntry {
  FileMapping file{nullptr, 0};
  uint64_t key = 0;   // first side of the name as White
  uint64_t key2 = 0;  // colours swapped
  std::atomic<bool> ready{false};
  bool broken = false;  // a load failed; probes fail quietly until re-init
  bool corruptReported = false;
  uint8_t numPieces = 0;
  bool symmetric = false;
  bool hasPawns = false;
  char name[16] = {};
  uint8_t encType = 0;       // piece tables
  uint8_t pawns[2] = {0, 0};  // pawn tables: leading group, other side
  uint8_t pieceCount[16] = {};  // by file piece code (1..6, 9..14)
  int numSections = 1;
  bool split = false;  // both sides stored
  SideData sides[4][2];

  void reset();
};

struct DtzEntry {
  FileMapping file{nullptr, 0};
  const TbEntry* wdl = nullptr;  // material data shared with the WDL entry
  int numSections = 1;
  SideData sections[4];
  uint8_t flags[4] = {};
  uint16_t mapIdx[4][4] = {};
  const uint8_t* map = nullptr;
};

struct HashSlot {
  std::atomic<uint64_t> key{0};
  TbEntry* entry = nullptr;
};

struct DtzSlot {
  uint64_t key1 = 0;
  uint64_t key2 = 0;
  DtzEntry* entry = nullptr;
};

// ---- registry (registry.cpp) ----
extern HashSlot HashTable[HASH_BUCKETS][HASH_SLOTS];
extern DtzSlot DtzCache[DTZ_CACHE_SLOTS];

// The slot holding `key`, or null.
HashSlot* findSlot(uint64_t key);
// Maps the entry's WDL file if that has not happened yet (under the lock).
// False when the file is missing or corrupted (message printed once).
bool ensureWdlLoaded(TbEntry& e, HashSlot& slot);
// Reports a probe-time inconsistency of a mapped table once and drops the
// table from further probing (the mapping stays until the next re-init).
void reportCorruptAtProbe(TbEntry& e);
void printCorrupted();  // "Corrupted table."
// Loads the DTZ table of the entry; null if missing or corrupted.
DtzEntry* loadDtz(const TbEntry& e);
void freeDtz(DtzEntry* d);

// Material key of a piece-count array indexed by board Piece code.
uint64_t materialKeyOf(const int counts[16]);

// ---- decoding (decode.cpp) ----
void initDecodingTables();  // idempotent
// Header parsing of a mapped file into the entry; false if the file does
// not fit its own header (corrupted).
bool parseWdl(TbEntry& e, const uint8_t* data, size_t size);
bool parseDtz(DtzEntry& d, const TbEntry& e, const uint8_t* data, size_t size);

// Index of a position whose squares are in pos[0 .. n-1] (modified).
uint64_t encodePiece(const TbEntry& e, const SideData& sd, int* pos);
uint64_t encodePawn(const TbEntry& e, const SideData& sd, int* pos);
int pawnFile(const TbEntry& e, int* pos);

// The byte stored at idx, or -1 when the file turns out inconsistent.
int decompressPairs(const PairsData& d, uint64_t idx);

int kkIndexForTest(int t, int s);

}  // namespace tarq::tb
