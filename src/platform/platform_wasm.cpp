// WebAssembly implementation of the platform layer (emscripten, with
// threads). The engine runs inside a Web Worker, or under node: the command
// loop and the search workers are pthreads, and the worker's own JavaScript
// thread stays free to receive messages. platform_wasm.js, linked in after
// the generated loader, hands every message to tarq_input and turns
// writeConsole's text back into one message per line; this file and that
// one are all of the engine that knows it is not a process with a console.
//
// Memory comes from the C heap (one linear memory that grows on demand);
// files live in emscripten's in-memory file system, which the page may fill
// before the engine reads from it.
#ifdef __EMSCRIPTEN__

#include <emscripten/emscripten.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarq {

namespace {

std::string& commandLineText() {
  static std::string text;
  return text;
}

// Lines the page sent that the command loop has not read yet. The worker's
// JavaScript thread appends; the command-loop thread takes.
struct InputQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::string bytes;
  size_t taken = 0;
  bool ended = false;
};
InputQueue& input() {
  static auto* q = new InputQueue();  // never destroyed: the loop may still wait on it at exit
  return *q;
}

// Blocks are aligned like pages elsewhere: the network's rows and the table
// need 64 bytes, and "page-aligned" keeps the contract of the header.
constexpr size_t BLOCK_ALIGNMENT = 4096;

}  // namespace

}  // namespace tarq

// The loader's side of the console, called on the worker's own thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void tarq_input(const char* bytes, int count) {
  tarq::InputQueue& q = tarq::input();
  {
    std::lock_guard<std::mutex> g(q.mutex);
    if (q.taken == q.bytes.size()) {
      q.bytes.clear();
      q.taken = 0;
    }
    q.bytes.append(bytes, size_t(count > 0 ? count : 0));
  }
  q.ready.notify_one();
}

// End of input, as when standard input closes: the command loop stops.
EMSCRIPTEN_KEEPALIVE void tarq_end_input() {
  tarq::InputQueue& q = tarq::input();
  {
    std::lock_guard<std::mutex> g(q.mutex);
    q.ended = true;
  }
  q.ready.notify_one();
}

}  // extern "C"

namespace tarq {

// ---- process and console ----

void initPlatform() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) fatalError("clock_gettime failed");
}

void writeConsole(const char* bytes, size_t count) {
  if (count == 0) return;
  // Run on the worker's thread, in order, and waited for: the text is still
  // in the caller's buffer, which the caller reuses at once.
  MAIN_THREAD_EM_ASM({ Module['tarqWrite'](UTF8ToString($0, $1)); }, bytes, count);
}

long readConsole(char* buffer, size_t max) {
  InputQueue& q = input();
  std::unique_lock<std::mutex> g(q.mutex);
  q.ready.wait(g, [&] { return q.taken < q.bytes.size() || q.ended; });
  const size_t n = std::min(max, q.bytes.size() - q.taken);
  std::memcpy(buffer, q.bytes.data() + q.taken, n);
  q.taken += n;
  return long(n);
}

bool inputWaiting() {
  InputQueue& q = input();
  std::lock_guard<std::mutex> g(q.mutex);
  return q.taken < q.bytes.size() || q.ended;
}

const char* commandLine() { return commandLineText().c_str(); }

void setCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    if (argv[i]) args.push_back(argv[i]);
  commandLineText() = joinCommandLine(args);
}

// A page has no process priority to change.
void setPriorityClass(uint32_t) {}

void exitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

void fatalError(const char* text) {
  // Standard output belongs to the protocol; the loader shows stderr as the
  // worker's console warnings and reports the exit to the page.
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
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
  if (size == 0) size = 1;
  const size_t rounded = (size + BLOCK_ALIGNMENT - 1) / BLOCK_ALIGNMENT * BLOCK_ALIGNMENT;
  if (rounded < size) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, BLOCK_ALIGNMENT, rounded) != 0) return nullptr;
  std::memset(p, 0, rounded);
  return p;
}

void* allocate(size_t size) {
  void* p = tryAllocate(size);
  if (!p) fatalError("posix_memalign failed");
  return p;
}

void* allocateOnNode(size_t size, int) { return allocate(size); }

LargeBlock allocateLargePages(size_t) { return LargeBlock{nullptr, 0, 0}; }

void release(void* ptr) { std::free(ptr); }

// ---- files: emscripten's in-memory file system ----

FileHandle openForRead(const char* path) {
  if (!path) return INVALID_FILE;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return INVALID_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return INVALID_FILE;
  }
  return FileHandle(fd);
}

FileHandle createForWrite(const char* path, bool* noReader) {
  if (noReader) *noReader = false;
  if (!path) return INVALID_FILE;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? INVALID_FILE : FileHandle(fd);
}

FileHandle openForAppend(const char* path) {
  if (!path) return INVALID_FILE;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return INVALID_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return INVALID_FILE;
  }
  return FileHandle(fd);
}

bool resizeFile(FileHandle h, uint64_t size) { return ftruncate(int(h), off_t(size)) == 0; }

uint64_t fileSize(FileHandle h) {
  struct stat st;
  if (h == INVALID_FILE || fstat(int(h), &st) != 0) return 0;
  return uint64_t(st.st_size);
}

bool readFile(FileHandle h, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t n = read(int(h), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;  // short read: not reported
    p += n;
    count -= size_t(n);
  }
  return true;
}

bool writeFile(FileHandle h, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t n = write(int(h), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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

std::string lastWriteError() { return errno == ENOSPC ? "disk full" : std::strerror(errno); }

// One engine per page and a file system of its own: no other writer to keep out.
bool lockForWriting(FileHandle) { return true; }

void closeFile(FileHandle h) {
  if (h != INVALID_FILE) close(int(h));
}

bool renameFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool removeFile(const char* path) { return unlink(path) == 0; }

std::string resolveLinks(const char* path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) break;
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
  static uint64_t counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%012llx",
                  static_cast<unsigned long long>((++counter * 0x9E3779B97F4A7C15ull ^ millisecondsNow()) &
                                                  0xFFFFFFFFFFFFull));
    name = std::string(target) + suffix;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return FileHandle(fd);
    if (errno != EEXIST) break;
  }
  name.clear();
  return INVALID_FILE;
}

// The in-memory file system has no shared mappings: the view is a copy.
FileMapping mapFile(FileHandle h) {
  FileMapping m{nullptr, 0};
  const uint64_t size = fileSize(h);
  if (h == INVALID_FILE) fatalError("fstat failed");
  if (size == 0) return m;
  void* p = allocate(size_t(size));
  if (lseek(int(h), 0, SEEK_SET) != 0 || !readFile(h, p, size_t(size))) fatalError("read failed");
  m.view = p;
  m.size = size_t(size);
  return m;
}

void unmapFile(FileMapping m) { release(const_cast<void*>(m.view)); }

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

// A browser cannot bind a worker to a processor: cpus is ignored.
Thread* createThread(void (*body)(void*), void* arg, const int*, int) {
  Thread* t = new (std::nothrow) Thread;
  if (!t) fatalError("pthread_create failed");
  t->body = body;
  t->arg = arg;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) fatalError("pthread_attr_init failed");
  // The search recurses deeply; its frames live on this stack in linear memory.
  pthread_attr_setstacksize(&attr, size_t(8) << 20);
  const int rc = pthread_create(&t->handle, &attr, threadEntry, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatalError("pthread_create failed");
  return t;
}

void joinThread(Thread* t) {
  if (!t) return;
  if (pthread_join(t->handle, nullptr) != 0) fatalError("pthread_join failed");
  delete t;
}

bool queryProcessorTopology(std::vector<ProcessorSet>&, std::vector<ProcessorSet>&) { return false; }

}  // namespace tarq

#endif  // __EMSCRIPTEN__
