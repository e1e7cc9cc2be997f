// POSIX implementation of the platform layer.
//
// Memory blocks come straight from mmap so that they are page-aligned and
// zero-filled; munmap needs the length, which is kept in a small registry
// keyed by address (a header in front of the block would cost a whole page
// per block, and a whole large page for large-page blocks).
#ifndef _WIN32  // platform_win.cpp serves Windows

#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarq {

namespace {

std::string& commandLineText() {
  static std::string text;
  return text;
}

// ---- block registry: address -> mapped length ----
std::mutex& blockMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<void*, size_t>& blockSizes() {
  static auto* map = new std::unordered_map<void*, size_t>();  // never destroyed: release may run late
  return *map;
}

size_t pageSize() {
  static const size_t size = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : size_t(4096);
  }();
  return size;
}

size_t roundUp(size_t size, size_t granule) {
  if (size == 0) size = 1;
  return (size + granule - 1) / granule * granule;
}

void remember(void* p, size_t size) {
  std::lock_guard<std::mutex> g(blockMutex());
  blockSizes()[p] = size;
}

void* mapAnonymous(size_t size, int extraFlags) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extraFlags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Ordinary blocks of this size and more (the transposition table, the
// shared sequence history) are placed on a 2 MB boundary and offered to
// the kernel for transparent huge pages: fewer TLB misses on the random
// table accesses of a search. Without THP this costs nothing but the
// alignment.
constexpr size_t THP_SIZE = size_t(2) << 20;

void* mapOrdinary(size_t size) {
  if (size < THP_SIZE) return mapAnonymous(size, 0);
  char* raw = static_cast<char*>(mapAnonymous(size + THP_SIZE, 0));
  if (!raw) return nullptr;
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + THP_SIZE - 1) & ~(THP_SIZE - 1));
  if (aligned > raw) munmap(raw, size_t(aligned - raw));
  const size_t tail = size_t(raw + size + THP_SIZE - (aligned + size));
  if (tail) munmap(aligned + size, tail);
#ifdef MADV_HUGEPAGE
  (void)madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return aligned;
}

// Large-page size: 0 = not yet determined, -1 = unavailable.
long long largePageMinimum = 0;

long long hugePageSize() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Hugepagesize:", 13) == 0) {
      kb = std::strtoll(line + 13, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb > 0 ? kb * 1024 : -1;
}

}  // namespace

// ---- process and console ----

void initPlatform() {
  // A GUI that closes our stdout must not kill us mid-search with SIGPIPE;
  // the failed write is simply ignored like every other output failure.
  signal(SIGPIPE, SIG_IGN);
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) fatalError("clock_gettime failed");
}

void writeConsole(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= size_t(n);
  }
}

long readConsole(char* buffer, size_t max) {
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, max);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : long(n);
  }
}

bool inputWaiting() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  int n;
  do n = poll(&in, 1, 0);
  while (n < 0 && errno == EINTR);
  // An error or a hang-up is news for the reader too.
  return n != 0;
}

const char* commandLine() { return commandLineText().c_str(); }

void setCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    if (argv[i]) args.push_back(argv[i]);
  commandLineText() = joinCommandLine(args);
}

void setPriorityClass(uint32_t priorityClass) {
  int niceValue = 0;
  switch (priorityClass) {
    case PRIORITY_BELOW_NORMAL: niceValue = 10; break;
    case PRIORITY_IDLE: niceValue = 19; break;
    case PRIORITY_REALTIME: niceValue = -20; break;
    default: niceValue = 0; break;
  }
  // Linux keeps a nice value per thread, and PRIO_PROCESS with 0 changes
  // only the calling one: set it on every thread of the process, so that
  // the search workers follow the option too (threads created later
  // inherit the command-loop thread's value). Unprivileged processes may
  // not raise their priority; such a failure is deliberately ignored and
  // the value simply stays.
  bool done = false;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      const long tid = std::strtol(entry->d_name, nullptr, 10);
      if (tid <= 0) continue;
      (void)setpriority(PRIO_PROCESS, id_t(tid), niceValue);
      done = true;
    }
    closedir(tasks);
  }
  if (!done) (void)setpriority(PRIO_PROCESS, 0, niceValue);
}

void exitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

void fatalError(const char* text) {
  // Standard output belongs to the protocol; the reason goes to stderr.
  size_t len = std::strlen(text);
  ssize_t ignored = write(STDERR_FILENO, text, len);
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(1);
}

// ---- clock ----

uint64_t millisecondsNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// ---- memory ----

void* tryAllocate(size_t size) {
  size_t rounded = roundUp(size, pageSize());
  void* p = mapOrdinary(rounded);
  if (p) remember(p, rounded);
  return p;
}

void* allocate(size_t size) {
  void* p = tryAllocate(size);
  if (!p) fatalError("mmap failed");
  return p;
}

void* allocateOnNode(size_t size, int node) {
  if (node < 0) return allocate(size);
  size_t rounded = roundUp(size, pageSize());
  void* p = mapOrdinary(rounded);
  if (!p) fatalError("mmap failed");
#ifdef SYS_mbind
  // Preferred (not strict) placement: pages still come from elsewhere when
  // the node is full. A kernel without NUMA support refuses; that is fine.
  if (node < 1024) {
    unsigned long mask[1024 / (8 * sizeof(unsigned long))] = {};
    mask[node / (8 * sizeof(unsigned long))] = 1ul << (node % (8 * sizeof(unsigned long)));
    constexpr int MPOL_PREFERRED_MODE = 1;
    (void)syscall(SYS_mbind, p, rounded, MPOL_PREFERRED_MODE, mask, 1024ul, 0u);
  }
#endif
  remember(p, rounded);
  return p;
}

LargeBlock allocateLargePages(size_t size) {
  LargeBlock block{nullptr, 0, 0};
  if (largePageMinimum == 0) largePageMinimum = hugePageSize();
  if (largePageMinimum < 0) return block;
  size_t huge = size_t(largePageMinimum);
  size_t rounded = roundUp(size, huge);
#ifdef MAP_HUGETLB
  void* p = mapAnonymous(rounded, MAP_HUGETLB);
#else
  void* p = nullptr;
#endif
  block.size = rounded;
  block.pageSize = huge;
  if (p) {
    remember(p, rounded);
    block.ptr = p;
  }
  return block;
}

void release(void* ptr) {
  if (!ptr) return;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> g(blockMutex());
    auto it = blockSizes().find(ptr);
    if (it == blockSizes().end()) fatalError("munmap failed: not a block of ours");
    size = it->second;
    blockSizes().erase(it);
  }
  if (munmap(ptr, size) != 0) fatalError("munmap failed");
}

// ---- files ----

FileHandle openForRead(const char* path) {
  if (!path) return INVALID_FILE;
  // Non-blocking, or opening a FIFO would wait for a writer that may never
  // come; only a regular file is kept, and for it the flag means nothing.
  int fd;
  do fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return INVALID_FILE;
  }
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileHandle(fd);
}

FileHandle createForWrite(const char* path, bool* noReader) {
  if (noReader) *noReader = false;
  if (!path) return INVALID_FILE;
  // Opening a FIFO for writing waits for a reader unless non-blocking; then
  // it fails with ENXIO when there is none.
  int fd;
  do fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (noReader && errno == ENXIO) *noReader = true;
    return INVALID_FILE;
  }
  // A FIFO stays non-blocking (a reader that stops reading makes writes fail
  // rather than wait); anything else is written as usual.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileHandle(fd);
}

FileHandle openForAppend(const char* path) {
  if (!path) return INVALID_FILE;
  // Non-blocking, or opening a FIFO would wait for a reader that may never
  // come: without one the open fails at once. Writes then block as usual.
  int fd;
  do fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return INVALID_FILE;
  }
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileHandle(fd);
}

bool resizeFile(FileHandle h, uint64_t size) {
  int r;
  do r = ftruncate(int(h), off_t(size));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

uint64_t fileSize(FileHandle h) {
  struct stat st;
  if (h == INVALID_FILE || fstat(int(h), &st) != 0) return 0;
  return uint64_t(st.st_size);
}

bool readFile(FileHandle h, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = read(int(h), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;  // short read: not reported
    p += n;
    count -= size_t(n);
  }
  return true;
}

bool readFileAt(FileHandle h, uint64_t offset, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t n = pread(int(h), p, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += uint64_t(n);
    count -= size_t(n);
  }
  return true;
}

std::string lastWriteError() {
  switch (errno) {
    case ENOSPC:
    case EDQUOT: return "disk full";
    case EPIPE: return "the reader closed it";
    case EFBIG: return "file too large";
    default: return std::strerror(errno);
  }
}

bool lockForWriting(FileHandle h) {
  struct stat st;
  if (fstat(int(h), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  int r;
  do r = flock(int(h), LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r == 0 || errno != EWOULDBLOCK;
}

bool writeFile(FileHandle h, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = write(int(h), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // nothing written and no reason given
    if (n <= 0) return false;
    p += n;
    count -= size_t(n);
  }
  return true;
}

void closeFile(FileHandle h) {
  if (h != INVALID_FILE) close(int(h));
}

bool renameFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool removeFile(const char* path) { return unlink(path) == 0; }

std::string resolveLinks(const char* path) {
  std::string p = path;
  // A loop of links ends with a link, which pathKind calls Other.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) break;  // changed under us: leave it
    link.resize(size_t(n));
    if (link[0] != '/') {
      const size_t slash = p.rfind('/');
      if (slash != std::string::npos) link = p.substr(0, slash + 1) + link;
    }
    p = link;
  }
  return p;
}

PathKind pathKind(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? PathKind::Missing : PathKind::Other;
  return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
}

FileHandle createTemporaryBeside(const char* target, std::string& name) {
  struct stat st;
  const bool exists = stat(target, &st) == 0;
  static uint64_t counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t r = (uint64_t(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull) ^ uint64_t(ts.tv_nsec);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%012llx", static_cast<unsigned long long>(r & 0xFFFFFFFFFFFFull));
    name = std::string(target) + suffix;
    // O_EXCL: an existing file or link of that name is never opened.
    int fd;
    do fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      if (exists) (void)fchmod(fd, st.st_mode & 07777);
      return FileHandle(fd);
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return INVALID_FILE;
}

FileMapping mapFile(FileHandle h) {
  FileMapping m{nullptr, 0};
  struct stat st;
  if (h == INVALID_FILE || fstat(int(h), &st) != 0) fatalError("fstat failed");
  if (st.st_size == 0) return m;
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, int(h), 0);
  if (p == MAP_FAILED) fatalError("mmap failed");
  m.view = p;
  m.size = size_t(st.st_size);
  return m;
}

void unmapFile(FileMapping m) {
  if (m.view) munmap(const_cast<void*>(m.view), m.size);
}

// ---- threads and synchronisation ----

struct Lock {
  pthread_mutex_t mutex;
};

struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool signalled;
};

struct Thread {
  pthread_t handle;
  void (*body)(void*);
  void* arg;
};

Lock* createLock() {
  Lock* l = new (std::nothrow) Lock;
  if (!l || pthread_mutex_init(&l->mutex, nullptr) != 0) fatalError("pthread_mutex_init failed");
  return l;
}

void deleteLock(Lock* l) {
  if (!l) return;
  pthread_mutex_destroy(&l->mutex);
  delete l;
}

void lock(Lock* l) { pthread_mutex_lock(&l->mutex); }
void unlock(Lock* l) { pthread_mutex_unlock(&l->mutex); }

Event* createEvent() {
  Event* e = new (std::nothrow) Event;
  if (!e || pthread_mutex_init(&e->mutex, nullptr) != 0) fatalError("pthread_mutex_init failed");
  if (pthread_cond_init(&e->cond, nullptr) != 0) fatalError("pthread_cond_init failed");
  e->signalled = false;
  return e;
}

void closeEvent(Event* e) {
  if (!e) return;
  pthread_cond_destroy(&e->cond);
  pthread_mutex_destroy(&e->mutex);
  delete e;
}

void signalEvent(Event* e) {
  if (!e || pthread_mutex_lock(&e->mutex) != 0) fatalError("pthread_mutex_lock failed");
  e->signalled = true;
  pthread_cond_signal(&e->cond);
  pthread_mutex_unlock(&e->mutex);
}

void waitUnlocked(Event* e, Lock* l) {
  unlock(l);
  if (pthread_mutex_lock(&e->mutex) != 0) fatalError("pthread_mutex_lock failed");
  while (!e->signalled) {
    if (pthread_cond_wait(&e->cond, &e->mutex) != 0) fatalError("pthread_cond_wait failed");
  }
  e->signalled = false;  // auto-reset: exactly one waiter consumes a signal
  pthread_mutex_unlock(&e->mutex);
  lock(l);
}

namespace {
void* threadEntry(void* p) {
  Thread* t = static_cast<Thread*>(p);
  t->body(t->arg);
  return nullptr;
}
}  // namespace

Thread* createThread(void (*body)(void*), void* arg, const int* cpus, int cpuCount) {
  Thread* t = new (std::nothrow) Thread;
  if (!t) fatalError("pthread_create failed");
  t->body = body;
  t->arg = arg;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) fatalError("pthread_attr_init failed");
  // Workers recurse deeply (128 plies of search frames): ask for a roomy stack.
  pthread_attr_setstacksize(&attr, size_t(16) << 20);
  bool bound = false;
  if (cpus && cpuCount > 0) {
    // Binding through the attributes makes the thread start on its node,
    // the equivalent of creating it suspended and setting the mask first.
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < cpuCount; ++i)
      if (cpus[i] >= 0 && cpus[i] < CPU_SETSIZE) CPU_SET(cpus[i], &set);
    // A process started on fewer processors (taskset, a cpuset) keeps to
    // them: only those of the node its creator may use, or unbound (the
    // creator's set) when the node has none of them.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) CPU_AND(&set, &set, &allowed);
    if (CPU_COUNT(&set) > 0) {
      if (pthread_attr_setaffinity_np(&attr, sizeof set, &set) != 0)
        fatalError("pthread_attr_setaffinity_np failed");
      bound = true;
    }
  }
  int rc = pthread_create(&t->handle, &attr, threadEntry, t);
  if (rc != 0 && bound) {
    // The mask may name processors outside our cpuset (containers); run
    // unbound rather than not at all.
    pthread_attr_destroy(&attr);
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(16) << 20);
    rc = pthread_create(&t->handle, &attr, threadEntry, t);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) fatalError("pthread_create failed");
  return t;
}

void joinThread(Thread* t) {
  if (!t) return;
  if (pthread_join(t->handle, nullptr) != 0) fatalError("pthread_join failed");
  delete t;
}

// Linux tells its topology through sysfs files, which the node table reads
// itself (so that tests can point it at a fake tree).
bool queryProcessorTopology(std::vector<ProcessorSet>&, std::vector<ProcessorSet>&) { return false; }

}  // namespace tarq

#endif  // _WIN32
