#include "tt/tt.h"

#include <cstring>
#include <string>

#include "io/format.h"
#include "platform/platform.h"
#include "platform/require.h"

namespace tarq {

TransTable TT;

namespace {

// Page size of the current large-page block, for the size message.
uint64_t largePageSize = 0;

constexpr uint64_t CHUNK_BYTES = uint64_t(256) << 20;
constexpr const char* NO_FILE = "<empty>";

void printPathMessage(const char* text, const char* path) {
  char* start = outputBuffer();
  char* end = appendText(text, start);
  // Clip a silly path rather than overrun the message buffer.
  size_t n = strnlen(path, OUTPUT_BUFFER_SIZE - 64);
  end = appendBytes(path, n, end);
  end = appendNewline(end);
  emitOutput(start, end);
}

void printFileError(const char* path) { printPathMessage("error: could not read ttfile ", path); }

void printProgress(uint64_t done, uint64_t total) {
  const uint64_t args[2] = {done >> 20, total >> 20};
  printMessage("info string finished %U0 MB of %U1 MB%n", args);
}

}  // namespace

TTProbe probeFullCluster(const TransTable& t, TTCluster* c) {
  // Full cluster, no match: replace the shallowest, stalest entry.
  const int gen = t.generation;
  int best = 0;
  int bestWorth = 0;
  for (int i = 0; i < 3; i++) {
    const uint64_t w = loadEntry(&c->entry[i]);
    const int depth = int8_t(uint8_t(w >> 8));
    const int genBound = uint8_t(w);
    const int worth = depth - 2 * ((gen + 259 - genBound) & 0xFC);
    if (i == 0 || worth < bestWorth) {
      best = i;
      bestWorth = worth;
    }
  }
  return {&c->entry[best], TT_EMPTY_DATA, false};
}

int hashfull(const TransTable& t) {
  int count = 0;
  for (int i = 0; i < 333; i++)
    for (int j = 0; j < 3; j++)
      count += (uint8_t(loadEntry(&t.table[i].entry[j])) & 0xFC) == t.generation;
  return count;
}

void allocateTable(TransTable& t, uint32_t mb) {
  releaseTable(t);
  mb = mb < 1 ? 1 : mb > MAX_HASH_MB ? MAX_HASH_MB : mb;
  const uint64_t count = uint64_t(mb) * CLUSTERS_PER_MB;
  t.table = static_cast<TTCluster*>(allocate(count * sizeof(TTCluster)));
  t.clusterCount = count;
  t.generation = 0;
  clearTable(t);
}

void clearTable(TransTable& t) {
  memset(static_cast<void*>(t.table), 0, t.clusterCount * sizeof(TTCluster));
  t.generation = 0;
}

void releaseTable(TransTable& t) {
  release(t.table);
  t = TransTable{};
}

void initTransTable() {
  const uint64_t count = uint64_t(DEFAULT_HASH_MB) * CLUSTERS_PER_MB;
  TT.table = static_cast<TTCluster*>(allocate(count * sizeof(TTCluster)));
  TT.clusterCount = count;
  TT.largePageBytes = 0;
  TT.generation = 0;
  largePageSize = 0;
}

uint32_t resizeTransTable(uint32_t mb, bool largePages) {
  TARQ_REQUIRE(mb >= 1 && mb <= MAX_HASH_MB);
  // The option limits make this a no-op; it keeps the index bound safe.
  mb = mb < 1 ? 1 : mb > MAX_HASH_MB ? MAX_HASH_MB : mb;
  const uint64_t wanted = uint64_t(mb) * CLUSTERS_PER_MB;
  if (wanted == TT.clusterCount && (TT.largePageBytes != 0) == largePages) return mb;

  // The old table goes first, so that the old and the new never need room
  // at the same time.
  const uint32_t oldMb = uint32_t(TT.clusterCount / CLUSTERS_PER_MB);
  freeTransTable();
  if (largePages) {
    const LargeBlock block = allocateLargePages(size_t(wanted * sizeof(TTCluster)));
    if (block.ptr) {
      TT.table = static_cast<TTCluster*>(block.ptr);
      TT.largePageBytes = block.size;
      largePageSize = block.pageSize;
    }
  }
  if (!TT.table) TT.table = static_cast<TTCluster*>(tryAllocate(size_t(wanted * sizeof(TTCluster))));

  // A size the system will not give is the user's choice, not a reason to
  // stop: the old size again (or, when even that is gone, the largest of the
  // halvings that can be had). Only when no megabyte at all can be had does
  // the fatal allocation end the process.
  uint32_t got = mb;
  if (!TT.table) {
    got = oldMb >= 1 && oldMb < mb ? oldMb : mb / 2;
    for (; got > 1; got /= 2) {
      TT.table = static_cast<TTCluster*>(tryAllocate(size_t(got) * CLUSTERS_PER_MB * sizeof(TTCluster)));
      if (TT.table) break;
    }
    if (!TT.table) {
      got = 1;
      TT.table = static_cast<TTCluster*>(allocate(size_t(CLUSTERS_PER_MB) * sizeof(TTCluster)));
    }
  }
  TT.clusterCount = uint64_t(got) * CLUSTERS_PER_MB;
  TT.generation = 0;

  if (TT.largePageBytes) {
    const uint64_t args[2] = {TT.clusterCount / CLUSTERS_PER_MB, largePageSize / 1024};
    printMessage("info string hash set to %U0 MB page size %U1 KB%n", args);
  } else if (got == mb) {
    const uint64_t args[1] = {TT.clusterCount / CLUSTERS_PER_MB};
    printMessage("info string hash set to %U0 MB no large pages%n", args);
  } else {
    const uint64_t args[2] = {got, mb};
    printMessage("info string hash set to %U0 MB no large pages (%U1 MB cannot be had)%n", args);
  }
  return got;
}

void clearTransTable() { memset(static_cast<void*>(TT.table), 0, TT.clusterCount * sizeof(TTCluster)); }

void clearAll() {
  clearTransTable();
  TT.generation = 0;
}

void freeTransTable() {
  release(TT.table);
  TT.table = nullptr;
  TT.clusterCount = 0;
  TT.largePageBytes = 0;
  largePageSize = 0;
}

void saveTransTable(const char* path) {
  if (strcmp(path, NO_FILE) == 0) {
    printPathMessage("error: could not write ttfile ", path);
    return;
  }
  // A link is followed, so that the file it names is renewed and the link
  // stays; a FIFO or a device is never replaced by a plain file.
  const std::string target = resolveLinks(path);
  if (pathKind(target.c_str()) == PathKind::Other) {
    printPathMessage("error: ttfile is not a regular file ", path);
    return;
  }
  // Written beside the target under a fresh name and renamed over it only
  // when complete: a failed save must not cost the user the file that was
  // there, and no other file is ever opened, replaced or removed.
  std::string temporary;
  const FileHandle h = createTemporaryBeside(target.c_str(), temporary);
  if (h == INVALID_FILE) {
    printPathMessage("error: could not write ttfile ", path);
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(TT.table);
  const uint64_t total = TT.clusterCount * sizeof(TTCluster);
  uint64_t done = 0;
  bool ok = true;
  while (done < total) {
    const uint64_t n = total - done < CHUNK_BYTES ? total - done : CHUNK_BYTES;
    if (!writeFile(h, bytes + done, n)) {
      ok = false;
      break;
    }
    done += n;
    printProgress(done, total);
  }
  closeFile(h);
  if (ok && !renameFile(temporary.c_str(), target.c_str())) ok = false;
  if (!ok) {
    removeFile(temporary.c_str());
    printMessage("error: could not process whole file%n");
  }
}

void loadTransTable(const char* path, uint32_t& hashMb, bool largePages) {
  if (strcmp(path, NO_FILE) == 0) {
    printFileError(path);
    return;
  }
  const FileHandle h = openForRead(path);
  if (h == INVALID_FILE) {
    printFileError(path);
    return;
  }
  const uint64_t size = fileSize(h);
  if (size == 0 || size % (uint64_t(1) << 20) != 0) {
    const uint64_t args[1] = {size};
    printMessage("error: ttfile has funny size 0x%X0%n", args);
    closeFile(h);
    return;
  }
  if ((size >> 20) > MAX_HASH_MB) {
    // Hash cannot go this high, and the cluster index needs a count below 2^32.
    const uint64_t args[2] = {size >> 20, MAX_HASH_MB};
    printMessage("error: ttfile of %U0 MB is larger than the largest hash of %U1 MB%n", args);
    closeFile(h);
    return;
  }

  const uint32_t fileMb = uint32_t(size >> 20);
  hashMb = resizeTransTable(fileMb, largePages);
  if (hashMb != fileMb) {
    // The resize has said that the file's size cannot be had; the smaller
    // table it fell back to cannot hold the file.
    closeFile(h);
    return;
  }

  char* bytes = reinterpret_cast<char*>(TT.table);
  uint64_t done = 0;
  while (done < size) {
    const uint64_t n = size - done < CHUNK_BYTES ? size - done : CHUNK_BYTES;
    if (!readFile(h, bytes + done, n)) {
      printMessage("error: could not process whole file%n");
      break;
    }
    done += n;
    printProgress(done, size);
  }
  closeFile(h);
}

}  // namespace tarq
