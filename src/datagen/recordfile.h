// Record files (see datagen/record.h): a reader that passes on the valid
// records and says what it dropped, and an appending writer shared by the
// self-play threads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "datagen/record.h"
#include "platform/platform.h"

namespace tarq {

// Receives one line of text (no line end) per thing worth telling the user.
using RecordNote = std::function<void(const std::string&)>;

// Reads a record file in blocks. A file whose size is not a multiple of 32
// ends in a partial record (a write cut short): it is dropped with one note.
// Invalid records are skipped; the first few get a note each with their
// index and reason, the rest are only counted.
//
// Not thread-safe; one reader per thread.
class RecordReader {
 public:
  explicit RecordReader(RecordNote note);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // False, with a note, when the file cannot be opened.
  bool open(const char* path);
  // Up to `max` valid records into `out`; 0 once the file is exhausted. The
  // last call also notes the rejected count if there were more than the
  // first few.
  size_t read(PackedRecord* out, size_t max);

  uint64_t recordsInFile() const { return recordCount; }  // whole records, valid or not
  uint64_t rejectedRecords() const { return rejected; }
  uint64_t droppedTailBytes() const { return tailBytes; }

 private:
  RecordNote note;
  std::string path;
  FileHandle file = INVALID_FILE;
  uint64_t recordCount = 0;
  uint64_t nextIndex = 0;
  uint64_t rejected = 0;
  uint64_t tailBytes = 0;
  bool summaryGiven = false;
  std::vector<PackedRecord> block;
};

// Reads the whole file; false only when it cannot be opened.
bool readRecordFile(const char* path, std::vector<PackedRecord>& out, const RecordNote& note);

// Appends blocks of records to one file. A block lands whole or not at all:
// a write that fails part-way is cut back out of the file (only the bytes
// of that write, so that whatever another program appended meanwhile
// stays), and the file always holds whole records. After the first failure
// every append fails. While open, the writer holds a lock on a regular file
// that refuses a second writer (another run appending to the same file).
//
// Thread safety: append and the accessors may be called from any number of
// threads at once; open and close from one thread while no append runs.
// The steps both training-file writers share. openLockedForAppend opens
// `path` for appending and takes the writer's lock on it; INVALID_FILE, with
// the reason in `failure`, when it cannot be opened or another run holds
// it. appendWhole writes `count` bytes at the end; when the write fails
// part-way, what did land is cut back out (so the file keeps ending on a
// whole unit) and `failure` says why.
FileHandle openLockedForAppend(const std::string& path, std::string& failure);
bool appendWhole(FileHandle file, const void* bytes, size_t count, const std::string& path, std::string& failure);

class RecordWriter {
 public:
  RecordWriter() = default;
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Opens (creating if needed) for appending. An existing regular file must
  // read as a record file: its first and last CHECKED_RECORDS whole records
  // (every record of a smaller file) valid, and at least one whole record
  // when it is not empty. Then a partial record at its end (a run killed
  // mid-write) is cut off, so that new records stay aligned; the note says
  // so. False with the reason in error() when the file cannot be opened,
  // another writer holds it, it is not a record file (it is left as it is)
  // or it cannot be repaired.
  static constexpr uint64_t CHECKED_RECORDS = 4096;
  bool open(const char* path, const RecordNote& note);
  bool append(const PackedRecord* records, size_t count);
  void close();

  uint64_t existingRecords() const { return existing; }  // whole records found at open
  uint64_t writtenRecords();
  bool failed();
  std::string error();

 private:
  std::mutex mutex;
  std::string path;
  FileHandle file = INVALID_FILE;
  uint64_t existing = 0;
  uint64_t written = 0;
  std::string failure;
};

}  // namespace tarq
