// Several threads probing tables that nobody has mapped yet: each table is
// mapped once and every thread gets the single-threaded answers. Also run
// under ThreadSanitizer (see the report).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tb_support.h"

namespace tarq {
namespace {

TEST(TablebaseThreads, ConcurrentFirstProbesAgree) {
  TB_REQUIRE_TABLES();
  tbtest::initBoardTables();
  const char* materials[] = {"KQvK", "KRvKB", "KPvKP", "KRPvKP", "KBBvKN", "KQRvKR", "KBPvK", "KNNvK"};
  std::vector<std::string> fens;
  uint64_t seed = 777;
  for (int i = 0; i < 200; ++i) fens.push_back(tbtest::randomFen(materials[i % 8], seed));

  initTablebases(tbtest::syzygyDir().c_str());
  std::vector<int> expected, expectedSuccess;
  for (const std::string& fen : fens) {
    tbtest::TestBoard t(fen.c_str());
    int success;
    expected.push_back(probeWdl(t.b, success));
    expectedSuccess.push_back(success);
  }

  for (int round = 0; round < 3; ++round) {
    initTablebases(tbtest::syzygyDir().c_str());  // unmaps everything again
    constexpr int THREADS = 8;
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < THREADS; ++id)
      threads.emplace_back([&, id] {
        std::vector<ScoredMove> moves(TB_MOVE_ROOM);
        ++ready;
        while (ready.load() < THREADS) std::this_thread::yield();
        for (size_t k = 0; k < fens.size(); ++k) {
          size_t i = (k + size_t(id) * 25) % fens.size();  // different orders
          tbtest::TestBoard t(fens[i].c_str());
          int success;
          int v = probeWdl(t.b, success, id % 2 ? moves.data() : nullptr);
          if (v != expected[i] || success != expectedSuccess[i]) ++mismatches;
        }
      });
    std::string out = tbtest::captureOutput([&] {
      for (std::thread& t : threads) t.join();
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(out, "");
  }
  initTablebases(nullptr);
}

}  // namespace
}  // namespace tarq
