/*
 * Moves 32-byte position records between disk and memory. loadDataset takes the files in order;
 * readRecordFile appends each one's records to the training vector, picking the raw or the game
 * reader by the leading magic, and the tail of what was just appended then moves to validation.
 * Fatal problems return false with a text in error, while dropped data is only reported on log.
 * The readers append and do not clear, so a failed call can leave records from before the failure
 * in the output.
 */
#include "dataset.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "datagen/gamerecord.h"
#include "files.h"

namespace tarq::train {

namespace {

constexpr int MESSAGES_PER_FILE = 5;
constexpr size_t CHUNK = 1 << 16;

// Rewinds so that the chosen reader starts at byte 0 again. A file shorter than the magic counts
// as raw records.
bool startsWithGameMagic(FILE* f) {
  char head[tarq::GAME_MAGIC_SIZE];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  return n == sizeof head && std::memcmp(head, tarq::GAME_FILE_MAGIC, sizeof head) == 0;
}

// A game file (datagen/gamerecord.h): read in blocks, a game that runs past
// a block's end is kept for the next one.
bool readGameFile(FILE* f, const std::string& path, uint64_t size, std::vector<Record>& out, std::ostream& log,
                  std::string& error, uint64_t limit) {
  // Every position costs at least one 4-byte ply entry: an upper bound that
  // only reserves address space beyond what is filled.
  const uint64_t bound = size / tarq::GAME_PLY_SIZE;
  // Taking the smaller of the two also keeps the sum from wrapping when limit is UINT64_MAX.
  if (out.capacity() < out.size() + std::min(bound, limit)) out.reserve(out.size() + size_t(std::min(bound, limit)));
  constexpr size_t BUFFER = size_t(1) << 20;
  // Without this a game could fill the buffer and still be incomplete: nothing would be consumed,
  // fread would be asked for 0 bytes, and the loop would never end.
  static_assert(BUFFER >= tarq::GAME_MAGIC_SIZE + tarq::GAME_HEADER_SIZE + tarq::GAME_MAX_PLIES * tarq::GAME_PLY_SIZE,
                "the longest game fits in the buffer");
  std::vector<uint8_t> buffer(BUFFER);
  // Bytes at the front of buffer that are not decoded yet.
  size_t held = 0;
  uint64_t offset = 0, kept = 0;  // offset: file position of buffer[0]
  bool end = false;
  while (!end && kept < limit) {
    const size_t n = std::fread(buffer.data() + held, 1, buffer.size() - held, f);
    // A short read means either the end of the file or an error; only ferror tells them apart.
    if (n < buffer.size() - held) {
      if (std::ferror(f)) {
        error = "read error in " + path + ": " + std::strerror(errno);
        return false;
      }
      end = true;
    }
    held += n;
    const char* damage = nullptr;
    const size_t used = tarq::decodeGames(
        buffer.data(), held,
        [&](const tarq::PackedRecord& r) {
          // The callback has no way to stop the decoder, so the rest of the block is ignored here
          // and the loop condition ends the reading afterwards.
          if (kept >= limit) return;
          Record rec;
          std::memcpy(&rec, r.bytes, sizeof rec);
          out.push_back(rec);
          ++kept;
        },
        damage);
    if (damage) {
      error = path + ": damaged game at byte " + std::to_string(offset + used) + ": " + damage;
      return false;
    }
    // Moves the unfinished game to the front; the ranges may overlap, hence memmove. With 1048576
    // bytes held and 1048000 used, 576 stay and the next fread asks for 1048000.
    std::memmove(buffer.data(), buffer.data() + used, held - used);
    held -= used;
    offset += used;
  }
  // Leftover bytes are normal when the limit stopped the loop, so only a run to the end of the
  // file is reported as cut off.
  if (held && kept < limit)
    log << "warning: " << path << ": dropping the " << held << " bytes of a cut-off last game\n";
  return true;
}

}  // namespace

// Keeps the order of the patterns, and within one pattern the sorted order glob returns, which
// fixes the order of the records later on. A file matched by two patterns is listed twice.
bool expandInputs(const std::vector<std::string>& patterns, std::vector<std::string>& files, std::string& error) {
  for (const std::string& p : patterns) {
    glob_t g;
    const int rc = glob(p.c_str(), 0, nullptr, &g);
    if (rc == GLOB_NOMATCH || (rc == 0 && g.gl_pathc == 0)) {
      globfree(&g);
      error = "no file matches " + p;
      return false;
    }
    if (rc != 0) {
      globfree(&g);
      error = "cannot expand " + p;
      return false;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) files.emplace_back(g.gl_pathv[i]);
    globfree(&g);
  }
  return true;
}

bool readRecordFile(const std::string& path, std::vector<Record>& out, std::ostream& log, std::string& error,
                    uint64_t limit) {
  File f = openRegularFile(path, error);
  struct stat st;
  if (!f) return false;
  if (fstat(fileno(f.get()), &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const uint64_t size = uint64_t(st.st_size);
  if (startsWithGameMagic(f.get())) return readGameFile(f.get(), path, size, out, log, error, limit);
  const uint64_t whole = size / sizeof(Record);
  if (size % sizeof(Record))
    log << "warning: " << path << ": " << size << " bytes is not a whole number of 32-byte records; dropping the "
        << size % sizeof(Record) << " bytes of the truncated last record\n";
  const uint64_t wanted = whole < limit ? whole : limit;
  if (out.capacity() < out.size() + wanted) out.reserve(out.size() + wanted);

  std::vector<Record> chunk(CHUNK);
  // index counts the records read and kept those accepted, so rejected records do not use up the
  // limit.
  uint64_t index = 0, rejected = 0, kept = 0;
  while (index < whole && kept < limit) {
    const size_t n = size_t(std::min<uint64_t>(CHUNK, whole - index));
    // The size promised n more records, so a short read is a failure even at end of file; errno is
    // only quoted when the stream has its error flag set.
    if (std::fread(chunk.data(), sizeof(Record), n, f.get()) != n) {
      error = "read error in " + path + (std::ferror(f.get()) ? std::string(": ") + std::strerror(errno) : "");
      return false;
    }
    for (size_t i = 0; i < n && kept < limit; ++i) {
      const std::string why = validateRecord(chunk[i]);
      if (why.empty()) {
        out.push_back(chunk[i]);
        ++kept;
        continue;
      }
      // Counts every rejection but prints the first 5: with 8 bad records there are 5 messages and
      // a total, with exactly 5 there is no total.
      if (++rejected <= MESSAGES_PER_FILE)
        log << "warning: " << path << ": record " << index + i << " rejected: " << why << "\n";
    }
    index += n;
  }
  if (rejected > MESSAGES_PER_FILE)
    log << "warning: " << path << ": " << rejected << " records rejected in all\n";
  return true;
}

bool writeRecordFile(const std::string& path, const std::vector<Record>& records, std::string& error) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // The explicit flush brings out errors in buffered data while they can still be returned.
  if (std::fwrite(records.data(), sizeof(Record), records.size(), f.get()) != records.size() ||
      std::fflush(f.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool loadDataset(const std::vector<std::string>& files, double validationFraction, uint64_t maxRecords,
                 Dataset& out, std::ostream& log, std::string& error) {
  // One allocation for everything: growing a multi-gigabyte vector file by
  // file would need twice the memory while it moves.
  uint64_t expected = 0;
  for (const std::string& path : files) {
    struct stat st;
    // Only an estimate for the reservation; a file that stat cannot reach adds nothing here and is
    // left to readRecordFile to report.
    if (stat(path.c_str(), &st) == 0) expected += uint64_t(st.st_size) / sizeof(Record);
  }
  out.train.reserve(size_t(std::min(expected, maxRecords)));

  uint64_t total = 0;
  for (const std::string& path : files) {
    if (total >= maxRecords) break;
    const size_t start = out.train.size();
    if (!readRecordFile(path, out.train, log, error, maxRecords - total)) return false;
    const size_t n = out.train.size() - start;
    total += n;
    // Taken per file from its accepted records: of 1000 at a fraction of 0.05 the last 50 go to
    // validation and 950 stay. Rounding means that 9 records give none. total has already counted
    // both parts, so maxRecords covers them together.
    const size_t nVal = size_t(std::llround(double(n) * validationFraction));
    out.validation.insert(out.validation.end(), out.train.end() - std::ptrdiff_t(nVal), out.train.end());
    out.train.resize(out.train.size() - nVal);
  }
  if (out.train.empty()) {
    error = "no valid training records in the input";
    return false;
  }
  return true;
}

// n is fixed before anything is appended, so the copies are not mirrored again. With 1000 records
// of which 600 have a mirror, the vector ends at 1600 and the result is 600.
size_t appendFileMirrors(std::vector<Record>& records) {
  const size_t n = records.size();
  const size_t extra = size_t(std::count_if(records.begin(), records.end(), hasFileMirror));
  records.reserve(n + extra);
  for (size_t i = 0; i < n; ++i)
    if (hasFileMirror(records[i])) records.push_back(mirrorFiles(records[i]));
  return extra;
}

}  // namespace tarq::train
