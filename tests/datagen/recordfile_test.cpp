// Reading and appending record files: partial tails, bad records, failed
// writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datagen/recordfile.h"
#include "datagen/encode.h"
#include "datagen_env.h"

namespace tarq {
namespace {

class RecordFiles : public testing::Test {
 protected:
  void SetUp() override {
    startDatagenTables();
    const char* fens[] = {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 20",
                          "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"};
    for (int i = 0; i < 3; i++) {
      Board b;
      ASSERT_TRUE(setPosition(b, fens[i], false));
      records.push_back(packRecord(trainingPosition(b, Value(10 * i - 7))));
    }
  }

  RecordNote collect() {
    return [this](const std::string& text) { notes.push_back(text); };
  }

  void writeBytes(const std::string& path, const void* data, size_t size) {
    FileHandle h = createForWrite(path.c_str());
    ASSERT_NE(h, INVALID_FILE);
    ASSERT_TRUE(writeFile(h, data, size));
    closeFile(h);
  }

  std::vector<PackedRecord> read(const std::string& path) {
    std::vector<PackedRecord> out;
    EXPECT_TRUE(readRecordFile(path.c_str(), out, collect()));
    return out;
  }

  static bool same(const std::vector<PackedRecord>& a, const std::vector<PackedRecord>& b) {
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
  bad.bytes[26] = 7;
  for (int i = 0; i < 15; i++) file.push_back(bad);
  file.push_back(records[1]);
  writeBytes(path, file.data(), file.size() * RECORD_SIZE);

  RecordReader reader(collect());
  ASSERT_TRUE(reader.open(path.c_str()));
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
    RecordWriter w;
    ASSERT_TRUE(w.open(path.c_str(), collect()));
    EXPECT_EQ(w.existingRecords(), 0u);
    EXPECT_TRUE(w.append(records.data(), 2));
  }
  // An earlier run cut short in the middle of a record.
  {
    FileHandle h = openForAppend(path.c_str());
    ASSERT_TRUE(writeFile(h, records[2].bytes, 5));
    closeFile(h);
  }
  RecordWriter w;
  ASSERT_TRUE(w.open(path.c_str(), collect()));
  EXPECT_EQ(w.existingRecords(), 2u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("partial record (5 bytes)"), std::string::npos) << notes[0];
  EXPECT_TRUE(w.append(&records[2], 1));
  EXPECT_EQ(w.writtenRecords(), 1u);
  w.close();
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
    EXPECT_FALSE(w.append(records.data(), 1));
  }
  rmdir(dir.c_str());
}

TEST_F(RecordFiles, FullDiskStopsEveryLaterAppend) {
  RecordWriter w;
  ASSERT_TRUE(w.open("/dev/full", collect()));
  EXPECT_FALSE(w.append(records.data(), 3));
  EXPECT_TRUE(w.failed());
  EXPECT_NE(w.error().find("cannot write to /dev/full"), std::string::npos) << w.error();
  EXPECT_FALSE(w.append(records.data(), 1));
  EXPECT_EQ(w.writtenRecords(), 0u);
}

}  // namespace
}  // namespace tarq
