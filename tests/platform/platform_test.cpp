#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace tarq {
namespace {

bool allZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(Memory, BlocksArePageAlignedZeroedAndReleasable) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  for (size_t size : {size_t(1), page, page + 1, size_t(3) << 20}) {
    char* p = static_cast<char*>(allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    EXPECT_TRUE(allZero(p, size));
    std::memset(p, 0xAB, size);  // the whole request is writable
    release(p);
  }
  char* n = static_cast<char*>(allocateOnNode(100000, 0));
  EXPECT_TRUE(allZero(n, 100000));
  release(n);
  release(nullptr);  // ignored
}

// What the system refuses: tryAllocate says so, allocate ends the process
// naming the POSIX call (not a Windows one). The child limits its own
// address space, so nothing large is ever really asked of the machine.
TEST(Memory, RefusedAllocationsAndFatalTexts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#else
  auto limitAddressSpace = [] {
    const rlim_t limit = rlim_t(1) << 30;
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
  };
  const size_t tooMuch = size_t(4) << 30;
  EXPECT_EXIT(
      {
        limitAddressSpace();
        if (tryAllocate(tooMuch) != nullptr) _exit(2);
        void* small = tryAllocate(size_t(1) << 20);
        if (small == nullptr) _exit(3);
        release(small);
        allocate(tooMuch);
        _exit(4);
      },
      testing::ExitedWithCode(1), "^mmap failed\n$");
#endif
  EXPECT_EXIT(mapFile(INVALID_FILE), testing::ExitedWithCode(1), "^fstat failed\n$");
}

TEST(Memory, LargePagesAreRoundedOrAbsent) {
  LargeBlock b = allocateLargePages(size_t(21) << 20);
  if (!b.ptr) {
    SUCCEED() << "no large pages on this machine";
  } else {
    EXPECT_EQ(b.size % b.pageSize, 0u);
    EXPECT_GE(b.size, size_t(21) << 20);
    EXPECT_LT(b.size, (size_t(21) << 20) + b.pageSize);
    EXPECT_TRUE(allZero(b.ptr, b.size));
    release(b.ptr);
  }
}

class Files : public testing::Test {
 protected:
  std::string path(const char* name) { return testing::TempDir() + "tarq_platform_" + name; }
};

TEST_F(Files, WriteReadMapRenameRemove) {
  const std::string a = path("a.bin"), b = path("b.bin");
  const char data[] = "0123456789abcdef";
  FileHandle w = createForWrite(a.c_str());
  ASSERT_NE(w, INVALID_FILE);
  EXPECT_TRUE(writeFile(w, data, 16));
  closeFile(w);

  // createForWrite replaces an existing file; rename replaces the target.
  w = createForWrite(b.c_str());
  EXPECT_TRUE(writeFile(w, "old file, longer than the new one", 33));
  closeFile(w);
  EXPECT_TRUE(renameFile(a.c_str(), b.c_str()));
  EXPECT_EQ(openForRead(a.c_str()), INVALID_FILE);

  FileHandle r = openForRead(b.c_str());
  ASSERT_NE(r, INVALID_FILE);
  EXPECT_EQ(fileSize(r), 16u);
  char back[16] = {};
  EXPECT_TRUE(readFile(r, back, 16));
  EXPECT_EQ(std::memcmp(back, data, 16), 0);
  FileMapping m = mapFile(r);
  ASSERT_NE(m.view, nullptr);
  EXPECT_EQ(m.size, 16u);
  EXPECT_EQ(std::memcmp(m.view, data, 16), 0);
  unmapFile(m);
  closeFile(r);
  EXPECT_TRUE(removeFile(b.c_str()));
  EXPECT_FALSE(removeFile(b.c_str()));
}

// Appending keeps what is there and writes at the end even after the file
// was cut back, which is how a failed block is taken back out.
TEST_F(Files, AppendAfterResizeWritesAtTheNewEnd) {
  const std::string a = path("append.bin");
  removeFile(a.c_str());
  FileHandle w = openForAppend(a.c_str());
  ASSERT_NE(w, INVALID_FILE);
  EXPECT_TRUE(writeFile(w, "abcdef", 6));
  closeFile(w);
  w = openForAppend(a.c_str());
  ASSERT_NE(w, INVALID_FILE);
  EXPECT_EQ(fileSize(w), 6u);
  EXPECT_TRUE(writeFile(w, "ghij", 4));
  EXPECT_TRUE(resizeFile(w, 8));
  EXPECT_TRUE(writeFile(w, "XY", 2));
  EXPECT_EQ(fileSize(w), 10u);
  closeFile(w);

  FileHandle r = openForRead(a.c_str());
  char back[10] = {};
  EXPECT_TRUE(readFile(r, back, 10));
  EXPECT_EQ(std::string(back, 10), "abcdefghXY");
  closeFile(r);
  removeFile(a.c_str());
  EXPECT_EQ(openForAppend(testing::TempDir().c_str()), INVALID_FILE);  // a directory
  EXPECT_EQ(openForAppend("/nonexistent/dir/file"), INVALID_FILE);
}

TEST_F(Files, FailuresAreReportedNotFatal) {
  EXPECT_EQ(openForRead("/nonexistent/file"), INVALID_FILE);
  EXPECT_EQ(openForRead(testing::TempDir().c_str()), INVALID_FILE);  // a directory
  EXPECT_EQ(createForWrite("/nonexistent/dir/file"), INVALID_FILE);

  // A FIFO: never waited for. Not a file to read; writable only while
  // someone reads it.
  const std::string fifo = path("fifo");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(openForRead(fifo.c_str()), INVALID_FILE);
  bool noReader = false;
  EXPECT_EQ(createForWrite(fifo.c_str(), &noReader), INVALID_FILE);
  EXPECT_TRUE(noReader);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const FileHandle w = createForWrite(fifo.c_str(), &noReader);
  EXPECT_NE(w, INVALID_FILE);
  EXPECT_FALSE(noReader);
  closeFile(w);
  close(reader);
  removeFile(fifo.c_str());

  const std::string empty = path("empty.bin");
  closeFile(createForWrite(empty.c_str()));
  FileHandle h = openForRead(empty.c_str());
  ASSERT_NE(h, INVALID_FILE);
  FileMapping m = mapFile(h);
  EXPECT_EQ(m.view, nullptr);
  unmapFile(m);  // null view ignored
  char c;
  EXPECT_TRUE(readFile(h, &c, 1));  // a short read is not a failure
  closeFile(h);
  removeFile(empty.c_str());
}

TEST(Clock, MonotonicMilliseconds) {
  uint64_t t0 = millisecondsNow();
  usleep(30000);
  uint64_t t1 = millisecondsNow();
  EXPECT_GE(t1 - t0, 29u);
  EXPECT_LT(t1 - t0, 2000u);
}

struct Handshake {
  Lock* lock;
  Event* go;
  Event* done;
  std::atomic<int> rounds{0};
  int cpuSeen = -1;
};

void worker(void* arg) {
  Handshake* h = static_cast<Handshake*>(arg);
  h->cpuSeen = sched_getcpu();
  lock(h->lock);
  for (int i = 0; i < 100; ++i) {
    waitUnlocked(h->go, h->lock);
    h->rounds++;
    signalEvent(h->done);
  }
  unlock(h->lock);
}

TEST(Threads, AutoResetEventsPingPong) {
  Handshake h;
  h.lock = createLock();
  h.go = createEvent();
  h.done = createEvent();
  Lock* mine = createLock();
  Thread* t = createThread(worker, &h, nullptr, 0);
  lock(mine);
  for (int i = 0; i < 100; ++i) {
    signalEvent(h.go);  // may come before the worker waits: the event keeps it
    waitUnlocked(h.done, mine);
    EXPECT_EQ(h.rounds.load(), i + 1);  // one signal wakes exactly one wait
  }
  unlock(mine);
  joinThread(t);
  closeEvent(h.go);
  closeEvent(h.done);
  deleteLock(h.lock);
  deleteLock(mine);
}

void noteCpu(void* arg) { *static_cast<int*>(arg) = sched_getcpu(); }

TEST(Threads, BindingPinsTheThread) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int i = CPU_SETSIZE - 1; i >= 0; --i)
    if (CPU_ISSET(i, &allowed)) cpu = i;
  ASSERT_GE(cpu, 0);
  int seen = -1;
  Thread* t = createThread(noteCpu, &seen, &cpu, 1);
  joinThread(t);
  EXPECT_EQ(seen, cpu);
}

void noteAffinity(void* arg) { sched_getaffinity(0, sizeof(cpu_set_t), static_cast<cpu_set_t*>(arg)); }

// Started under taskset, the workers must not spread to the node's other
// processors.
TEST(Threads, BindingKeepsToTheCreatorsProcessors) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpus.back(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  cpu_set_t seen;
  CPU_ZERO(&seen);
  Thread* t = createThread(noteAffinity, &seen, cpus.data(), int(cpus.size()));
  joinThread(t);
  // None of the node's processors allowed: unbound, on the creator's.
  const int other = cpus.front();
  cpu_set_t unbound;
  CPU_ZERO(&unbound);
  t = createThread(noteAffinity, &unbound, &other, 1);
  joinThread(t);
  sched_setaffinity(0, sizeof allowed, &allowed);
  EXPECT_TRUE(CPU_EQUAL(&seen, &one)) << "bound outside the creator's processors";
  EXPECT_TRUE(CPU_EQUAL(&unbound, &one));
}

TEST(Process, CommandLineIsRebuiltFromArguments) {
  char prog[] = "tarq", a[] = "perft", b[] = "3;quit";
  char* argv[] = {prog, a, b, nullptr};
  setCommandLine(3, argv);
  EXPECT_STREQ(commandLine(), "tarq perft 3;quit");
  setCommandLine(1, argv);
  EXPECT_STREQ(commandLine(), "tarq");
  char spaced[] = "/opt/my engines/tarq";
  char* argv2[] = {spaced, a, nullptr};
  setCommandLine(2, argv2);
  EXPECT_STREQ(commandLine(), "\"/opt/my engines/tarq\" perft");
}

// What Python's subprocess, PowerShell and GUIs send on Windows: each
// argument quoted by the rules the C runtime splits by.
TEST(Process, WindowsCommandLineIsSplitLikeTheRuntimeDoes) {
  struct {
    const char* typed;
    std::vector<std::string> args;
  } cases[] = {
      {"tarq.exe", {"tarq.exe"}},
      {"tarq.exe perft 3", {"tarq.exe", "perft", "3"}},
      {"  tarq.exe \t perft\t 3  ", {"tarq.exe", "perft", "3"}},
      {"tarq.exe \"position startpos moves e2e4; d\"", {"tarq.exe", "position startpos moves e2e4; d"}},
      {"\"C:\\Program Files\\tarq.exe\" \"perft 1\"", {"C:\\Program Files\\tarq.exe", "perft 1"}},
      // The program name keeps its backslashes even before a quote.
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
      {"t a\"b c\"d e", {"t", "ab cd", "e"}},
      {"t \"\"", {"t", ""}},
      {"t \\\"x\\\"", {"t", "\"x\""}},                  // \" is a literal quote
      {"t \"a\\\\\" b", {"t", "a\\", "b"}},               // \\" is \ and the quote closes
      {"t \\\\\\\"x", {"t", "\\\"x"}},                  // \\\" is \ and a literal quote
      {"t C:\\dir\\net.bin", {"t", "C:\\dir\\net.bin"}},  // no quote: backslashes as typed
      {"t \"say \"\"hi\"\"\"", {"t", "say \"hi\""}},       // "" inside quotes
      {"t \"unfinished arg", {"t", "unfinished arg"}},
      {"t \"setoption name EvalFile value C:\\my nets\\a.bin\"",
       {"t", "setoption name EvalFile value C:\\my nets\\a.bin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.typed), c.args) << c.typed;
  EXPECT_EQ(joinCommandLine(splitWindowsCommandLine("\"C:\\my dir\\tarq.exe\" \"perft 1\" \"isready\"")),
            "\"C:\\my dir\\tarq.exe\" perft 1 isready");
}

}  // namespace
}  // namespace tarq
