// Options seen from outside: refused while a search runs, the thread
// mapping printed once per change, the table's page message matching what
// the system grants, the priority reaching every thread, and the time
// options changing how long a move takes.
#include <dirent.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

class OptionsE2E : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    engine.readUntil(START_LINE);
  }
  void TearDown() override {
    engine.send("quit\n");
    EXPECT_EQ(engine.waitExit(), 0);
  }
  // Output of the commands up to the "readyok" of an "isready" sent after them.
  std::string answer(const std::string& commands) {
    engine.send(commands + "isready\n");
    return engine.readUntil("readyok\r\n", 20000);
  }
  EngineProcess engine;
};

// The output without the search's progress lines, which a running search
// prints whenever its iterations end.
std::string withoutProgress(const std::string& out) {
  std::string kept;
  for (size_t start = 0, end; start < out.size(); start = end) {
    end = out.find("\r\n", start);
    end = end == std::string::npos ? out.size() : end + 2;
    if (out.compare(start, 11, "info depth ") != 0) kept.append(out, start, end - start);
  }
  return kept;
}

TEST_F(OptionsE2E, SetoptionIsRefusedWhileThinking) {
  engine.send("position startpos\ngo infinite\n");
  engine.readFor(200);
  EXPECT_EQ(withoutProgress(answer(
                "setoption name MultiPV value 3\nsetoption name Threads value 4\nsetoption name Clear Hash\n")),
            "error: setoption called while thinking\r\n"
            "error: setoption called while thinking\r\n"
            "error: setoption called while thinking\r\n"
            "readyok\r\n");
  engine.send("stop\n");
  engine.readUntil("bestmove ");
  // Nothing changed: one line per depth, and no new threads at "go".
  engine.send("go depth 3\n");
  const std::string out = engine.readUntil("bestmove ");
  EXPECT_EQ(out.find("multipv 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("has threads"), std::string::npos) << out;
}

// Narrows the calling thread, and so the engines it starts, to the first two
// processors it may use.
void crowdOntoTwoProcessors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &allowed)) CPU_SET(c, &two), ++n;
  sched_setaffinity(0, sizeof two, &two);
}

// A GUI sends its options between moves, so from the moment "bestmove" is
// out they must be taken. Engines crowded onto two processors are preempted
// often, which makes any gap between the answer and the worker's idleness
// show within a few hundred moves.
TEST(OptionsAfterBestmove, SetoptionSentAtOnceIsTaken) {
  constexpr int ENGINES = 8;
  const int rounds = sanitizedBuild() ? 60 : 200;
  std::atomic<int> refused{0}, lost{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < ENGINES; ++t)
    threads.emplace_back([&] {
      crowdOntoTwoProcessors();
      EngineProcess e;
      if (!e.started()) return void(++lost);
      e.readUntil(START_LINE);
      e.send("position startpos\n");
      for (int r = 0; r < rounds; ++r) {
        e.send("go depth 1\n");
        if (e.readUntil("bestmove ").find("bestmove ") == std::string::npos) return void(++lost);
        e.send("setoption name MultiPV value 1\nisready\n");
        const std::string out = e.readUntil("readyok\r\n");
        if (out.find("readyok\r\n") == std::string::npos) return void(++lost);
        if (out.find("error:") != std::string::npos) ++refused;
      }
      e.send("quit\n");
      if (e.waitExit() != 0) ++lost;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0) << "of " << ENGINES * rounds;
  EXPECT_EQ(lost.load(), 0) << "engines that hung or died";
}

TEST_F(OptionsE2E, MessagesByteForByte) {
  struct {
    std::string command;
    std::string output;
  } cases[] = {
      {"setoption name Hash", "error: setoption has no value\r\n"},
      {"setoption name SlowMover", "error: setoption has no value\r\n"},
      {"setoption name Hash VALUE 3", "error: setoption has no value\r\n"},  // "value" is case-sensitive
      {"setoption Name Hash value 3", "error: setoption has no name\r\n"},  // so is "name"
      {"setoption name Priority value " + std::string(70, 'q'), "error: unknown priority " + std::string(64, 'q') + "\r\n"},
      {"setoption name Priority value lowest", ""},  // a prefix match: "low"
      {"setoption name Priority value LOW", ""},
      {"setoption name Priority value none", ""},
      {"setoption name Bogus", "error: unknown option Bogus\r\n"},
      // The name matches by prefix, and the rest of it must be "value".
      {"setoption name Hashes value 3", "error: setoption has no value\r\n"},
      {"setoption name MultiPV3", "error: setoption has no value\r\n"},
      {"setoption name CLEAR HASH", "info string hash cleared\r\n"},
      {"setoption name TTFile value <empty>", "info string path set to <empty>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command + "\n"), c.output + "readyok\r\n") << c.command;
}

// The worker numbers listed by "info string node N has threads ..." lines,
// which must make up all of `out` before "readyok".
std::set<int> mappedThreads(const std::string& out) {
  std::set<int> threads;
  std::regex line("info string node [0-9]+ has threads((?: [0-9]+)*)\r\n");
  std::string rest = out.substr(0, out.size() - std::string("readyok\r\n").size());
  std::smatch m;
  while (std::regex_search(rest, m, line, std::regex_constants::match_continuous)) {
    std::istringstream numbers(m[1].str());
    for (int t; numbers >> t;) EXPECT_TRUE(threads.insert(t).second) << "thread " << t << " twice";
    rest = m.suffix();
  }
  EXPECT_EQ(rest, "") << "unexpected output: " << out;
  return threads;
}

TEST_F(OptionsE2E, ThreadMappingOncePerChange) {
  std::string out = answer("setoption name Threads value 4\n");
  EXPECT_EQ(mappedThreads(out), (std::set<int>{0, 1, 2, 3})) << out;
  EXPECT_EQ(answer(""), "readyok\r\n") << "applied once";
  EXPECT_EQ(answer("setoption name Threads value 4\n"), "readyok\r\n") << "no change, no message";

  // Applied at "go" too, before the search prints anything.
  engine.send("setoption name threads value 2\nposition startpos\ngo depth 1\n");
  out = engine.readUntil("bestmove ");
  EXPECT_EQ(out.find("info string node "), 0u) << out;
  EXPECT_LT(out.find(" has threads 0 1\r\n"), out.find("info depth 1 ")) << out;
  engine.readUntil("\r\n");
  EXPECT_EQ(answer(""), "readyok\r\n");

  out = answer("setoption name Threads value 0\n");  // limited to 1
  EXPECT_EQ(mappedThreads(out), (std::set<int>{0})) << out;
}

// Explicit huge pages the system could hand out now, in KB.
long long freeHugePagesKb(long long& pageKb) {
  std::ifstream in("/proc/meminfo");
  long long freePages = 0;
  pageKb = 0;
  for (std::string key; in >> key;) {
    long long v = 0;
    in >> v;
    if (key == "HugePages_Free:") freePages = v;
    if (key == "Hugepagesize:") pageKb = v;
    in.ignore(1 << 10, '\n');
  }
  return freePages * pageKb;
}

TEST_F(OptionsE2E, TableMessageTellsWhetherLargePagesWereGranted) {
  EXPECT_EQ(answer("setoption name Hash value 8\n"), "info string hash set to 8 MB no large pages\r\nreadyok\r\n");
  long long pageKb = 0;
  const bool granted = freeHugePagesKb(pageKb) >= 8 * 1024;
  const std::string expected = granted ? "info string hash set to 8 MB page size " + std::to_string(pageKb) + " KB\r\n"
                                       : "info string hash set to 8 MB no large pages\r\n";
  const std::string out = answer("setoption name LargePages value true\n");
  EXPECT_EQ(out, expected + "readyok\r\n");
  // With the pages granted a repeated request changes nothing; without, it
  // tries (and tells) again.
  EXPECT_EQ(answer("setoption name LargePages value true\n"), granted ? "readyok\r\n" : out);
  EXPECT_EQ(answer("setoption name LargePages value false\n"),
            granted ? "info string hash set to 8 MB no large pages\r\nreadyok\r\n" : "readyok\r\n");
  // The table works either way.
  engine.send("setoption name LargePages value true\nposition startpos\ngo depth 6\n");
  EXPECT_NE(engine.readUntil("bestmove ").find("info depth 6 "), std::string::npos);
}

// The line of a /proc stat file, empty if it cannot be read: a process or
// thread may end between the listing and the read (on a busy machine, or a
// worker being replaced), and then it has nothing left to check.
std::string statLine(const std::string& path) {
  std::ifstream stat(path);
  std::string text;
  std::getline(stat, text);  // a failed read sets a flag; the iterator would throw
  return text;
}

// The engine's process id: the only child of this test process.
int engineProcessId() {
  int found = -1;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* d = readdir(proc)) {
    const int pid = std::atoi(d->d_name);
    if (pid <= 0) continue;
    const std::string text = statLine("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    fields >> state >> ppid;
    if (ppid == getpid() && state != "Z") found = pid;
  }
  closedir(proc);
  return found;
}

// The nice value of every thread of the process.
std::vector<int> niceValues(int pid) {
  std::vector<int> values;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return values;
  while (dirent* d = readdir(tasks)) {
    if (d->d_name[0] == '.') continue;
    const std::string text = statLine(dir + "/" + d->d_name + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    for (int i = 3; i < 19; ++i) fields >> f;  // state ... priority
    int nice = 0;
    fields >> nice;
    values.push_back(nice);
  }
  closedir(tasks);
  return values;
}

TEST_F(OptionsE2E, PriorityReachesEveryThreadAndPerftRestoresIt) {
  const int pid = engineProcessId();
  ASSERT_GT(pid, 0);
  answer("setoption name Threads value 3\n");
  ASSERT_GE(niceValues(pid).size(), 3u) << "the command loop and three workers";
  // Lowering the priority is always allowed; raising it needs privileges,
  // without which the value stays where it is.
  const bool privileged = geteuid() == 0;
  const int start = niceValues(pid)[0];
  struct {
    const char* command;
    int nice;  // -1: as before
  } steps[] = {
      {"setoption name Priority value low\n", 10},
      {"setoption name Priority value none\n", -1},
      {"setoption name Priority value idle\n", 19},
      {"setoption name Priority value normal\n", privileged ? 0 : 19},
      {"setoption name Priority value low\n", privileged ? 10 : 19},
      // perft runs at the highest priority the system allows and returns to
      // what the option said.
      {"perft 1\n", -1},
      {"setoption name Priority value idle\n", 19},
      {"perft 1\n", -1},
  };
  int expected = start;
  for (const auto& s : steps) {
    answer(s.command);
    if (s.nice >= 0) expected = std::max(s.nice, privileged ? s.nice : start);
    for (int v : niceValues(pid)) EXPECT_EQ(v, expected) << s.command;
  }
  // Workers created after the change inherit it.
  answer("setoption name Threads value 5\n");
  const std::vector<int> after = niceValues(pid);
  EXPECT_GE(after.size(), 5u);
  for (int v : after) EXPECT_EQ(v, expected) << "new worker";
}

TEST_F(OptionsE2E, TimeOptionsChangeTheThinkingTime) {
  auto timed = [this](const std::string& setup, const std::string& go) {
    answer(setup + "position startpos\n");
    const long long t0 = nowMs();
    engine.send(go + "\n");
    engine.readUntil("bestmove ", 20000);
    const long long ms = nowMs() - t0;
    engine.readUntil("\r\n");
    return ms;
  };
  // A busy machine can add a lot to one move, so an upper bound only
  // catches a budget far off: each case below would take seconds if its
  // option were lost. Lower bounds hold whatever the load.
  const int slack = sanitizedBuild() ? 3000 : 1000;
  // 10 s on the clock: the default settings think for a while (the first
  // search of a game stops no earlier than about 140 ms).
  EXPECT_GT(timed("", "go wtime 10000 btime 10000"), 50);
  // A SlowMover of 0 is taken as its minimum, 10: at most 167 ms.
  EXPECT_LT(timed("setoption name SlowMover value 0\n", "go wtime 10000 btime 10000"), 167 + slack);
  // The last move before the control may take nearly all of 15 s, unless
  // the overhead reserved for it and two more moves eats the clock.
  EXPECT_LT(timed("setoption name SlowMover value 84\nsetoption name MoveOverhead value 5000\n",
                  "go wtime 15000 btime 15000 movestogo 1"),
            20 + slack);
  // Where the overhead leaves no budget of its own, a minimum think time of
  // 500 ms is both budgets: the search runs past the first iterations.
  const long long ms = timed("setoption name MoveOverhead value 300\nsetoption name MinThinkTime value 500\n",
                             "go wtime 12000 btime 12000");
  EXPECT_GT(ms, 90);
  EXPECT_LT(ms, 500 + slack);
}

}  // namespace
}  // namespace tarq_e2e
