// Reading and appending record files: partial tails, bad records, failed
// writes, files that are no record files, two writers of one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datagen/recordfile.h"
#include "datagen/encode.h"
#include "datagen_env.h"

namespace tarq {
namespace {

// Runs the record reader and writer on real files: regular ones, a named pipe, /dev/full and a
// file under a size limit. The fixture packs three valid records that the tests write, damage and
// compare. Readers and writers given collect() put their notes into one shared vector, so a test
// that uses both has to clear it before judging the second. Partial and damaged files are laid
// down with the plain file calls, which puts the damage at an exact byte.
class RecordFiles : public testing::Test {
 protected:
  void SetUp() override {
    startDatagenTables();
    const char* fens[] = {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 20",
                          "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"};
    for (int i = 0; i < 3; i++) {
      Board b;
      ASSERT_TRUE(setPosition(b, fens[i], false));
      // The scores come out as -7, 3 and 13, so the records differ in score as well as position
      // and a lost or swapped one shows up in same().
      records.push_back(packRecord(trainingPosition(b, Value(10 * i - 7))));
    }
  }

  RecordNote collect() {
    // The callback keeps a pointer to the fixture, so it may be called only while the fixture
    // lives.
    return [this](const std::string& text) { notes.push_back(text); };
  }

  void writeBytes(const std::string& path, const void* data, size_t size) {
    FileHandle h = createForWrite(path.c_str());
    // A failed ASSERT leaves this helper, not the test that called it, which then goes on with
    // whatever is on disk.
    ASSERT_NE(h, INVALID_FILE);
    ASSERT_TRUE(writeFile(h, data, size));
    closeFile(h);
  }

  std::string bytesOf(const std::string& path) {
    const FileHandle h = openForRead(path.c_str());
    EXPECT_NE(h, INVALID_FILE) << path;
    std::string bytes(size_t(fileSize(h)), '\0');
    EXPECT_TRUE(readFile(h, bytes.data(), bytes.size()));
    closeFile(h);
    return bytes;
  }

  std::vector<PackedRecord> read(const std::string& path) {
    std::vector<PackedRecord> out;
    EXPECT_TRUE(readRecordFile(path.c_str(), out, collect()));
    return out;
  }

  static bool same(const std::vector<PackedRecord>& a, const std::vector<PackedRecord>& b) {
    // The sizes are compared first because std::equal walks b for as long as a lasts and would run
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const PackedRecord& x, const PackedRecord& y) {
             return std::equal(x.bytes, x.bytes + RECORD_SIZE, y.bytes);
           });
  }

  std::vector<PackedRecord> records;
  std::vector<std::string> notes;
};

TEST_F(RecordFiles, ReaderDropsAPartialLastRecordAndSaysSo) {
  const std::string path = scratchPath("tail.bin");
  writeBytes(path, records.data(), 3 * RECORD_SIZE - 11);  // the third record cut after 21 bytes
  const std::vector<PackedRecord> back = read(path);
  EXPECT_TRUE(same(back, {records[0], records[1]}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("partial record (21 bytes)"), std::string::npos) << notes[0];
}

TEST_F(RecordFiles, ReaderSkipsInvalidRecordsNamingTheFirstFew) {
  const std::string path = scratchPath("bad.bin");
  std::vector<PackedRecord> file;
  PackedRecord bad = records[0];
  // Byte 26 is the result. The rest of the record stays valid, so the reason given for the
  // rejection can only be this byte.
  bad.bytes[26] = 7;
  for (int i = 0; i < 15; i++) file.push_back(bad);
  file.push_back(records[1]);
  writeBytes(path, file.data(), file.size() * RECORD_SIZE);

  RecordReader reader(collect());
  ASSERT_TRUE(reader.open(path.c_str()));
  // Four slots are fewer than the 15 bad records in front. The reader has to go on past them
  // within one call, since a return of 0 ends the loop below and would lose records[1].
  PackedRecord buffer[4];
  std::vector<PackedRecord> back;
  while (size_t n = reader.read(buffer, 4)) back.insert(back.end(), buffer, buffer + n);
  EXPECT_TRUE(same(back, {records[1]}));
  EXPECT_EQ(reader.rejectedRecords(), 15u);
  ASSERT_EQ(notes.size(), 11u);  // ten named, then the count
  EXPECT_NE(notes[0].find("record 0 rejected: result out of range"), std::string::npos) << notes[0];
  EXPECT_NE(notes[10].find("15 records rejected"), std::string::npos) << notes[10];
}

TEST_F(RecordFiles, MissingFileIsANoteNotACrash) {
  std::vector<PackedRecord> out;
  EXPECT_FALSE(readRecordFile(scratchPath("absent.bin").c_str(), out, collect()));
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(RecordFiles, WriterAppendsToWhatIsThereAndRepairsAPartialTail) {
  const std::string path = scratchPath("append.bin");
  {
    // Nothing calls close here: the end of the block gives up this writer's hold on the file,
    // without which the later open of the same path would be refused.
    RecordWriter w;
    ASSERT_TRUE(w.open(path.c_str(), collect()));
    EXPECT_EQ(w.existingRecords(), 0u);
    EXPECT_TRUE(w.append(records.data(), 2));
  }
  // An earlier run cut short in the middle of a record.
  {
    FileHandle h = openForAppend(path.c_str());
    // The file is now 2 * 32 + 5 = 69 bytes long. The next open has to take it back to 64, or the
    // record appended after it would start off the 32-byte grid.
    ASSERT_TRUE(writeFile(h, records[2].bytes, 5));
    closeFile(h);
  }
  RecordWriter w;
  ASSERT_TRUE(w.open(path.c_str(), collect()));
  EXPECT_EQ(w.existingRecords(), 2u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("partial record (5 bytes)"), std::string::npos) << notes[0];
  EXPECT_TRUE(w.append(&records[2], 1));
  // writtenRecords counts this writer's own appends; the two records found at open are in
  // existingRecords.
  EXPECT_EQ(w.writtenRecords(), 1u);
  w.close();
  // The note about the repair is dropped, so that the last check hears the reader alone.
  notes.clear();
  EXPECT_TRUE(same(read(path), records));
  EXPECT_TRUE(notes.empty());
}

TEST_F(RecordFiles, UnwritablePlacesFailWithAReason) {
  const std::string dir = scratchPath("dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string plainFile = scratchPath("plain");
  writeBytes(plainFile, "x", 1);
  // Tests run as root, which ignores permission bits: these fail for everyone.
  for (const std::string& path : {dir, plainFile + "/under_a_file.bin", std::string("/nonexistent/dir/x.bin")}) {
    RecordWriter w;
    EXPECT_FALSE(w.open(path.c_str(), collect())) << path;
    EXPECT_NE(w.error().find("cannot open " + path + " for writing"), std::string::npos) << w.error();
    // An append after a failed open must fail too, so that a caller who missed the first error
    // still learns of it.
    EXPECT_FALSE(w.append(records.data(), 1));
  }
  rmdir(dir.c_str());
}

TEST_F(RecordFiles, FullDiskStopsEveryLaterAppend) {
  RecordWriter w;
  // /dev/full opens like any file but fails each write for lack of space, so the error first shows
  // at the append.
  ASSERT_TRUE(w.open("/dev/full", collect()));
  EXPECT_FALSE(w.append(records.data(), 3));
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.error(), "cannot write to /dev/full: disk full");
  EXPECT_FALSE(w.append(records.data(), 1));
  EXPECT_EQ(w.writtenRecords(), 0u);
}

TEST_F(RecordFiles, AReaderThatGoesAwayIsNamedAsTheCause) {
  const std::string fifo = scratchPath("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so that opening for writing does not wait
  ASSERT_GE(reader, 0);
  RecordWriter w;
  ASSERT_TRUE(w.open(fifo.c_str(), collect()));
  // One record fits into the pipe's buffer, so this succeeds although nobody reads it.
  EXPECT_TRUE(w.append(records.data(), 1));
  close(reader);
  // Writing to a pipe without a reader also raises SIGPIPE, which by default ends the process.
  // Reaching the next line shows that the append gets an error to report instead.
  EXPECT_FALSE(w.append(records.data(), 1));
  EXPECT_EQ(w.error(), "cannot write to " + fifo + ": the reader closed it");
  w.close();
  removeFile(fifo.c_str());
}

// Appending to a file that is not a training file would cut its last bytes
// and bury it under records: it is refused and left byte for byte.
TEST_F(RecordFiles, AFileThatDoesNotReadAsRecordsIsLeftAlone) {
  // Two valid records make 64 bytes, so text put behind them begins at record 2, the number the
  // error has to name.
  std::string records64(reinterpret_cast<const char*>(records[0].bytes), RECORD_SIZE);
  records64 += std::string(reinterpret_cast<const char*>(records[1].bytes), RECORD_SIZE);
  std::string manyRecords;
  // This makes 12288 records, three times CHECKED_RECORDS (4096). The 64 zero bytes of the last
  // case become records 12288 and 12289, and the error names the first of them.
  for (uint64_t i = 0; i < RecordWriter::CHECKED_RECORDS * 3; i++)
    manyRecords += std::string(reinterpret_cast<const char*>(records[i % 3].bytes), RECORD_SIZE);
  struct Case {
    const char* name;
    std::string content;
    const char* why;
  };
  const Case cases[] = {
      {"short text", "hello\n", "holds 6 bytes, less than one record"},
      {"text", std::string(200, 'x') + "\n", "does not read as records (record 0: "},
      {"records then text", records64 + "notes appended by hand, longer than a record\n", "does not read as records (record 2: "},
      // Past the records checked at the start, the end is checked too.
      {"damage at the end", manyRecords + std::string(64, '\0'), "(record 12288: not exactly one king per side)"},
  };
  for (const Case& c : cases) {
    const std::string path = scratchPath("notrecords.bin");
    writeBytes(path, c.content.data(), c.content.size());
    RecordWriter w;
    EXPECT_FALSE(w.open(path.c_str(), collect())) << c.name;
    EXPECT_NE(w.error().find(path + " "), std::string::npos) << w.error();
    EXPECT_NE(w.error().find(c.why), std::string::npos) << c.name << ": " << w.error();
    EXPECT_NE(w.error().find("not a record file, left as it is"), std::string::npos) << w.error();
    // The append and the close come before the comparison because neither of them may touch a
    // refused file.
    EXPECT_FALSE(w.append(records.data(), 1));
    w.close();
    EXPECT_EQ(bytesOf(path), c.content) << c.name;
  }
  // Damage in the middle of a large file is left to the reader, which skips it.
  std::string middle = manyRecords;
  // Record 4096 + 5 = 4101 is zeroed: behind the records checked at the start and far from the
  // last one, 12287.
  middle.replace(RecordWriter::CHECKED_RECORDS * RECORD_SIZE + 5 * RECORD_SIZE, RECORD_SIZE, std::string(RECORD_SIZE, '\0'));
  const std::string path = scratchPath("middle.bin");
  writeBytes(path, middle.data(), middle.size());
  RecordWriter w;
  EXPECT_TRUE(w.open(path.c_str(), collect())) << w.error();
}

TEST_F(RecordFiles, ASecondWriterOfOneFileIsRefused) {
  const std::string path = scratchPath("shared.bin");
  RecordWriter first, second;
  ASSERT_TRUE(first.open(path.c_str(), collect()));
  EXPECT_FALSE(second.open(path.c_str(), collect()));
  EXPECT_EQ(second.error(), path + " is being written by another run; give each run its own file");
  // The refused attempt must leave the first writer able to go on.
  EXPECT_TRUE(first.append(records.data(), 2));
  first.close();
  // The same object opens the file once the first has closed it, so a failed open does not spoil a
  // writer for later use.
  ASSERT_TRUE(second.open(path.c_str(), collect())) << second.error();
  EXPECT_EQ(second.existingRecords(), 2u);
}

// A write cut short by a full disk takes back its own bytes only: records
// that another program appended after this writer opened the file stay.
TEST_F(RecordFiles, AFailedWriteTakesBackOnlyItsOwnBytes) {
  const std::string path = scratchPath("sizelimit.bin");
  writeBytes(path, records.data(), 2 * RECORD_SIZE);
  // The file size limit stands in for a full disk; in a child, so that it
  // limits nothing else.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child answers through its exit code, since a failed EXPECT in it would not reach the
  // parent: 0 is success, 2 to 5 tell which step failed. _exit skips the exit handlers and buffers
  // inherited from the parent.
  if (child == 0) {
    RecordWriter w;
    if (!w.open(path.c_str(), [](const std::string&) {})) _exit(2);
    // This record arrives after w opened the file, so the length w saw then, 64 bytes, is out of
    // date: the file now has 96.
    const FileHandle other = openForAppend(path.c_str());
    if (!writeFile(other, &records[2], RECORD_SIZE)) _exit(3);
    closeFile(other);
    // Writing past the limit raises SIGXFSZ, which would end the child. Ignored, it leaves the
    // write to fail with an error.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 4 * 32 + 10 = 138 bytes. The append wants to go from 96 to 192, so 42 bytes
    // fit, one record and a piece of the next. Those 42 have to go again, back to 96 and not to
    // 64.
    const rlimit limit{4 * RECORD_SIZE + 10, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    const bool failed = !w.append(records.data(), 3) && w.error() == "cannot write to " + path + ": file too large";
    _exit(failed ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same(read(path), records));  // its two, then the other program's one
}

}  // namespace
}  // namespace tarq
