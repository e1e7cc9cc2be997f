/*
 * Reads and appends files of fixed-size records, judging their content with unpackRecord on both
 * sides. The reader works block by block and hands on the records that unpack; readRecordFile runs
 * it to the end into a vector. The writer first checks the head and tail of an existing file
 * through a separate handle, then opens and locks it, cuts off a partial record, and only then
 * accepts appends. Its mutex guards the handle, the written count and the failure text.
 */
#include "datagen/recordfile.h"

#include <algorithm>
#include <cstring>

namespace tarq {

namespace {

// Rejections named one by one before the reader only counts them.
constexpr uint64_t NAMED_REJECTIONS = 10;
constexpr size_t READ_BLOCK_RECORDS = 65536;

}  // namespace

RecordReader::RecordReader(RecordNote n) : note(std::move(n)) {}

RecordReader::~RecordReader() { closeFile(file); }

bool RecordReader::open(const char* p) {
  closeFile(file);
  path = p;
  recordCount = nextIndex = rejected = tailBytes = 0;
  summaryGiven = false;
  file = openForRead(p);
  if (file == INVALID_FILE) {
    note("cannot open record file " + path);
    return false;
  }
  const uint64_t size = fileSize(file);
  // A file of 100 bytes gives 3 records and a tail of 4 bytes.
  recordCount = size / RECORD_SIZE;
  tailBytes = size % RECORD_SIZE;
  if (tailBytes)
    note("record file " + path + " ends in a partial record (" + std::to_string(tailBytes) +
         " bytes): dropped");
  return true;
}

// Rejected records take no place in `out`, so the loop goes on past them until `out` is full or
// the file ends. With `max` above 0, a result of 0 therefore means the end, not a block of bad
// records.
size_t RecordReader::read(PackedRecord* out, size_t max) {
  size_t n = 0;
  while (n < max && nextIndex < recordCount) {
    const uint64_t left = recordCount - nextIndex;
    // Never more than the room left in `out`, so a block in which every record is valid still
    // fits.
    const size_t want = size_t(std::min<uint64_t>({left, max - n, READ_BLOCK_RECORDS}));
    block.assign(want, PackedRecord{});  // zeros: a short read fails validation instead of repeating data
    if (!readFile(file, block.data(), want * RECORD_SIZE)) {
      note("read error in record file " + path + " after record " + std::to_string(nextIndex));
      // Makes this the end of the file: later calls return 0, and recordsInFile() no longer counts
      // the records from the failed block on.
      recordCount = nextIndex;
      break;
    }
    for (size_t i = 0; i < want; i++, nextIndex++) {
      TrainingPosition unused;
      if (const char* why = unpackRecord(block[i], unused)) {
        if (++rejected <= NAMED_REJECTIONS)
          note("record file " + path + ": record " + std::to_string(nextIndex) + " rejected: " + why);
        continue;
      }
      out[n++] = block[i];
    }
  }
  // With 12 rejections, ten were named and this one note gives the total; summaryGiven keeps
  // further calls at the end from repeating it.
  if (n == 0 && !summaryGiven && rejected > NAMED_REJECTIONS) {
    note("record file " + path + ": " + std::to_string(rejected) + " records rejected in all");
  }
  if (n == 0) summaryGiven = true;
  return n;
}

bool readRecordFile(const char* path, std::vector<PackedRecord>& out, const RecordNote& note) {
  RecordReader reader(note);
  if (!reader.open(path)) return false;
  const size_t base = out.size();
  // Room for every whole record after what `out` already holds; the last resize gives back the
  // places of rejected ones.
  out.resize(base + size_t(reader.recordsInFile()));
  size_t at = base;
  while (size_t got = reader.read(out.data() + at, out.size() - at)) at += got;
  out.resize(at);
  return true;
}

RecordWriter::~RecordWriter() { close(); }

namespace {

// Empty when the file is missing, empty, not a regular file (nothing stored
// to judge) or its first and last `checked` whole records are valid; else
// why it is no record file. Read through a handle of its own before the
// file is opened for appending, which on some systems excludes readers.
std::string recordFileProblem(const char* path, uint64_t checked) {
  const FileHandle h = openForRead(path);
  if (h == INVALID_FILE) return "";
  const uint64_t size = fileSize(h);
  const uint64_t whole = size / RECORD_SIZE;
  if (size > 0 && whole == 0) {
    closeFile(h);
    return "holds " + std::to_string(size) + " bytes, less than one record";
  }
  std::string problem;
  std::vector<PackedRecord> block;
  auto check = [&](uint64_t first, uint64_t count) {
    block.resize(size_t(count));
    if (!readFileAt(h, first * RECORD_SIZE, block.data(), size_t(count) * RECORD_SIZE)) {
      problem = "cannot be read back";
      return;
    }
    for (uint64_t i = 0; i < count && problem.empty(); i++) {
      TrainingPosition unused;
      if (const char* why = unpackRecord(block[size_t(i)], unused))
        problem = "does not read as records (record " + std::to_string(first + i) + ": " + why + ")";
    }
  };
  if (whole) check(0, std::min(whole, checked));
  // The tail starts no earlier than the head ended. With `checked` 4096, a file of 5000 records
  // has 0 to 4095 checked first and then the remaining 904; one of 10000 has its last 4096 checked
  // and the middle skipped.
  const uint64_t tail = whole > checked ? std::min(whole - checked, checked) : 0;
  if (problem.empty() && tail) check(whole - tail, tail);
  closeFile(h);
  return problem;
}

}  // namespace

FileHandle openLockedForAppend(const std::string& path, std::string& failure) {
  const FileHandle file = openForAppend(path.c_str());
  if (file == INVALID_FILE) {
    failure = "cannot open " + path + " for writing";
    return INVALID_FILE;
  }
  if (!lockForWriting(file)) {
    closeFile(file);
    failure = path + " is being written by another run; give each run its own file";
    return INVALID_FILE;
  }
  return file;
}

bool appendWhole(FileHandle file, const void* bytes, size_t count, const std::string& path, std::string& failure) {
  // Must be taken before the write, as it is the length the file is cut back to.
  const uint64_t before = fileSize(file);
  if (writeFile(file, bytes, count)) return true;
  failure = "cannot write to " + path + ": " + lastWriteError();
  // Only this write's bytes are taken back; if even that fails, a reader
  // drops the cut-off last unit.
  if (fileSize(file) > before) resizeFile(file, before);
  return false;
}

bool RecordWriter::open(const char* p, const RecordNote& note) {
  // Before the guard, because close() locks the same mutex, which is not recursive.
  close();
  std::lock_guard<std::mutex> guard(mutex);
  path = p;
  failure.clear();
  written = 0;
  if (const std::string problem = recordFileProblem(p, CHECKED_RECORDS); !problem.empty()) {
    failure = path + " " + problem + ": not a record file, left as it is";
    return false;
  }
  file = openLockedForAppend(path, failure);
  if (file == INVALID_FILE) return false;
  auto refuse = [&](const std::string& why) {
    failure = why;
    closeFile(file);
    file = INVALID_FILE;
    return false;
  };
  // Measured with the lock held, after any earlier writer has let go. For 1000 bytes, existing is
  // 31 and the file is cut to 992.
  const uint64_t size = fileSize(file);
  existing = size / RECORD_SIZE;
  if (size % RECORD_SIZE) {
    const uint64_t whole = existing * RECORD_SIZE;
    if (!resizeFile(file, whole)) return refuse(path + " ends in a partial record and cannot be repaired");
    note("datagen: " + path + " ended in a partial record (" + std::to_string(size - whole) +
         " bytes), cut off before appending");
  }
  return true;
}

bool RecordWriter::append(const PackedRecord* records, size_t count) {
  std::lock_guard<std::mutex> guard(mutex);
  // A failure stays until the next open(), since a failed write may have left a cut-off record
  // that would misalign everything appended after it.
  if (file == INVALID_FILE || !failure.empty()) return false;
  if (count == 0) return true;
  if (!appendWhole(file, records, count * RECORD_SIZE, path, failure)) return false;
  written += count;
  return true;
}

// Leaves the failure text and the counts in place, so they can still be read after closing.
void RecordWriter::close() {
  std::lock_guard<std::mutex> guard(mutex);
  closeFile(file);
  file = INVALID_FILE;
}

uint64_t RecordWriter::writtenRecords() {
  std::lock_guard<std::mutex> guard(mutex);
  return written;
}

bool RecordWriter::failed() {
  std::lock_guard<std::mutex> guard(mutex);
  return !failure.empty();
}

// Copied under the lock, as an append in another thread may be setting the text.
std::string RecordWriter::error() {
  std::lock_guard<std::mutex> guard(mutex);
  return failure;
}

}  // namespace tarq
