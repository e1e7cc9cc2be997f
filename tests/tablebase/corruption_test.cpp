// Damaged table files: truncated, zero length, wrong magic, flipped header
// and index bytes. Each must give a clean message and failed probes (or, for
// damage no check can see, some in-range answer; for an empty file, which is
// no table, failed probes alone), never a read outside the file; the
// sanitizer build runs these under ASan.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tb_support.h"

namespace tarq {
namespace {

using tbtest::TempDir;

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct Damage {
  std::string label;
  std::vector<char> bytes;
  bool mustBeRejected;  // a check is bound to see it
};

std::vector<Damage> damagedCopies(const std::vector<char>& good) {
  std::vector<Damage> out;
  const size_t n = good.size();
  // The last bytes may be padding no area needs, so only cuts well inside
  // the file are bound to be seen.
  for (size_t len : {size_t(0), size_t(3), size_t(4), size_t(5), size_t(8), size_t(16), size_t(40),
                     size_t(100), n / 4, n / 2, n - 64, n - 1}) {
    if (len >= n) continue;
    out.push_back({"truncated to " + std::to_string(len),
                   std::vector<char>(good.begin(), good.begin() + std::ptrdiff_t(len)), len <= n / 2});
  }
  for (size_t at : {0, 1, 2, 3}) {
    std::vector<char> bad = good;
    bad[at] ^= 0x10;
    out.push_back({"magic byte " + std::to_string(at), bad, true});
  }
  // Header bytes: flags, piece descriptors, section headers.
  for (size_t at = 4; at < 96 && at < n; ++at)
    for (char mask : {char(0x01), char(0x0F), char(0x80), char(0xFF)}) {
      std::vector<char> bad = good;
      bad[at] ^= mask;
      out.push_back({"header byte " + std::to_string(at) + " ^ " + std::to_string(int(uint8_t(mask))),
                     bad, false});
    }
  // Scattered bytes through index, size tables and data.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 48; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    std::vector<char> bad = good;
    size_t at = 96 + seed % (n - 96);
    for (size_t k = at; k < at + 8 && k < n; ++k) bad[k] = char(seed >> (8 * (k - at)));
    out.push_back({"bytes at " + std::to_string(at), bad, false});
  }
  return out;
}

struct TableCase {
  const char* name;  // material as in the file name
  bool dtz;          // damage the .rtbz (the .rtbw stays intact)
};

class TablebaseCorruption : public testing::TestWithParam<TableCase> {};

TEST_P(TablebaseCorruption, DamagedFilesFailCleanly) {
  TB_REQUIRE_TABLES();
  tbtest::initBoardTables();
  const TableCase tc = GetParam();
  const std::string wdlFile = std::string(tc.name) + ".rtbw";
  const std::string dtzFile = std::string(tc.name) + ".rtbz";
  const std::string damaged = tc.dtz ? dtzFile : wdlFile;
  const std::vector<char> good = readAll(tbtest::syzygyDir() + "/" + damaged);
  ASSERT_GT(good.size(), 200u);

  std::vector<std::string> fens;
  uint64_t seed = 12345;
  for (int i = 0; i < 40; ++i) fens.push_back(tbtest::randomFen(tc.name, seed));

  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  tbtest::copyTable(tc.dtz ? wdlFile : dtzFile, dir);
  for (const Damage& d : damagedCopies(good)) {
    SCOPED_TRACE(damaged + " " + d.label);
    writeAll(dir.path / damaged, d.bytes);
    initTablebases(dir.str().c_str());
    int failures = 0;
    std::string out = tbtest::captureOutput([&] {
      for (const std::string& fen : fens) {
        tbtest::TestBoard t(fen.c_str());
        int success;
        int v = tc.dtz ? probeDtz(t.b, success) : probeWdl(t.b, success);
        if (success == 0) {
          EXPECT_EQ(v, 0);
          ++failures;
        } else if (!tc.dtz) {
          EXPECT_TRUE(v >= -2 && v <= 2) << v;
        }
      }
    });
    if (d.bytes.empty()) {
      // An empty file is no table at all: nothing to report, every probe
      // that needs it fails.
      EXPECT_EQ(out, "");
      EXPECT_GT(failures, 0);
    } else if (d.mustBeRejected) {
      EXPECT_EQ(out, "Corrupted table.\r\n");
      // Positions decided by a capture need no table and still succeed.
      EXPECT_GT(failures, 0);
    } else {
      EXPECT_TRUE(out.empty() || out == "Corrupted table.\r\n") << out;
    }
  }
  initTablebases(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tables, TablebaseCorruption,
                         testing::Values(TableCase{"KQvK", false}, TableCase{"KRvKN", false},
                                         TableCase{"KPvKP", false}, TableCase{"KRPvK", false},
                                         TableCase{"KQvK", true}, TableCase{"KPvKP", true}),
                         [](const testing::TestParamInfo<TableCase>& p) {
                           return std::string(p.param.name) + (p.param.dtz ? "_dtz" : "_wdl");
                         });

}  // namespace
}  // namespace tarq
