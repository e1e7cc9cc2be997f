// The engine's only window on the operating system: console, command line,
// clock, priority, memory, files, threads and synchronisation. Everything else
// reaches the OS through these operations, so another system needs only a
// second implementation of this header.
//
// Failure policy: operations documented "fatal" end the process through
// fatalError (text on stderr, exit code 1), the text naming the system call
// that failed; the others report failure to the caller and print nothing.
// All operations may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarq {

// ---- process and console ----
void initPlatform();                       // process handles, clock; fatal on failure
void writeConsole(const char* bytes, size_t count);
long readConsole(char* buffer, size_t max);  // 0 at end of input, -1 on failure
// True when readConsole would return at once: bytes waiting, the end of the
// input, or a failure. False for an interactive Windows console, which
// cannot be asked without taking its input.
bool inputWaiting();
// The whole command line: the program name (quoted when it holds a blank),
// then the arguments joined by blanks, whatever quoting the caller used.
const char* commandLine();
void setCommandLine(int argc, char** argv); // POSIX: from argv (Windows reads its own)
// The arguments of a command line typed the Windows way, as its C runtime
// splits them: blanks and tabs separate arguments outside double quotes;
// 2n backslashes before a quote are n backslashes and the quote opens or
// closes, 2n + 1 are n backslashes and a literal quote; other backslashes
// are literal; "" inside quotes is one quote. The program name (first) is
// taken as typed, a quoted part without its quotes.
std::vector<std::string> splitWindowsCommandLine(const char* text);
// The command line text commandLine gives, from the arguments.
std::string joinCommandLine(const std::vector<std::string>& args);
enum PriorityClass : uint32_t {
  PRIORITY_NORMAL = 0x20,
  PRIORITY_BELOW_NORMAL = 0x4000,
  PRIORITY_IDLE = 0x40,
  PRIORITY_REALTIME = 0x100
};
void setPriorityClass(uint32_t priorityClass);
[[noreturn]] void exitProcess(int code);
[[noreturn]] void fatalError(const char* text);

// ---- clock ----
uint64_t millisecondsNow();                // monotonic, arbitrary epoch

// ---- memory: page-aligned, zero-filled, read-write ----
void* allocate(size_t size);               // fatal on failure
void* tryAllocate(size_t size);            // null when the system refuses; never fatal
void* allocateOnNode(size_t size, int node);  // node -1 = anywhere; fatal on failure
struct LargeBlock {
  void* ptr;       // null when large pages cannot be had
  size_t size;     // rounded size actually committed
  size_t pageSize; // large page size in bytes
};
LargeBlock allocateLargePages(size_t size); // never fatal
void release(void* ptr);                   // null is ignored

// ---- files ----
using FileHandle = intptr_t;
constexpr FileHandle INVALID_FILE = -1;
// Regular files only: INVALID_FILE for directories, FIFOs and devices
// (never waits for a FIFO's writer) and on any failure.
FileHandle openForRead(const char* path);
// Replaces an existing file. Never waits: a FIFO that no one reads fails at
// once (and sets *noReader), and writes to a FIFO that would wait fail
// instead, so a stalled reader cannot stall the writer.
FileHandle createForWrite(const char* path, bool* noReader = nullptr);
// Creates the file if needed; every write lands at the end of the file, also
// after resizeFile. INVALID_FILE on failure (also for directories, and at
// once for a FIFO that no one reads; devices such as /dev/null are accepted).
FileHandle openForAppend(const char* path);
bool resizeFile(FileHandle h, uint64_t size);  // cuts (or zero-extends) to size bytes
uint64_t fileSize(FileHandle h);
bool readFile(FileHandle h, void* buffer, size_t count);
// count bytes from `offset` of a file opened by openForRead; false also when
// the file ends first. Where readFile reads next is then unspecified.
bool readFileAt(FileHandle h, uint64_t offset, void* buffer, size_t count);
bool writeFile(FileHandle h, const void* buffer, size_t count);
// Why the calling thread's last failed writeFile failed, in a few words for
// a message: "disk full", "the reader closed it", or the system's text.
std::string lastWriteError();
// Keeps other writers that ask the same off a regular file opened by
// openForAppend until it is closed; false only when another holds it. Other
// kinds of file, and file systems that cannot lock, are not locked.
bool lockForWriting(FileHandle h);
void closeFile(FileHandle h);
bool renameFile(const char* from, const char* to);  // atomic replace of `to`
bool removeFile(const char* path);
// For saving a file whole (write beside it, then rename over it):
// resolveLinks gives the file a path finally names, symbolic links followed
// (the result may not exist yet); pathKind says what stands at a path
// itself, a link not being followed; createTemporaryBeside creates, only if
// no file of that name exists, a new empty file in target's directory under
// a fresh name (given in `name`), with target's permissions when target
// exists, and INVALID_FILE when it cannot.
enum class PathKind { Missing, Regular, Other };
std::string resolveLinks(const char* path);
PathKind pathKind(const char* path);
FileHandle createTemporaryBeside(const char* target, std::string& name);
struct FileMapping {
  const void* view;  // null for an empty file
  size_t size;
};
FileMapping mapFile(FileHandle h);         // read-only view of the whole file; fatal on failure
void unmapFile(FileMapping m);             // null view ignored

// ---- threads and synchronisation ----
struct Lock;        // mutual exclusion, one per worker
struct Event;       // auto-reset, initially not signalled
struct Thread;
Lock* createLock();
void deleteLock(Lock* l);
void lock(Lock* l);
void unlock(Lock* l);
Event* createEvent();                      // fatal on failure
void closeEvent(Event* e);
void signalEvent(Event* e);                // fatal on failure
// REQUIRES: l held. Releases it, waits for e, takes it again.
void waitUnlocked(Event* e, Lock* l);
// Starts body(arg) on a new thread; cpus (optional, count entries) binds it.
Thread* createThread(void (*body)(void*), void* arg, const int* cpus, int cpuCount);
void joinThread(Thread* t);

// ---- processor topology ----
// A set of logical processors within one 64-processor group: a NUMA node
// (number = the node number allocateOnNode takes) or a physical core with
// its SMT siblings (number unused, 0). createThread names the processors of
// a set as group * 64 + bit.
struct ProcessorSet {
  int32_t number;
  int16_t group;
  uint64_t mask;
};
// The NUMA nodes and the physical cores in the order the system reports
// them. False when the system has no such query, or cannot bind threads to a
// group or place memory on a node; the caller then finds the topology some
// other way (or not at all).
bool queryProcessorTopology(std::vector<ProcessorSet>& nodes, std::vector<ProcessorSet>& cores);

}  // namespace tarq
