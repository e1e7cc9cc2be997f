// The tarq-train program end to end: train on a small file, resume, export,
// check a FEN, and refuse bad command lines with an error line.
#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "dataset.h"
#include "quantised.h"
#include "synthetic.h"
#include "train_test_util.h"

namespace tarq::train {
namespace {

struct ProgramRun {
  int exitCode;
  std::string output;  // stdout and stderr
};

ProgramRun runTrainer(const std::string& args) {
  const std::string command = std::string(TARQ_TRAIN_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ProgramRun r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

class TrainerProgram : public testing::Test {
 protected:
  test::TempDir dir;
  std::string data, net, ckpt;

  void SetUp() override {
    data = dir.file("games.bin");
    net = dir.file("out.tqnn");
    ckpt = dir.file("out.ckpt");
    std::string error;
    ASSERT_TRUE(writeRecordFile(data, syntheticRecords(3000, SyntheticOptions{}), error)) << error;
  }
};

TEST_F(TrainerProgram, TrainResumeExportAndCheck) {
  const std::string common = "--hidden 32 --buckets 2 --threads 2 --batch 256 --progress 0 --out " + shellQuoted(net);
  ProgramRun r = runTrainer(shellQuoted(data) + " --epochs 1 " + common);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("K fitted: [0-9]+\\.[0-9]")));
  EXPECT_TRUE(std::regex_search(r.output, std::regex("epoch 1/1: train loss 0\\.[0-9]+, validation loss 0\\.[0-9]+")))
      << r.output;
  EXPECT_NE(r.output.find("2970 training and 30 validation"), std::string::npos) << r.output;

  // The checkpoint path follows --out; resuming takes the shape from it.
  r = runTrainer(shellQuoted(data) + " --epochs 2 --threads 2 --batch 256 --progress 0 --out " + shellQuoted(net) +
                 " --resume " + shellQuoted(ckpt));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("resuming"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("epoch 2/2"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("epoch 1/2"), std::string::npos) << r.output;

  const std::string exported = dir.file("exported.tqnn");
  r = runTrainer("--quantise " + shellQuoted(ckpt) + " --out " + shellQuoted(exported));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<uint8_t> a, b;
  std::string error;
  ASSERT_TRUE(readWholeFile(net, a, error));
  ASSERT_TRUE(readWholeFile(exported, b, error));
  EXPECT_TRUE(a == b) << "export of the checkpoint differs from the net written by training";

  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  QuantNet q;
  ASSERT_TRUE(readNetFile(net, q, error)) << error;
  Record rec;
  ASSERT_TRUE(recordFromFen(fen, rec, error));
  const std::string integer = "quantised output: " + std::to_string(evaluateQuantised(q, rec)) + "\n";
  for (const std::string& file : {net, ckpt}) {
    r = runTrainer("--eval-fen " + shellQuoted(fen) + " --net " + shellQuoted(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(integer), std::string::npos) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("float output: -?[0-9]+\\.[0-9]{3}\n"))) << r.output;
    EXPECT_NE(r.output.find("bucket: 1 (32 pieces)"), std::string::npos) << r.output;
  }
}

TEST_F(TrainerProgram, BadCommandLinesGiveAnErrorLine) {
  const std::string cases[] = {
      shellQuoted(data) + " --hidden 33",
      shellQuoted(data) + " --hidden abc",
      shellQuoted(data) + " --buckets 9",
      shellQuoted(data) + " --lambda 1.5",
      shellQuoted(data) + " --schedule linear",
      shellQuoted(data) + " --frobnicate 1",
      shellQuoted(data) + " --epochs",
      shellQuoted(dir.file("none-*.bin")),
      "--epochs 1",
      "--eval-fen 'not a fen' --net " + shellQuoted(net),
      "--eval-fen '4k3/8/8/8/8/8/8/4K3 w - - 0 1' --net " + shellQuoted(data),
      "--quantise " + shellQuoted(data) + " --out " + shellQuoted(net),
      shellQuoted(data) + " --resume " + shellQuoted(dir.file("missing.ckpt")),
  };
  for (const std::string& args : cases) {
    const ProgramRun r = runTrainer(args);
    EXPECT_EQ(r.exitCode, 1) << args << "\n" << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("(^|\n)error: "))) << args << "\n" << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(net));
}

}  // namespace
}  // namespace tarq::train
