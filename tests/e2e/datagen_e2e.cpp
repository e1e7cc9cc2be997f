// "datagen" through the real binary: the file it leaves, its lines, and the
// clean stop when it cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "datagen/record.h"
#include "engine_process.h"

namespace tarq_e2e {
namespace {

// Runs "datagen" as a command-line argument and as an input line, then checks both the messages
// and the file left on disk. scratch() supplies a path with no old file at it, and records() reads
// a file back as whole packed records, so the counts the engine reports can be compared with what
// was stored. Tests that only need a finished run use runEngineWith, while the one that interrupts
// a run needs a live EngineProcess.
std::string scratch(const std::string& name) {
  const std::string path = testing::TempDir() + "tarq_datagen_e2e_" + name;
  // datagen appends to an existing record file, so one left by an earlier run would spoil the
  // counts.
  unlink(path.c_str());
  return path;
}

std::vector<tarq::PackedRecord> records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A remainder means that a record was cut off in the middle. A file that is missing gives no
  // bytes and therefore an empty list.
  EXPECT_EQ(bytes.size() % tarq::RECORD_SIZE, 0u);
  std::vector<tarq::PackedRecord> out(bytes.size() / tarq::RECORD_SIZE);
  for (size_t i = 0; i < out.size(); i++) std::copy_n(bytes.data() + i * tarq::RECORD_SIZE, tarq::RECORD_SIZE, out[i].bytes);
  return out;
}

TEST(DatagenE2E, WritesTheAskedCountAndAppendsOnTheNextRun) {
  const std::string out = scratch("run.bin");
  // Kept without a newline because it serves both as an argument and, in the second run, as a line
  // of input.
  const std::string command = "datagen out " + out + " positions 40 threads 2 nodes 200 hash 1 seed 4";
  RunResult r = runEngineWith("", {command}, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Progress lines depend on speed, so any number of them is accepted, but regex_match allows
  // nothing else in the output. "randomplies 8" is not in the command and shows the default in
  // use.
  const std::regex first(
      "Tarq [^\r\n]*\r\n"
      "info string datagen out " + out + " positions 40 threads 2 nodes 200 seed 4 randomplies 8 hash 1\r\n"
      "(info string datagen positions \\d+ pps \\d+ games \\d+ elapsed \\d+ percent \\d+\\.\\d( left \\d+)?\r\n)*"
      "info string datagen positions 40 pps \\d+ games \\d+ elapsed \\d+ nodes \\d+ done\r\n");
  EXPECT_TRUE(std::regex_match(r.output, first)) << r.output;

  std::vector<tarq::PackedRecord> got = records(out);
  // The count must be met exactly, even though two threads are producing positions.
  ASSERT_EQ(got.size(), 40u);
  for (const tarq::PackedRecord& rec : got) {
    tarq::TrainingPosition p;
    // A null result means that the record was unpacked without an error.
    EXPECT_EQ(tarq::unpackRecord(rec, p), nullptr);
  }

  // "wait" lets it finish: "quit" alone would stop it.
  r = runEngineWith(command + "\nwait\nquit\n", {}, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("info string datagen appending to " + out + ", which holds 40 records\r\n"), std::string::npos)
      << r.output;
  // 40 records from the first run and 40 from the second; a run that replaced the file would leave
  // 40.
  EXPECT_EQ(records(out).size(), 80u);
}

TEST(DatagenE2E, ErrorsAreOneLineAndTheEngineCarriesOn) {
  const std::string dir = scratch("dir");
  // A directory is a path that exists but cannot be opened for writing.
  mkdir(dir.c_str(), 0755);
  const std::string text = scratch("notes.txt");
  // These bytes are neither a game file nor valid records. They are compared again at the end,
  // after two runs were pointed at the file.
  const std::string notes(100, 'n');
  std::ofstream(text) << notes;
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"datagen out /dev/full positions 20 threads 2 nodes 100 hash 1", "error: cannot write to /dev/full: disk full"},
      {"datagen out " + dir + " positions 5", "error: cannot open " + dir + " for writing"},
      {"datagen positions 5", "error: datagen needs out <path>"},
      {"datagen out x.bin book /nonexistent/book.epd", "error: cannot open book /nonexistent/book.epd"},
      {"datagen out x.bin nodes fast", "error: datagen: nodes needs a number, not fast"},
      {"datagen out x.bin positions 0", "error: datagen: positions must be at least 1"},
      {"datagen out x.bin format zip", "error: datagen: format is games or records, not zip"},
      {"datagen out " + text + " format games", "error: " + text + " does not start as a game file: not a game file, left as it is"},
      {"datagen out " + text + " positions 5", "error: " + text + " does not read as records (record 0: more than 32 pieces): not a record file, left as it is"},
  };
  for (const Case& c : cases) {
    const RunResult r = runEngineWith(c.command + "\nwait\nisready\nquit\n", {}, 60000);
    EXPECT_EQ(r.exitCode, 0) << c.command;
    size_t errors = 0;
    // Counts every "error: " in the output, so two threads that both fail must still produce a
    // single report.
    for (size_t at = r.output.find("error: "); at != std::string::npos; at = r.output.find("error: ", at + 1)) errors++;
    EXPECT_EQ(errors, 1u) << r.output;
    // The "\r\n" makes sure that the message ends where expected, with nothing added to it.
    EXPECT_NE(r.output.find(c.error + "\r\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("readyok\r\n"), std::string::npos) << r.output;
  }
  rmdir(dir.c_str());
  std::ifstream in(text);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), notes);
}

// Openings that end before a position worth recording (here a mate in one:
// its only searched position has a mate score) used to keep datagen playing
// for ever; it now gives up with an error.
TEST(DatagenE2E, ABookOfDecidedPositionsEndsTheRun) {
  const std::string book = scratch("decided.epd");
  std::ofstream(book) << "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\n";
  const std::string out = scratch("decided.bin");
  const RunResult r =
      runEngineWith("datagen out " + out + " book " + book + " positions 10 threads 2 nodes 100 hash 1\nwait\nisready\nquit\n",
                    {}, 120000);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("error: datagen stopped: 1000 openings in a row gave no position to record"), std::string::npos)
      << r.output;
  // "readyok" directly after the closing line shows that the engine takes commands again once the
  // run has given up.
  EXPECT_TRUE(std::regex_search(r.output, std::regex("info string datagen positions 0 pps 0 games 2000 elapsed \\d+ "
                                                     "nodes \\d+ done\r\nreadyok\r\n")))
      << r.output;
  EXPECT_TRUE(records(out).empty());
}

// A run far from its count ends on "stop", "quit" or the end of input, with
// whole records in the file and the engine answering; "isready" is answered
// while it runs.
TEST(DatagenE2E, StopQuitAndEndOfInputEndARun) {
  // All three passes share this file, and each run appends to it, so the expected size grows from
  // pass to pass.
  const std::string out = scratch("stopped.bin");
  const std::string command = "datagen out " + out + " positions 100000000 threads 2 nodes 200 hash 1\n";
  // The captured number is the count of positions that the engine says it has written.
  const std::regex stopped("info string datagen positions (\\d+) pps \\d+ games \\d+ elapsed \\d+ nodes \\d+ stopped\r\n");
  uint64_t written = 0;
  for (const char* how : {"stop", "quit", "end of input"}) {
    EngineProcess e;
    e.send(command);
    // Waiting for the opening message makes sure that the run has begun before anything tries to
    // end it.
    ASSERT_NE(e.readUntil("info string datagen out ", 60000).find("datagen out "), std::string::npos) << how;
    e.send("isready\n");
    EXPECT_NE(e.readUntil("readyok\r\n", 60000).find("readyok\r\n"), std::string::npos) << how << ": isready while it runs";
    if (std::string(how) == "stop") e.send("stop\nisready\n");
    else if (std::string(how) == "quit") e.send("quit\nisready\n");
    else e.closeInput();
    // After "stop" the engine stays alive, so reading ends at its answer. In the other two cases
    // it exits, and everything up to the end of its output is read.
    const std::string rest = std::string(how) == "stop" ? e.readUntil("readyok\r\n", 60000) : e.readToEnd(60000);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rest, m, stopped)) << how << ": " << rest;
    if (std::string(how) != "stop") {
      EXPECT_EQ(rest.find("readyok"), std::string::npos) << how << ": nothing after quit runs";
      EXPECT_EQ(e.waitExit(60000), 0) << how;
    } else {
      e.send("quit\n");
      EXPECT_EQ(e.waitExit(60000), 0) << how;
    }
    EXPECT_EQ(rest.find("error"), std::string::npos) << how << ": " << rest;
    // If the passes reported 12, 9 and 7 positions, the file would have to hold 12, then 21, then
    // 28 records.
    written += std::stoull(m[1]);
    EXPECT_EQ(records(out).size(), written) << how << ": the file holds the records reported, all whole";
  }
}

// Opening a FIFO nobody reads must not wait for a reader.
TEST(DatagenE2E, AFifoWithoutReaderIsRefusedAtOnce) {
  const std::string fifo = scratch("fifo");
  // A plain open for writing on a FIFO blocks until some process opens it for reading, and here
  // none does.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const RunResult r = runEngineWith("datagen out " + fifo + " positions 10 threads 1\nisready\n", {}, 20000);
  EXPECT_EQ(r.exitCode, 0);
  // The two lines must be adjacent, which shows that the refusal came first and the next command
  // was then answered.
  EXPECT_NE(r.output.find("error: cannot open " + fifo + " for writing\r\nreadyok\r\n"), std::string::npos) << r.output;
  unlink(fifo.c_str());
}

}  // namespace
}  // namespace tarq_e2e
