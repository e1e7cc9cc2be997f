// Discovery and counting of table files along the search path.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tb_support.h"

namespace tarq {
namespace {

using tbtest::captureOutput;
using tbtest::TempDir;

void touch(const std::filesystem::path& p) { std::ofstream(p.string()).put('\0'); }

std::string countsAfter(const char* path) {
  return captureOutput([&] {
    initTablebases(path);
    printTablebaseCounts();
  });
}

TEST(TablebaseRegistry, NoPathReportsNothingFound) {
  tbtest::initBoardTables();
  EXPECT_EQ(countsAfter(nullptr), "info string found 0 of 0 tablebases\r\n");
  EXPECT_EQ(TbMaxPieces, 0);
  EXPECT_EQ(countsAfter(""), "info string found 0 of 0 tablebases\r\n");
  EXPECT_EQ(captureOutput([] { setTablebasePath("<empty>"); }),
            "info string found 0 of 0 tablebases\r\n");
}

TEST(TablebaseRegistry, SharedDirectoryCountsEveryWdlFile) {
  TB_REQUIRE_TABLES();
  tbtest::initBoardTables();
  const std::string dir = tbtest::syzygyDir();
  EXPECT_EQ(countsAfter(dir.c_str()), "info string found 40 tablebases in \"" + dir +
                                          "\"\r\ninfo string found 40 of 510 tablebases\r\n");
  EXPECT_EQ(TbMaxPieces, 5);
  initTablebases(nullptr);
  EXPECT_EQ(TbMaxPieces, 0);
}

// Every name the registry tries must exist when all spellings of all
// materials up to six pieces are present, and exactly 510 are tried: the
// list covers each material once, in its canonical spelling.
TEST(TablebaseRegistry, AllSixPieceNamesAreTriedOnce) {
  tbtest::initBoardTables();
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string letters = "QRBNP";
  std::vector<std::string> sides;  // non-increasing letter index order, 0..4 pieces
  std::function<void(std::string, size_t, int)> build = [&](std::string s, size_t from, int left) {
    sides.push_back(s);
    if (left == 0) return;
    for (size_t i = from; i < letters.size(); ++i) build(s + letters[i], i, left - 1);
  };
  build("", 0, 4);
  int files = 0;
  for (const std::string& a : sides)
    for (const std::string& b : sides)
      if (a.size() + b.size() >= 1 && a.size() + b.size() <= 4) {
        touch(dir.path / ("K" + a + "vK" + b + ".rtbw"));
        ++files;
      }
  ASSERT_GT(files, 510);
  std::string out = countsAfter(dir.str().c_str());
  EXPECT_NE(out.find("info string found 510 of 510 tablebases\r\n"), std::string::npos) << out;
  EXPECT_EQ(TbMaxPieces, 6);
  initTablebases(nullptr);
}

TEST(TablebaseRegistry, DirectoryListSplitting) {
  tbtest::initBoardTables();
  TempDir a, b;
  touch(a.path / "KQvK.rtbw");
  touch(a.path / "KRvK.rtbw");
  touch(b.path / "KQvK.rtbw");  // also in the first directory: counted there only
  touch(b.path / "KBvK.rtbz");  // DTZ files alone register nothing
  std::string path = a.str() + "; " + b.str();
  EXPECT_EQ(countsAfter(path.c_str()),
            "info string found 2 tablebases in \"" + a.str() + "\"\r\n" +
                "info string found 0 tablebases in \"" + b.str() + "\"\r\n" +
                "info string found 2 of 510 tablebases\r\n");

  // Empty entries are directories too; blanks around a name are no part of
  // it, and a control character ends the list.
  EXPECT_EQ(countsAfter(";;"), "info string found 0 tablebases in \"\"\r\n"
                               "info string found 0 tablebases in \"\"\r\n"
                               "info string found 0 tablebases in \"\"\r\n"
                               "info string found 0 of 510 tablebases\r\n");
  path = "  " + a.str() + "  ;" + b.str() + " \n;ignored";
  EXPECT_EQ(countsAfter(path.c_str()),
            "info string found 2 tablebases in \"" + a.str() + "\"\r\n" +
                "info string found 0 tablebases in \"" + b.str() + "\"\r\n" +
                "info string found 2 of 510 tablebases\r\n");

  // An empty file is no table: not counted, and the search looks on to the
  // next directory.
  std::ofstream(a.path / "KNvK.rtbw");
  touch(b.path / "KNvK.rtbw");
  path = a.str() + ";" + b.str();
  EXPECT_EQ(countsAfter(path.c_str()),
            "info string found 2 tablebases in \"" + a.str() + "\"\r\n" +
                "info string found 1 tablebases in \"" + b.str() + "\"\r\n" +
                "info string found 3 of 510 tablebases\r\n");
  std::ofstream(b.path / "KNvK.rtbw");
  EXPECT_EQ(countsAfter(path.c_str()),
            "info string found 2 tablebases in \"" + a.str() + "\"\r\n" +
                "info string found 0 tablebases in \"" + b.str() + "\"\r\n" +
                "info string found 2 of 510 tablebases\r\n");
  initTablebases(nullptr);
}

TEST(TablebaseRegistry, ReinitialisingStartsCountingAfresh) {
  TB_REQUIRE_TABLES();
  TempDir dir;
  tbtest::copyTable("KQvK.rtbw", dir);
  const std::string path = dir.str();
  tbtest::TestBoard t("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  ASSERT_TRUE(t.ok);
  initTablebases(path.c_str());
  int success;
  EXPECT_EQ(probeWdl(t.b, success), 2);
  EXPECT_EQ(success, 1);
  // The lazy opening of the probe counts as a try.
  EXPECT_EQ(captureOutput([] { printTablebaseCounts(); }),
            "info string found 2 tablebases in \"" + path + "\"\r\ninfo string found 1 of 511 tablebases\r\n");
  EXPECT_EQ(countsAfter(path.c_str()),
            "info string found 1 tablebases in \"" + path + "\"\r\ninfo string found 1 of 510 tablebases\r\n");
  // A table that disappeared after registration: one message, then quiet
  // failures.
  std::filesystem::remove(dir.path / "KQvK.rtbw");
  std::string out = captureOutput([&] {
    EXPECT_EQ(probeWdl(t.b, success), 0);
    EXPECT_EQ(success, 0);
    probeWdl(t.b, success);
    EXPECT_EQ(success, 0);
  });
  EXPECT_EQ(out, "Could not find KQvK.rtbw\r\n");
  initTablebases(nullptr);
}

}  // namespace
}  // namespace tarq
