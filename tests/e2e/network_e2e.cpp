// The network options from outside: EvalFile loads a file or falls back to
// the built-in network, a file that cannot be used costs one error line and
// nothing else, and ClassicalEval decides which evaluation the search uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

namespace fs = std::filesystem;

// A valid network whose every weight is zero: it values every position 0,
// which no search with the hand-written evaluation shows.
std::vector<uint8_t> zeroNetwork() {
  constexpr uint32_t HIDDEN = 32, BUCKETS = 1;
  std::vector<uint8_t> f(32 + 2 * (769 * HIDDEN + BUCKETS * 2 * HIDDEN) + 4 * BUCKETS + 8, 0);
  auto put = [&f](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  put(0, 'T' | 'Q' << 8 | 'N' << 16 | uint32_t('N') << 24);
  const uint32_t header[7] = {1, 768, HIDDEN, BUCKETS, 255, 64, 400};
  for (int i = 0; i < 7; ++i) put(4 + 4 * size_t(i), header[i]);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < f.size() - 8; ++i) h = (h ^ f[i]) * 0x100000001b3ull;
  put(f.size() - 8, uint32_t(h));
  put(f.size() - 4, uint32_t(h >> 32));
  return f;
}

class NetworkE2E : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarq-network-e2e-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> zero = zeroNetwork();
    write("zero.tqnn", zero);
    write("empty.tqnn", {});
    std::vector<uint8_t> truncated = zero;
    truncated.resize(zero.size() - 1);
    write("truncated.tqnn", truncated);
    std::vector<uint8_t> flipped = zero;
    flipped[1000] ^= 1;
    write("flipped.tqnn", flipped);
    const std::string text = "not a net\n";
    write("text.tqnn", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(engine.started());
    engine.readUntil(START_LINE);
  }
  void TearDown() override {
    engine.send("quit\n");
    EXPECT_EQ(engine.waitExit(), 0);
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string answer(const std::string& commands) {
    engine.send(commands + "isready\n");
    const std::string out = engine.readUntil("readyok\r\n", defaultTimeoutMs());
    return out.substr(0, out.size() - std::string("readyok\r\n").size());
  }
  // The scores of a short search, one per completed depth.
  std::vector<std::string> scores(const std::string& fen) {
    const std::string out = answer("position fen " + fen + "\ngo depth 5\nwait\n");
    std::vector<std::string> s;
    const std::regex score(" score (cp -?[0-9]+|mate -?[0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), score); it != std::sregex_iterator(); ++it)
      s.push_back((*it)[1]);
    return s;
  }
  fs::path dir;
  EngineProcess engine;
};

TEST_F(NetworkE2E, BadFilesCostOneLineAndKeepTheNetwork) {
  const std::string loaded = answer("setoption name EvalFile value " + path("zero.tqnn") + "\n");
  EXPECT_EQ(loaded.rfind("info string network " + path("zero.tqnn") + " loaded: hidden 32, buckets 1, checksum ", 0), 0u)
      << loaded;
  EXPECT_EQ(std::count(loaded.begin(), loaded.end(), '\n'), 1) << loaded;

  struct Case {
    std::string file, reason;
  } const cases[] = {
      {path("missing.tqnn"), "cannot open the file"},
      {dir.string(), "cannot open the file"},
      {path("empty.tqnn"), "the file is empty"},
      {path("truncated.tqnn"), "the file is truncated"},
      {path("flipped.tqnn"), "checksum mismatch"},
      {path("text.tqnn"), "not a network file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer("setoption name EvalFile value " + c.file + "\n"),
              "error: network " + c.file + ": " + c.reason + "; the previous network stays\r\n");

  // The zero network is still the one in use: every score is a draw score.
  answer("setoption name Contempt value 0\nsetoption name ClassicalEval value false\n");
  const std::vector<std::string> s = scores("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  ASSERT_FALSE(s.empty());
  for (const std::string& v : s) EXPECT_EQ(v, "cp 0");
}

TEST_F(NetworkE2E, ClassicalEvalChoosesTheEvaluation) {
  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  answer("setoption name Contempt value 0\nsetoption name EvalFile value " + path("zero.tqnn") + "\n");
  answer("setoption name ClassicalEval value true\n");
  const std::vector<std::string> classical = scores(fen);
  EXPECT_NE(classical, std::vector<std::string>(classical.size(), "cp 0"));
  EXPECT_EQ(answer("eval\n").find(", in use"), std::string::npos);

  answer("setoption name ClassicalEval value false\n");
  const std::vector<std::string> network = scores(fen);
  EXPECT_EQ(network, std::vector<std::string>(network.size(), "cp 0"));
  const std::string eval = answer("eval\n");
  EXPECT_NE(eval.find("Network evaluation:     0.00 (White's side), in use\r\n"), std::string::npos) << eval;

  // <empty> brings the built-in network back, which sees a queen up.
  const std::string builtin = answer("setoption name EvalFile value <empty>\n");
  EXPECT_EQ(builtin.rfind("info string built-in network loaded: ", 0), 0u) << builtin;
  EXPECT_NE(answer("position fen 4k3/8/8/8/8/8/8/3QK3 w - - 0 1\neval\n").find("Network evaluation:   +"),
            std::string::npos);
}

// A weakened engine plays with the hand-written evaluation, on which its
// strength table was calibrated, whatever ClassicalEval says; the network
// comes back with full strength.
TEST_F(NetworkE2E, LimitedStrengthPlaysWithTheHandWrittenEvaluation) {
  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  answer("setoption name Contempt value 0\nsetoption name EvalFile value " + path("zero.tqnn") +
         "\nsetoption name ClassicalEval value false\n");
  answer("setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 2850\n");
  const std::vector<std::string> limited = scores(fen);
  ASSERT_FALSE(limited.empty());
  EXPECT_NE(limited, std::vector<std::string>(limited.size(), "cp 0"));
  EXPECT_EQ(answer("eval\n").find(", in use"), std::string::npos);

  answer("setoption name UCI_LimitStrength value false\n");
  const std::vector<std::string> full = scores(fen);
  EXPECT_EQ(full, std::vector<std::string>(full.size(), "cp 0"));
  EXPECT_NE(answer("eval\n").find(", in use"), std::string::npos);
}

}  // namespace
}  // namespace tarq_e2e
