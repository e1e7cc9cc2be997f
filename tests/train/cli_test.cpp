// The tarq-train program end to end: train on a small file, resume, export,
// check a FEN, and refuse bad command lines with an error line.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "checkpoint.h"
#include "dataset.h"
#include "losslog.h"
#include "quantised.h"
#include "synthetic.h"
#include "train_test_util.h"

namespace tarq::train {
namespace {

// The trainer is run here as a child process and judged from outside, by its exit code, its
// printed text and the files it leaves. Each test gets its own temporary directory with a fresh
// data file of 3000 synthetic records, so no output carries over from one test to the next.
// Successful runs are checked by reading the written nets, checkpoints and loss logs back in this
// process. Refused runs must exit with code 1 and print a line that starts with "error: ", and the
// tests on files also check that nothing was created or replaced.
struct ProgramRun {
  // This is -1 when the command could not be started or its shell did not exit normally, a value
  // no test expects.
  int exitCode;
  std::string output;  // stdout and stderr
};

// Under a time limit: a trainer that waits for ever (on a FIFO) fails the
// test with exit code 124 instead of hanging it.
ProgramRun runTrainer(const std::string& args) {
  // popen passes on standard output alone, so standard error is joined to it. If the trainer is
  // still alive 10 seconds after the time limit's first signal, it is killed outright.
  const std::string command = "timeout -k 10 120 " + std::string(TARQ_TRAIN_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ProgramRun r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe while
  // pclose waits for it.
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Inside single quotes the shell expands nothing, so a pattern such as none-*.bin reaches the
// trainer as written. The text itself must not contain a single quote.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

class TrainerProgram : public testing::Test {
 protected:
  test::TempDir dir;
  std::string data, net, ckpt;

  void SetUp() override {
    data = dir.file("games.bin");
    net = dir.file("out.tqnn");
    // No test passes this path as an output. It is where the trainer puts the checkpoint by itself
    // when --out is out.tqnn.
    ckpt = dir.file("out.ckpt");
    std::string error;
    // A fatal failure here keeps the test body from running, so no test starts without its data.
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
  // One record in a hundred is held out: 30 of the 3000, which leaves 2970 for training.
  EXPECT_NE(r.output.find("2970 training and 30 validation"), std::string::npos) << r.output;
  const std::string lossLog = dir.file("out.loss.csv");
  EXPECT_NE(r.output.find("loss per epoch in " + lossLog + " and " + dir.file("out.loss.svg")), std::string::npos)
      << r.output;
  std::vector<uint8_t> bytes;
  std::string readError;
  ASSERT_TRUE(readWholeFile(lossLog, bytes, readError)) << readError;
  // The log has one entry per epoch. The count grows to 2 after the resumed run below, which shows
  // that resuming extends the log instead of starting it again.
  EXPECT_EQ(parseLossLog(std::string(bytes.begin(), bytes.end())).size(), 1u);

  // The checkpoint path follows --out; resuming takes the shape from it.
  r = runTrainer(shellQuoted(data) + " --epochs 2 --threads 2 --batch 256 --progress 0 --out " + shellQuoted(net) +
                 " --resume " + shellQuoted(ckpt));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // --epochs gives the total, not the number to add: the checkpoint already holds epoch 1, so only
  // epoch 2 of 2 may run.
  EXPECT_NE(r.output.find("resuming"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("epoch 2/2"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("epoch 1/2"), std::string::npos) << r.output;
  ASSERT_TRUE(readWholeFile(lossLog, bytes, readError)) << readError;
  EXPECT_EQ(parseLossLog(std::string(bytes.begin(), bytes.end())).size(), 2u);

  const std::string exported = dir.file("exported.tqnn");
  r = runTrainer("--quantise " + shellQuoted(ckpt) + " --out " + shellQuoted(exported));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<uint8_t> a, b;
  std::string error;
  ASSERT_TRUE(readWholeFile(net, a, error));
  ASSERT_TRUE(readWholeFile(exported, b, error));
  // The comparison is byte for byte, so exporting a checkpoint must round and lay out the weights
  // exactly as training does when it writes the net.
  EXPECT_TRUE(a == b) << "export of the checkpoint differs from the net written by training";

  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  QuantNet q;
  ASSERT_TRUE(readNetFile(net, q, error)) << error;
  Record rec;
  ASSERT_TRUE(recordFromFen(fen, rec, error));
  // The expected value is computed here from the net file. The line end keeps a shorter number
  // from matching the beginning of a longer one.
  const std::string integer = "quantised output: " + std::to_string(evaluateQuantised(q, rec)) + "\n";
  // The net and the checkpoint come from the same run, so both must lead to the same integer.
  for (const std::string& file : {net, ckpt}) {
    r = runTrainer("--eval-fen " + shellQuoted(fen) + " --net " + shellQuoted(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(integer), std::string::npos) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("float output: -?[0-9]+\\.[0-9]{3}\n"))) << r.output;
    // All 32 pieces are on the board, which falls into the upper of the two buckets, counted from
    // 0.
    EXPECT_NE(r.output.find("bucket: 1 (32 pieces)"), std::string::npos) << r.output;
  }
}

// A factorised king-bucketed run: its net file is version 2, the checkpoint
// and the net give the same integer output, and resuming keeps the shape.
TEST_F(TrainerProgram, KingBucketedRun) {
  const std::string common = "--hidden 32 --threads 2 --batch 256 --progress 0 --out " + shellQuoted(net);
  ProgramRun r = runTrainer(shellQuoted(data) + " --epochs 1 --king-buckets 4 --factorise " + common);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("768 x 4 king bucket(s) (factorised)"), std::string::npos) << r.output;
  QuantNet q;
  std::string error;
  ASSERT_TRUE(readNetFile(net, q, error)) << error;
  EXPECT_EQ(q.shape.kings.count, 4);
  const std::string fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  Record rec;
  ASSERT_TRUE(recordFromFen(fen, rec, error));
  const std::string integer = "quantised output: " + std::to_string(evaluateQuantised(q, rec)) + "\n";
  for (const std::string& file : {net, ckpt}) {
    r = runTrainer("--eval-fen " + shellQuoted(fen) + " --net " + shellQuoted(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(integer), std::string::npos) << file << "\n" << r.output;
  }
  // The explicit 8 contradicts the 4 stored in the checkpoint. The refusal must also leave that
  // checkpoint usable, because the next run resumes from it.
  r = runTrainer(shellQuoted(data) + " --epochs 2 --king-buckets 8 --resume " + shellQuoted(ckpt) + " " + common);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("error: the checkpoint is a 32x1 net with 4 king bucket(s), factorised"), std::string::npos)
      << r.output;
  // Neither --king-buckets nor --factorise is given this time, so the shape printed below can only
  // come from the checkpoint.
  r = runTrainer(shellQuoted(data) + " --epochs 2 --resume " + shellQuoted(ckpt) + " " + common);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("768 x 4 king bucket(s) (factorised)"), std::string::npos) << r.output;
}

struct Refusal {
  std::string args;
  // This is a piece of a regular expression, not plain text: literal parentheses in it have to be
  // escaped.
  std::string message;
};

void expectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    const ProgramRun r = runTrainer(c.args);
    // Code 1 sets a deliberate refusal apart from a run cut off by the time limit, which gives
    // 124.
    EXPECT_EQ(r.exitCode, 1) << c.args << "\n" << r.output;
    // The message has to stand on the same line as "error: ", and that line has to begin with it;
    // usage text or progress printed around it does no harm.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("(^|\n)error: [^\n]*" + c.message)))
        << c.args << "\n" << r.output;
  }
}

// --init starts from a net's weights: with a learning rate of 0 one epoch
// writes back the very same net, from a net file or from a checkpoint; a
// shape that contradicts the net, or --init with --resume, is refused.
TEST_F(TrainerProgram, InitStartsFromTheGivenWeights) {
  const std::string common = "--threads 2 --batch 256 --progress 0 --epochs 1 ";
  ProgramRun r = runTrainer(shellQuoted(data) + " --hidden 32 --buckets 2 " + common + "--out " + shellQuoted(net));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<uint8_t> original, refined;
  std::string error;
  ASSERT_TRUE(readWholeFile(net, original, error)) << error;
  for (const std::string& from : {net, ckpt}) {
    // The checkpoint path follows --out, so a separate name keeps net and ckpt, the sources of the
    // two rounds, as the first run left them.
    const std::string out = dir.file("refined.tqnn");
    // No shape flags are passed, so the 32 x 2 -> 2 checked below must be taken from the source.
    r = runTrainer(shellQuoted(data) + " --init " + shellQuoted(from) + " --lr 0 " + common + "--out " +
                   shellQuoted(out));
    ASSERT_EQ(r.exitCode, 0) << from << "\n" << r.output;
    EXPECT_NE(r.output.find("starting from the weights of " + from), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("-> 32 x 2 -> 2 bucket(s)"), std::string::npos) << r.output;
    ASSERT_TRUE(readWholeFile(out, refined, error)) << error;
    EXPECT_TRUE(refined == original) << "a net refined at rate 0 from " << from << " differs from it";
    // The loss printed before training is the starting weights' own: at
    // rate 0 the epoch ends on the same held-out loss.
    std::smatch before, after;
    ASSERT_TRUE(std::regex_search(r.output, before, std::regex("before training: validation loss (0\\.[0-9]+)\n")))
        << r.output;
    ASSERT_TRUE(std::regex_search(r.output, after, std::regex("epoch 1/1: [^\n]*validation loss (0\\.[0-9]+)")))
        << r.output;
    // The printed digits are compared as text, without a tolerance. Both matches point into
    // r.output, which must stay unchanged until here.
    EXPECT_EQ(before[1], after[1]) << r.output;
  }
  // Of the shape, the output buckets are the part that --init cannot alter; hidden size and king
  // buckets may grow, as the next test shows. The last case names an existing file of the wrong
  // kind.
  expectRefusals({
      {shellQuoted(data) + " --init " + shellQuoted(net) + " --buckets 4 " + common,
       "is a 32x2 net with 1 king bucket\\(s\\), not the .*: the output buckets cannot change"},
      {shellQuoted(data) + " --init " + shellQuoted(net) + " --resume " + shellQuoted(ckpt) + " " + common,
       "--init and --resume exclude each other"},
      {shellQuoted(data) + " --init " + shellQuoted(data) + " " + common, "not a net file"},
  });
}

// Tells whether every king in the record stands on files a to d. A record without kings passes
// too.
bool kingsOnFilesAToD(const Record& r) {
  // Counts pieces, not squares: piece i belongs to the i-th set bit of the occupancy, from the
  // lowest up. Each round clears the lowest bit, so both advance together. The low three bits of a
  // square are its file: square 59 gives 3, the d file, and passes, while square 4 gives 4, the e
  // file, and a king there fails.
  int i = 0;
  for (uint64_t occ = r.occupancy; occ; occ &= occ - 1, ++i)
    if ((pieceCode(r, i) & 7) == 5 && (std::countr_zero(occ) & 7) >= 4) return false;
  return true;
}

// Shape flags beside --init grow the net. At rate 0 the grown net file, with
// king buckets and more neurons, gives the plain net's output wherever both
// kings stand on files a-d (elsewhere the buckets read the board mirrored).
TEST_F(TrainerProgram, InitGrowsANetThatStartsAsTheSource) {
  const std::string common = "--threads 2 --batch 256 --progress 0 --epochs 1 ";
  ProgramRun r = runTrainer(shellQuoted(data) + " --hidden 32 --buckets 2 " + common + "--out " + shellQuoted(net));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string grownPath = dir.file("grown.tqnn");
  // Three things change at once: hidden grows from 32 to 64, the king buckets from 1 to 4, and the
  // net becomes factorised. The output buckets stay at 2.
  r = runTrainer(shellQuoted(data) + " --init " + shellQuoted(net) + " --king-buckets 4 --factorise --hidden 64 --lr 0 " +
                 common + "--out " + shellQuoted(grownPath));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("grown from a 32x2 net with 1 king bucket(s) to a 64x2 net with 4 king bucket(s), factorised"),
            std::string::npos)
      << r.output;
  QuantNet plain, grown;
  std::string error;
  ASSERT_TRUE(readNetFile(net, plain, error)) << error;
  ASSERT_TRUE(readNetFile(grownPath, grown, error)) << error;
  EXPECT_EQ(grown.shape.kings.count, 4);
  EXPECT_EQ(grown.shape.hidden, 64);
  // Counts the records that pass the filter. Without the minimum checked after the loop, a data
  // set with no fitting position would let the test succeed without comparing anything.
  int compared = 0;
  for (const Record& rec : syntheticRecords(3000, SyntheticOptions{})) {
    if (!kingsOnFilesAToD(rec)) continue;
    ++compared;
    // The outputs are integers and must be equal, not merely close. The first difference ends the
    // test, which avoids a message for each further record.
    ASSERT_EQ(evaluateQuantised(grown, rec), evaluateQuantised(plain, rec));
  }
  EXPECT_GT(compared, 20);
}

TEST_F(TrainerProgram, BadCommandLinesGiveAnErrorLine) {
  // Most cases pair the valid data file with one bad argument, so the data cannot be the cause of
  // the refusal. Some flags are wrong only because of what is absent: --factorise needs king
  // buckets, and --bucket-wd needs --factorise.
  const std::string cases[] = {
      shellQuoted(data) + " --hidden 33",
      shellQuoted(data) + " --hidden abc",
      shellQuoted(data) + " --buckets 9",
      shellQuoted(data) + " --king-buckets 5",
      shellQuoted(data) + " --factorise",
      shellQuoted(data) + " --bucket-wd 1",
      shellQuoted(data) + " --king-buckets 4 --factorise --bucket-wd -1",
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
  // The refused export above names this path as its output, and it must not leave even a partial
  // file there.
  EXPECT_FALSE(std::filesystem::exists(net));
}

// Outputs go only where a regular file may be written, never over an input
// or another output: a FIFO or a device stays what it is, the data and the
// checkpoint being resumed stay untouched.
TEST_F(TrainerProgram, OutputsAreRegularFilesAndNoInput) {
  const std::string fifo = dir.file("pipe"), device = dir.file("full"), resumed = dir.file("resumed.ckpt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A device of our own (the one /dev/full is): tests run as root, but a
  // machine that refuses makes the device cases drop out, not fail.
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 7)) == 0;
  ASSERT_EQ(symlink(fifo.c_str(), dir.file("to-pipe").c_str()), 0);
  // A relative link target is resolved from the directory of the link, so this one leads to the
  // data file beside it.
  ASSERT_EQ(symlink("games.bin", dir.file("to-data").c_str()), 0);
  // A hard link is a second name with nothing to follow, so comparing path names cannot show that
  // it is the data file; the identity of the file itself has to be compared.
  ASSERT_EQ(link(data.c_str(), dir.file("data-again.bin").c_str()), 0);
  std::string error;
  // This is a valid checkpoint, so the refusals that involve it come from the output path and not
  // from unreadable input.
  ASSERT_TRUE(saveCheckpoint(resumed, makeTrainState({32, 1}, 1, 400.0f), error)) << error;
  // Both inputs are copied before the runs, so the end of the test can show that no refused run
  // changed a byte of them.
  std::vector<uint8_t> dataBefore, resumedBefore;
  ASSERT_TRUE(readWholeFile(data, dataBefore, error));
  ASSERT_TRUE(readWholeFile(resumed, resumedBefore, error));

  const std::string train = shellQuoted(data) + " --epochs 1 --hidden 32 --threads 1 --progress 0 ";
  // The cases with n.tqnn name a file that does not exist yet, so there is no file identity to
  // compare: the trainer has to see from the paths that n.tqnn and ./n.tqnn are the same place.
  std::vector<Refusal> cases = {
      {train + "--out " + shellQuoted(fifo), "--out [^\n]*pipe is a FIFO, not a regular file"},
      {train + "--checkpoint " + shellQuoted(fifo), "--checkpoint [^\n]*pipe is a FIFO, not a regular file"},
      {train + "--out " + shellQuoted(dir.file("to-pipe")), "to-pipe is a FIFO, not a regular file"},
      {train + "--out " + shellQuoted(data), "--out [^\n]* is the data file"},
      {train + "--checkpoint " + shellQuoted(data), "--checkpoint [^\n]* is the data file"},
      {train + "--out " + shellQuoted(dir.file("data-again.bin")), "data-again.bin is the data file"},
      {train + "--out " + shellQuoted(dir.file("to-data")), "to-data is the data file"},
      {train + "--out " + shellQuoted(dir.file("n.tqnn")) + " --checkpoint " + shellQuoted(dir.file("n.tqnn")),
       "--out and --checkpoint name the same file"},
      {train + "--out " + shellQuoted(dir.file("n.tqnn")) + " --checkpoint " + shellQuoted(dir.file("./n.tqnn")),
       "--out and --checkpoint name the same file"},
      {train + "--out " + shellQuoted(resumed) + " --resume " + shellQuoted(resumed), "is the checkpoint to resume"},
      {"--quantise " + shellQuoted(resumed) + " --out " + shellQuoted(resumed), "is the checkpoint"},
      {"--quantise " + shellQuoted(resumed) + " --out " + shellQuoted(fifo), "is a FIFO, not a regular file"},
  };
  if (haveDevice) {
    cases.push_back({train + "--out " + shellQuoted(device), "full is a device, not a regular file"});
    cases.push_back({train + "--checkpoint " + shellQuoted(device), "full is a device, not a regular file"});
  }
  expectRefusals(cases);

  struct stat st;
  // lstat looks at the directory entry itself and does not follow links. If an output had been
  // renamed over the FIFO, a regular file would show up here.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (haveDevice) {
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  for (const char* name : {"to-pipe", "to-data"}) {
    ASSERT_EQ(lstat(dir.file(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(readWholeFile(data, bytes, error));
  EXPECT_TRUE(bytes == dataBefore);
  ASSERT_TRUE(readWholeFile(resumed, bytes, error));
  EXPECT_TRUE(bytes == resumedBefore);
  // The cases that give this name to both outputs must be refused before either is created.
  EXPECT_FALSE(std::filesystem::exists(dir.file("n.tqnn")));
  // Temporary files count as well: a refused run must not leave one behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// A FIFO would make the trainer wait for a writer for ever and /dev/zero
// never ends: inputs are regular files or a clear refusal.
TEST_F(TrainerProgram, InputsAreRegularFiles) {
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string train = shellQuoted(data) + " --epochs 1 --hidden 32 --threads 1 --progress 0 --out " +
                            shellQuoted(net);
  // The cases cover the different ways a file is read: fitting K, training data, resuming,
  // exporting and evaluating. The data file passed to --resume is a regular file, so that one has
  // to be refused for its contents.
  expectRefusals({
      {"--fit-k " + shellQuoted(fifo), "pipe is a FIFO, not a regular file"},
      {shellQuoted(fifo) + " --epochs 1 --out " + shellQuoted(net), "pipe is a FIFO, not a regular file"},
      {train + " --resume " + shellQuoted(fifo), "pipe is a FIFO, not a regular file"},
      {train + " --resume /dev/zero", "/dev/zero is a device, not a regular file"},
      {train + " --resume " + shellQuoted(data), "not a checkpoint file"},
      {"--quantise " + shellQuoted(fifo) + " --out " + shellQuoted(net), "pipe is a FIFO, not a regular file"},
      {"--eval-fen '4k3/8/8/8/8/8/8/4K3 w - - 0 1' --net " + shellQuoted(fifo), "pipe is a FIFO, not a regular file"},
  });
  // Several cases above name this path as their output, and none of them may have got as far as
  // writing it.
  EXPECT_FALSE(std::filesystem::exists(net));
}

// A link is followed: the file it names is renewed and the link stays.
TEST_F(TrainerProgram, LinkedOutputsRenewTheirTargets) {
  const std::string realNet = dir.file("real.tqnn"), realCkpt = dir.file("real.ckpt");
  std::string error;
  // The checkpoint's target exists beforehand and the net's does not, so one run covers both
  // replacing a file through a link and creating one.
  ASSERT_TRUE(saveCheckpoint(realCkpt, makeTrainState({32, 1}, 5, 400.0f), error)) << error;
  ASSERT_EQ(symlink("real.tqnn", dir.file("net-link").c_str()), 0);  // target not there yet
  ASSERT_EQ(symlink("real.ckpt", dir.file("ckpt-link").c_str()), 0);
  const ProgramRun r = runTrainer(shellQuoted(data) + " --epochs 1 --hidden 32 --threads 1 --progress 0 --out " +
                                  shellQuoted(dir.file("net-link")) + " --checkpoint " +
                                  shellQuoted(dir.file("ckpt-link")));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  struct stat st;
  for (const char* name : {"net-link", "ckpt-link"}) {
    // Renaming a finished file over the link would turn the link into a regular file, and lstat
    // would reveal that.
    ASSERT_EQ(lstat(dir.file(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  QuantNet q;
  // The net is read under its real name, which shows that the data went to the link's target.
  EXPECT_TRUE(readNetFile(realNet, q, error)) << error;
  TrainState state;
  ASSERT_TRUE(loadCheckpoint(realCkpt, state, error)) << error;
  // The run was not told to resume, so the checkpoint it wrote must count just its own single
  // epoch.
  EXPECT_EQ(state.epochsDone, 1u);
}

}  // namespace
}  // namespace tarq::train
