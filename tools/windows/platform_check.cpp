// Exercises the platform layer on its own, so that the Windows build can be
// checked under an emulator before (or without) the whole engine.
//
//   platform_check            run every check; prints "ok <name>" or
//                             "FAIL <name>: why" per check, exit code 0 when
//                             all passed
//   platform_check fatal      calls fatalError; must end with exit code 1
//   platform_check echo       copies standard input to standard output
//                             through readConsole/writeConsole
//   platform_check cmdline    prints the command line as the engine sees it
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using namespace tarq;

int failures = 0;

void report(const char* name, bool ok, const std::string& why = std::string()) {
  std::string line = ok ? std::string("ok ") + name : std::string("FAIL ") + name + ": " + why;
  line += "\r\n";
  writeConsole(line.data(), line.size());
  if (!ok) failures++;
}

bool allZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

void checkClock() {
  const uint64_t a = millisecondsNow();
  // Busy for a while: the clock must advance by a plausible amount.
  volatile uint64_t sink = 0;
  uint64_t b = a;
  while ((b = millisecondsNow()) < a + 50) sink = sink + 1;
  const uint64_t c = millisecondsNow();
  report("clock advances monotonically", b >= a + 50 && c >= b && b - a < 5000);

  // Against the system's tick count over half a second: a wrong clock factor
  // shows as a scaled rate. The tick may step by up to 16 ms.
  const ULONGLONG tick0 = GetTickCount64();
  const uint64_t ms0 = millisecondsNow();
  while (GetTickCount64() < tick0 + 500) sink = sink + 1;
  const int64_t ticks = int64_t(GetTickCount64() - tick0);
  const int64_t ms = int64_t(millisecondsNow() - ms0);
  report("clock runs at the rate of the tick count", ms - ticks < 20 && ticks - ms < 20,
         std::to_string(ms) + " ms against " + std::to_string(ticks) + " ticks");
}

void checkMemory() {
  const size_t sizes[] = {1, 4096, 4097, size_t(3) << 20, size_t(64) << 20};
  bool ok = true;
  std::string why;
  for (size_t size : sizes) {
    char* p = static_cast<char*>(allocate(size));
    if (reinterpret_cast<uintptr_t>(p) % 4096 != 0 || !allZero(p, size)) {
      ok = false;
      why = "block of " + std::to_string(size) + " not aligned or not zero";
    }
    std::memset(p, 0x5A, size);
    release(p);
  }
  release(nullptr);
  report("allocate and release", ok, why);

  char* n = static_cast<char*>(allocateOnNode(100000, 0));
  const bool nodeOk = allZero(n, 100000);
  std::memset(n, 1, 100000);
  release(n);
  char* any = static_cast<char*>(allocateOnNode(5000, -1));
  const bool anyOk = allZero(any, 5000);
  release(any);
  report("allocate on node 0 and on any node", nodeOk && anyOk);

  // Large pages usually need a privilege the account lacks: both outcomes
  // are fine, but a block that comes back must be rounded and zeroed.
  LargeBlock b = allocateLargePages(size_t(21) << 20);
  if (!b.ptr) {
    report("large pages absent (allowed)", true);
  } else {
    const bool rounded = b.pageSize && b.size % b.pageSize == 0 && b.size >= (size_t(21) << 20) &&
                         b.size < (size_t(21) << 20) + b.pageSize;
    report("large pages rounded and zeroed", rounded && allZero(b.ptr, b.size));
    release(b.ptr);
  }
  LargeBlock again = allocateLargePages(size_t(1) << 20);  // the second request reuses the decision
  if (again.ptr) release(again.ptr);
  report("second large-page request", (again.ptr == nullptr) == (b.ptr == nullptr));
}

void checkFiles() {
  const char* a = "platform_check_a.bin";
  const char* b = "platform_check_b.bin";
  const size_t size = (size_t(1) << 20) + 17;
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = char((i * 131) >> 3);

  FileHandle w = createForWrite(a);
  bool ok = w != INVALID_FILE && writeFile(w, data.data(), data.size());
  closeFile(w);
  report("create and write", ok);

  FileHandle r = openForRead(a);
  std::string back(size, '\0');
  ok = r != INVALID_FILE && fileSize(r) == size && readFile(r, &back[0], size) && back == data;
  report("size and read back", ok);

  FileMapping m = mapFile(r);
  ok = m.view && m.size == size && std::memcmp(m.view, data.data(), size) == 0;
  unmapFile(m);
  closeFile(r);
  report("map whole file", ok);

  // Replacing an existing target, as the table file save does.
  FileHandle other = createForWrite(b);
  writeFile(other, "old", 3);
  closeFile(other);
  ok = renameFile(a, b) && openForRead(a) == INVALID_FILE;
  FileHandle rb = openForRead(b);
  ok = ok && rb != INVALID_FILE && fileSize(rb) == size;
  closeFile(rb);
  report("rename replaces target", ok);

  FileHandle empty = createForWrite(a);
  closeFile(empty);
  FileHandle re = openForRead(a);
  FileMapping em = mapFile(re);
  ok = re != INVALID_FILE && fileSize(re) == 0 && em.view == nullptr;
  unmapFile(em);
  closeFile(re);
  report("empty file maps to null view", ok);

  ok = removeFile(a) && removeFile(b) && openForRead(b) == INVALID_FILE && !removeFile(b);
  report("remove", ok);

  report("missing file and directory refused", openForRead("no_such_file.bin") == INVALID_FILE &&
                                                  openForRead(".") == INVALID_FILE &&
                                                  createForWrite("no_such_dir/x.bin") == INVALID_FILE);

  // What the table file save relies on: kinds, links resolved, a temporary
  // beside the target under a fresh name that never reuses an existing one.
  FileHandle t = createForWrite(a);
  closeFile(t);
  report("path kinds", pathKind(a) == PathKind::Regular && pathKind("no_such_file.bin") == PathKind::Missing &&
                           pathKind(".") == PathKind::Other && pathKind("NUL") == PathKind::Other);
  const std::string resolved = resolveLinks(a);
  report("resolving a plain file names the same file", pathKind(resolved.c_str()) == PathKind::Regular &&
                                                            resolved.size() >= std::strlen(a) &&
                                                            resolved.compare(resolved.size() - std::strlen(a),
                                                                             std::string::npos, a) == 0);
  std::string first, second;
  FileHandle t1 = createTemporaryBeside(a, first);
  FileHandle t2 = createTemporaryBeside(a, second);
  ok = t1 != INVALID_FILE && t2 != INVALID_FILE && first != second && first.rfind(a, 0) == 0;
  closeFile(t1);
  closeFile(t2);
  ok = ok && renameFile(first.c_str(), a) && removeFile(second.c_str()) && pathKind(first.c_str()) == PathKind::Missing;
  report("temporary files beside a target", ok, first + " / " + second);
  removeFile(a);
}

// The worker protocol in miniature: one lock, a start and an idle event,
// a thread that waits for work, does it and reports back.
struct PingPong {
  Lock* guard = createLock();
  Event* start = createEvent();
  Event* idle = createEvent();
  int rounds = 0;
  bool quit = false;
  std::atomic<int> work{0};
};

void pingPongBody(void* p) {
  PingPong& s = *static_cast<PingPong*>(p);
  lock(s.guard);
  for (;;) {
    signalEvent(s.idle);
    waitUnlocked(s.start, s.guard);
    if (s.quit) break;
    s.rounds++;
    s.work.fetch_add(1);
  }
  unlock(s.guard);
}

void checkThreads() {
  for (int bound = 0; bound < 2; ++bound) {
    PingPong s;
    const int cpu0[] = {0};
    lock(s.guard);
    Thread* t = createThread(pingPongBody, &s, bound ? cpu0 : nullptr, bound ? 1 : 0);
    waitUnlocked(s.idle, s.guard);
    for (int i = 0; i < 1000; ++i) {
      signalEvent(s.start);
      waitUnlocked(s.idle, s.guard);
    }
    s.quit = true;
    signalEvent(s.start);
    unlock(s.guard);
    joinThread(t);
    report(bound ? "bound thread ping-pong" : "thread ping-pong", s.rounds == 1000 && s.work.load() == 1000);
    closeEvent(s.start);
    closeEvent(s.idle);
    deleteLock(s.guard);
  }

  // Many threads on one lock: the lock must exclude.
  struct Shared {
    Lock* l;
    long counter;
  } shared{createLock(), 0};
  auto body = [](void* p) {
    Shared& s = *static_cast<Shared*>(p);
    for (int i = 0; i < 100000; ++i) {
      lock(s.l);
      s.counter++;
      unlock(s.l);
    }
  };
  Thread* threads[8];
  for (Thread*& t : threads) t = createThread(body, &shared, nullptr, 0);
  for (Thread* t : threads) joinThread(t);
  deleteLock(shared.l);
  report("lock excludes across 8 threads", shared.counter == 800000);

  // Deep recursion on a worker thread: the stack must be roomy.
  auto deep = [](void* p) {
    struct Frame {
      static int down(int n) {
        volatile char pad[8192];
        pad[0] = char(n);
        return n == 0 ? pad[0] : down(n - 1) + pad[0] - char(n) + 1;
      }
    };
    *static_cast<int*>(p) = Frame::down(1000);  // about 8 MB of frames
  };
  int depth = 0;
  joinThread(createThread(deep, &depth, nullptr, 0));
  report("8 MB of stack on a worker thread", depth == 1000);
}

// The topology the node table is built from: nodes and cores must be sets
// the engine can bind to, and each node's processors must take a thread and
// its memory.
void checkTopology() {
  std::vector<ProcessorSet> nodes, cores;
  if (!queryProcessorTopology(nodes, cores)) {
    report("processor topology: no query on this system, the engine uses one pseudo-node", true);
    return;
  }
  std::string shape = std::to_string(nodes.size()) + " nodes, " + std::to_string(cores.size()) + " cores:";
  for (const ProcessorSet& n : nodes) {
    char text[64];
    std::snprintf(text, sizeof text, " node %d group %d mask 0x%llx", int(n.number), int(n.group),
                  static_cast<unsigned long long>(n.mask));
    shape += text;
  }
  std::string line = "   topology " + shape + "\r\n";
  writeConsole(line.data(), line.size());
  bool coresFit = !cores.empty();
  for (size_t i = 0; i < cores.size(); ++i) {
    bool inNode = false;
    for (const ProcessorSet& n : nodes) inNode |= n.group == cores[i].group && (cores[i].mask & ~n.mask) == 0;
    bool apart = true;
    for (size_t j = 0; j < i; ++j) apart &= cores[j].group != cores[i].group || (cores[j].mask & cores[i].mask) == 0;
    coresFit &= cores[i].mask != 0 && inNode && apart;
  }
  report("processor topology: nodes, and disjoint cores each within one node", !nodes.empty() && coresFit, shape);

  bool placed = true;
  for (const ProcessorSet& n : nodes) {
    std::vector<int> cpus;
    for (int bit = 0; bit < 64; ++bit)
      if (n.mask >> bit & 1) cpus.push_back(n.group * 64 + bit);
    if (cpus.empty()) continue;  // a node with memory only
    std::atomic<int> ran{0};
    joinThread(createThread([](void* p) { static_cast<std::atomic<int>*>(p)->store(1); }, &ran, cpus.data(),
                            int(cpus.size())));
    char* block = static_cast<char*>(allocateOnNode(1 << 20, n.number));
    placed &= ran.load() == 1 && allZero(block, 1 << 20);
    release(block);
  }
  report("a thread and memory on every node", placed);
}

}  // namespace

int main(int, char** argv) {
  initPlatform();
  const char* mode = argv[1] ? argv[1] : "";
  if (std::strcmp(mode, "fatal") == 0) fatalError("__imp_CreateThread failed");
  if (std::strcmp(mode, "echo") == 0) {
    char buffer[256];
    long n;
    while ((n = readConsole(buffer, sizeof buffer)) > 0) writeConsole(buffer, size_t(n));
    const char* end = n == 0 ? "end\r\n" : "failed\r\n";
    writeConsole(end, std::strlen(end));
    return 0;
  }
  if (std::strcmp(mode, "cmdline") == 0) {
    std::string line = std::string("[") + commandLine() + "]\r\n";
    writeConsole(line.data(), line.size());
    return 0;
  }
  checkClock();
  checkMemory();
  checkFiles();
  checkThreads();
  checkTopology();
  setPriorityClass(PRIORITY_BELOW_NORMAL);
  setPriorityClass(PRIORITY_NORMAL);
  report("command line names the program", std::strstr(commandLine(), "platform_check") != nullptr);
  const char* verdict = failures ? "platform checks failed\r\n" : "platform checks passed\r\n";
  writeConsole(verdict, std::strlen(verdict));
  exitProcess(failures ? 1 : 0);
}
