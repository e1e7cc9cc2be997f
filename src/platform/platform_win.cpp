// Windows implementation of the platform layer.
//
// Only kernel32 is linked directly. Functions that older Windows versions
// lack (large pages, NUMA placement, processor groups) are looked up by name
// when first needed, and user32 is loaded only when a fatal error has to be
// shown, so the console program never pulls in the window system otherwise.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarq {

namespace {

HANDLE processHandle = nullptr;
HANDLE stdinHandle = nullptr;
HANDLE stdoutHandle = nullptr;

// round(1000 * 2^64 / counter frequency): milliseconds are then the high
// half of one 64 x 64 multiplication, with no division on the hot path.
uint64_t clockFactor = 0;

// Kernel32 functions missing before Windows 7 / Vista; looked up once.
using GetLargePageMinimumFn = SIZE_T(WINAPI*)();
using VirtualAllocExNumaFn = LPVOID(WINAPI*)(HANDLE, LPVOID, SIZE_T, DWORD, DWORD, DWORD);
using SetThreadGroupAffinityFn = BOOL(WINAPI*)(HANDLE, const GROUP_AFFINITY*, PGROUP_AFFINITY);
using GetLogicalProcessorInformationExFn = BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP,
                                                        PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using LookupPrivilegeValueAFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, PLUID);
using AdjustTokenPrivilegesFn = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
using MessageBoxAFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
using GetProcessWindowStationFn = HWINSTA(WINAPI*)();
using GetUserObjectInformationAFn = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);

template <typename Fn>
Fn lookUp(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // The cast through a generic function pointer keeps -Wcast-function-type quiet.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

HMODULE kernel32() {
  static HMODULE module = GetModuleHandleA("kernel32");
  return module;
}

VirtualAllocExNumaFn virtualAllocExNuma() {
  static VirtualAllocExNumaFn fn = lookUp<VirtualAllocExNumaFn>(kernel32(), "VirtualAllocExNuma");
  return fn;
}

SetThreadGroupAffinityFn setThreadGroupAffinity() {
  static SetThreadGroupAffinityFn fn = lookUp<SetThreadGroupAffinityFn>(kernel32(), "SetThreadGroupAffinity");
  return fn;
}

GetLogicalProcessorInformationExFn getLogicalProcessorInformationEx() {
  static GetLogicalProcessorInformationExFn fn =
      lookUp<GetLogicalProcessorInformationExFn>(kernel32(), "GetLogicalProcessorInformationEx");
  return fn;
}

// Large-page minimum: 0 = not yet determined, -1 = large pages unavailable.
long long largePageMinimum = 0;

// Determines the minimum and enables the lock-memory privilege, once.
void determineLargePages() {
  largePageMinimum = -1;
  auto getMinimum = lookUp<GetLargePageMinimumFn>(kernel32(), "GetLargePageMinimum");
  if (!getMinimum) return;
  const SIZE_T minimum = getMinimum();
  if (minimum == 0) return;
  HMODULE advapi = LoadLibraryA("Advapi32.dll");
  auto openToken = lookUp<OpenProcessTokenFn>(advapi, "OpenProcessToken");
  auto lookupPrivilege = lookUp<LookupPrivilegeValueAFn>(advapi, "LookupPrivilegeValueA");
  auto adjustPrivileges = lookUp<AdjustTokenPrivilegesFn>(advapi, "AdjustTokenPrivileges");
  if (!openToken || !lookupPrivilege || !adjustPrivileges) return;
  HANDLE token = nullptr;
  if (!openToken(processHandle, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool enabled = lookupPrivilege(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
                       adjustPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
  if (enabled) largePageMinimum = static_cast<long long>(minimum);
}

size_t roundUp(size_t size, size_t granule) {
  if (size == 0) size = 1;
  return (size + granule - 1) / granule * granule;
}

// A message box needs a desktop the user can see. Without one (a service, a
// headless test machine) MessageBoxA may wait for a click that never comes,
// so the box is only shown on a visible window station.
bool desktopVisible(HMODULE user32) {
  auto getStation = lookUp<GetProcessWindowStationFn>(user32, "GetProcessWindowStation");
  auto getInfo = lookUp<GetUserObjectInformationAFn>(user32, "GetUserObjectInformationA");
  if (!getStation || !getInfo) return false;
  HWINSTA station = getStation();
  if (!station) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!getInfo(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

// ---- process and console ----

void initPlatform() {
  processHandle = GetCurrentProcess();
  stdinHandle = GetStdHandle(STD_INPUT_HANDLE);
  stdoutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
    fatalError("__imp_QueryPerformanceFrequency failed");
  // Extended precision: a double would lose the low bits of the factor.
  const long double two64 = 18446744073709551616.0L;
  clockFactor = static_cast<uint64_t>(1000.0L * two64 / static_cast<long double>(frequency.QuadPart) + 0.5L);
}

void writeConsole(const char* bytes, size_t count) {
  // Pipes and consoles take the whole message at once; a partial write
  // (a console that is being closed) is carried on rather than lost.
  while (count > 0) {
    DWORD written = 0;
    const DWORD chunk = count > 0x40000000 ? DWORD(0x40000000) : DWORD(count);
    if (!WriteFile(stdoutHandle, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

long readConsole(char* buffer, size_t max) {
  DWORD got = 0;
  const DWORD want = max > 0x40000000 ? DWORD(0x40000000) : DWORD(max);
  // A closed pipe ends the read with ERROR_BROKEN_PIPE: that is the end of
  // input, which the caller treats like any failed read.
  if (!ReadFile(stdinHandle, buffer, want, &got, nullptr)) return -1;
  return long(got);
}

bool inputWaiting() {
  switch (GetFileType(stdinHandle)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // A pipe whose writer is gone fails here: the read then reports the end.
      if (!PeekNamedPipe(stdinHandle, nullptr, 0, nullptr, &available, nullptr)) return true;
      return available > 0;
    }
    case FILE_TYPE_DISK: return true;
    default: return false;  // a console: a line typed there waits for the command's end
  }
}

// The system keeps the command line as typed, quotes included: split as the
// C runtime splits it, so that a quoted argument reaches the commands
// without its quotes, as on POSIX.
const char* commandLine() {
  static const std::string text = joinCommandLine(splitWindowsCommandLine(GetCommandLineA()));
  return text.c_str();
}

void setCommandLine(int, char**) {}

void setPriorityClass(uint32_t priorityClass) { SetPriorityClass(processHandle, priorityClass); }

void exitProcess(int code) { ExitProcess(UINT(code)); }

void fatalError(const char* text) {
  // Also on stderr: a GUI or a script that started us reads the reason there
  // when no one is looking at the screen. Standard output stays clean.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(err, text, DWORD(std::strlen(text)), &written, nullptr);
    WriteFile(err, "\r\n", 2, &written, nullptr);
  }
  static MessageBoxAFn messageBox = nullptr;
  static HMODULE user32 = nullptr;
  if (!user32) {
    user32 = LoadLibraryA("user32.dll");
    messageBox = lookUp<MessageBoxAFn>(user32, "MessageBoxA");
  }
  if (messageBox && desktopVisible(user32)) messageBox(nullptr, text, "error", MB_OK);
  ExitProcess(1);
}

// ---- clock ----

uint64_t millisecondsNow() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const unsigned __int128 product = static_cast<unsigned __int128>(uint64_t(counter.QuadPart)) * clockFactor;
  return uint64_t(product >> 64);
}

// ---- memory ----

void* tryAllocate(size_t size) {
  return VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void* allocate(size_t size) {
  void* p = tryAllocate(size);
  if (!p) fatalError("__imp_VirtualAlloc failed");
  return p;
}

void* allocateOnNode(size_t size, int node) {
  VirtualAllocExNumaFn numaAlloc = node < 0 ? nullptr : virtualAllocExNuma();
  if (!numaAlloc) return allocate(size);
  void* p = numaAlloc(processHandle, nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, DWORD(node));
  if (!p) fatalError("__imp_VirtualAllocExNuma failed");
  return p;
}

LargeBlock allocateLargePages(size_t size) {
  LargeBlock block{nullptr, 0, 0};
  if (largePageMinimum == 0) determineLargePages();
  if (largePageMinimum < 0) return block;
  block.pageSize = size_t(largePageMinimum);
  block.size = roundUp(size, block.pageSize);
  block.ptr = VirtualAlloc(nullptr, block.size, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
  return block;
}

void release(void* ptr) {
  if (!ptr) return;
  if (!VirtualFree(ptr, 0, MEM_RELEASE)) fatalError("__imp_VirtualFree failed");
}

// ---- files ----

namespace {
HANDLE native(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
FileHandle wrap(HANDLE h) { return h == INVALID_HANDLE_VALUE ? INVALID_FILE : reinterpret_cast<FileHandle>(h); }
// ReadFile and WriteFile take 32-bit counts; table files can be larger.
constexpr size_t IO_CHUNK = size_t(1) << 30;
}  // namespace

FileHandle openForRead(const char* path) {
  if (!path) return INVALID_FILE;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, which is
  // what callers want; pipes and devices (CON, NUL) are no files to read.
  const FileHandle h =
      wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h != INVALID_FILE && GetFileType(native(h)) != FILE_TYPE_DISK) {
    CloseHandle(native(h));
    return INVALID_FILE;
  }
  return h;
}

// Opening a pipe here never waits: one without a server simply fails.
FileHandle createForWrite(const char* path, bool* noReader) {
  if (noReader) *noReader = false;
  if (!path) return INVALID_FILE;
  return wrap(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// GENERIC_WRITE rather than FILE_APPEND_DATA because resizeFile needs it;
// the file pointer is kept at the end instead, and every writer of an
// appended file is in this process.
FileHandle openForAppend(const char* path) {
  if (!path) return INVALID_FILE;
  const FileHandle h =
      wrap(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h == INVALID_FILE) return h;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(native(h), zero, nullptr, FILE_END)) {
    CloseHandle(native(h));
    return INVALID_FILE;
  }
  return h;
}

bool resizeFile(FileHandle h, uint64_t size) {
  LARGE_INTEGER to{};
  to.QuadPart = LONGLONG(size);
  LARGE_INTEGER zero{};
  return SetFilePointerEx(native(h), to, nullptr, FILE_BEGIN) && SetEndOfFile(native(h)) &&
         SetFilePointerEx(native(h), zero, nullptr, FILE_END);
}

uint64_t fileSize(FileHandle h) {
  if (h == INVALID_FILE) return 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(native(h), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  return (uint64_t(high) << 32) | low;
}

bool readFile(FileHandle h, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    DWORD got = 0;
    const DWORD want = DWORD(count < IO_CHUNK ? count : IO_CHUNK);
    if (!ReadFile(native(h), p, want, &got, nullptr)) return false;
    if (got == 0) return true;  // short read: not reported
    p += got;
    count -= got;
  }
  return true;
}

bool readFileAt(FileHandle h, uint64_t offset, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    const DWORD want = DWORD(count < IO_CHUNK ? count : IO_CHUNK);
    if (!ReadFile(native(h), p, want, &got, &at) || got == 0) return false;
    p += got;
    offset += got;
    count -= got;
  }
  return true;
}

std::string lastWriteError() {
  const DWORD code = GetLastError();
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "disk full";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "the reader closed it";
    default: return "system error " + std::to_string(code);
  }
}

// openForAppend shares the file for reading only: a second writer cannot
// even open it.
bool lockForWriting(FileHandle) { return true; }

bool writeFile(FileHandle h, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    DWORD written = 0;
    const DWORD want = DWORD(count < IO_CHUNK ? count : IO_CHUNK);
    if (!WriteFile(native(h), p, want, &written, nullptr) || written == 0) return false;
    p += written;
    count -= written;
  }
  return true;
}

void closeFile(FileHandle h) {
  if (h != INVALID_FILE) CloseHandle(native(h));
}

bool renameFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const char* path) { return DeleteFileA(path) != 0; }

namespace {
using GetFinalPathNameByHandleAFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// Opens what a path names for nothing but queries (directories too).
HANDLE openForQuery(const char* path) {
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

std::string resolveLinks(const char* path) {
  static GetFinalPathNameByHandleAFn finalPath =
      lookUp<GetFinalPathNameByHandleAFn>(kernel32(), "GetFinalPathNameByHandleA");
  std::string p = path;
  if (!finalPath) return p;
  HANDLE h = openForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return p;
  char buffer[MAX_PATH * 4];
  const DWORD n = finalPath(h, buffer, DWORD(sizeof buffer), 0);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return p;
  std::string resolved(buffer, n);
  // The answer is in the "\\?\" form; a path short enough for the ordinary
  // form gets it back, a longer one needs the prefix.
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0 && resolved.size() - 6 < MAX_PATH) return "\\\\" + resolved.substr(8);
  if (resolved.rfind("\\\\?\\", 0) == 0 && resolved.size() - 4 < MAX_PATH) return resolved.substr(4);
  return resolved;
}

PathKind pathKind(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Other;
  // Device names (NUL, COM1, ...) have attributes too; only a disk file is regular.
  HANDLE h = openForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return PathKind::Other;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? PathKind::Regular : PathKind::Other;
}

FileHandle createTemporaryBeside(const char* target, std::string& name) {
  static uint64_t counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64_t r =
        (uint64_t(GetCurrentProcessId()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull) ^ uint64_t(now.QuadPart);
    static const char HEX[] = "0123456789abcdef";
    char suffix[17] = ".tmp";
    for (int i = 0; i < 12; ++i) suffix[4 + i] = HEX[(r >> (4 * (11 - i))) & 15];
    suffix[16] = 0;
    name = std::string(target) + suffix;
    // CREATE_NEW: an existing file of that name is never opened.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return wrap(h);
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return INVALID_FILE;
}

FileMapping mapFile(FileHandle h) {
  FileMapping m{nullptr, 0};
  const uint64_t size = fileSize(h);
  // An empty file cannot be mapped at all; callers get a null view.
  if (size == 0) return m;
  HANDLE mapping = CreateFileMappingA(native(h), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) fatalError("__imp_CreateFileMappingA failed");
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) fatalError("__imp_MapViewOfFile failed");
  // The view keeps the mapping object alive; its handle is not needed again.
  CloseHandle(mapping);
  m.view = view;
  m.size = size_t(size);
  return m;
}

void unmapFile(FileMapping m) {
  if (m.view) UnmapViewOfFile(m.view);
}

// ---- threads and synchronisation ----

struct Lock {
  CRITICAL_SECTION section;
};

struct Event {
  HANDLE handle;
};

struct Thread {
  HANDLE handle;
  void (*body)(void*);
  void* arg;
};

Lock* createLock() {
  Lock* l = new (std::nothrow) Lock;
  if (!l) fatalError("__imp_InitializeCriticalSection failed");
  InitializeCriticalSection(&l->section);
  return l;
}

void deleteLock(Lock* l) {
  if (!l) return;
  DeleteCriticalSection(&l->section);
  delete l;
}

void lock(Lock* l) { EnterCriticalSection(&l->section); }
void unlock(Lock* l) { LeaveCriticalSection(&l->section); }

Event* createEvent() {
  Event* e = new (std::nothrow) Event;
  if (!e) fatalError("__imp_CreateEvent failed");
  e->handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset, not signalled
  if (!e->handle) fatalError("__imp_CreateEvent failed");
  return e;
}

void closeEvent(Event* e) {
  if (!e) return;
  if (e->handle) CloseHandle(e->handle);
  e->handle = nullptr;
  delete e;
}

void signalEvent(Event* e) {
  if (!e || !SetEvent(e->handle)) fatalError("__imp_SetEvent failed");
}

void waitUnlocked(Event* e, Lock* l) {
  LeaveCriticalSection(&l->section);
  if (WaitForSingleObject(e->handle, INFINITE) != WAIT_OBJECT_0) fatalError("__imp_WaitForSingleObject failed");
  EnterCriticalSection(&l->section);
}

namespace {

DWORD WINAPI threadEntry(LPVOID p) {
  Thread* t = static_cast<Thread*>(p);
  t->body(t->arg);
  return 0;
}

// Workers recurse deeply (128 plies of search frames); the executable's
// default of 1 MB is not enough, so reserve the same as on other systems.
constexpr SIZE_T THREAD_STACK = SIZE_T(16) << 20;

// The CPUs of one node, as the processor group of the first one and the
// mask of those in that group (a node never spans two groups).
bool groupAffinity(const int* cpus, int cpuCount, WORD& group, KAFFINITY& mask) {
  mask = 0;
  if (!cpus || cpuCount <= 0 || cpus[0] < 0) return false;
  group = WORD(cpus[0] / 64);
  for (int i = 0; i < cpuCount; ++i)
    if (cpus[i] >= 0 && cpus[i] / 64 == group) mask |= KAFFINITY(1) << (cpus[i] % 64);
  return mask != 0;
}

}  // namespace

Thread* createThread(void (*body)(void*), void* arg, const int* cpus, int cpuCount) {
  Thread* t = new (std::nothrow) Thread;
  if (!t) fatalError("__imp_CreateThread failed");
  t->body = body;
  t->arg = arg;
  WORD group = 0;
  KAFFINITY mask = 0;
  bool bound = groupAffinity(cpus, cpuCount, group, mask);
  // A process started with a restricted affinity may not run a thread on
  // the node's other processors, and asking for them fails; bind to those it
  // may use, or not at all when none of the node's are among them.
  if (bound && group == 0) {
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
      mask &= KAFFINITY(processMask);
      bound = mask != 0;
    }
  }
  if (!bound) {
    t->handle = CreateThread(nullptr, THREAD_STACK, threadEntry, t, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!t->handle) fatalError("__imp_CreateThread failed");
    return t;
  }
  // Bound threads start suspended so that not one instruction runs on the
  // wrong node.
  t->handle = CreateThread(nullptr, THREAD_STACK, threadEntry, t, CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION,
                           nullptr);
  if (!t->handle) fatalError("__imp_CreateThread CREATE_SUSPENDED failed");
  if (SetThreadGroupAffinityFn setGroup = setThreadGroupAffinity()) {
    GROUP_AFFINITY affinity{};
    affinity.Mask = mask;
    affinity.Group = group;
    if (!setGroup(t->handle, &affinity, nullptr)) fatalError("__imp_SetThreadGroupAffinity failed");
  } else {
    if (!SetThreadAffinityMask(t->handle, mask)) fatalError("__imp_SetThreadAffinityMask failed");
  }
  if (ResumeThread(t->handle) != 1) fatalError("__imp_ResumeThread failed");
  return t;
}

void joinThread(Thread* t) {
  if (!t) return;
  if (WaitForSingleObject(t->handle, INFINITE) != WAIT_OBJECT_0) fatalError("__imp_WaitForSingleObject failed");
  CloseHandle(t->handle);
  delete t;
}

// ---- processor topology ----

namespace {

// Every record of one relation, as the system packs them: records of
// varying size, each giving its own. Empty when the query fails.
std::vector<char> processorRecords(GetLogicalProcessorInformationExFn query, LOGICAL_PROCESSOR_RELATIONSHIP relation) {
  std::vector<char> buffer;
  // The needed size may grow between two calls (processors added while
  // running), so ask again while the buffer is too small.
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto* records = buffer.empty() ? nullptr : reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer.data());
    DWORD length = DWORD(buffer.size());
    if (query(relation, records, &length)) {
      buffer.resize(length);
      return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size()) break;
    buffer.assign(length, 0);
  }
  return std::vector<char>();
}

template <typename Visit>
void forEachRecord(const std::vector<char>& buffer, Visit visit) {
  size_t offset = 0;
  while (offset + offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) <= buffer.size()) {
    const auto* record = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
    if (record->Size == 0 || offset + record->Size > buffer.size()) break;
    visit(*record);
    offset += record->Size;
  }
}

}  // namespace

bool queryProcessorTopology(std::vector<ProcessorSet>& nodes, std::vector<ProcessorSet>& cores) {
  nodes.clear();
  cores.clear();
  GetLogicalProcessorInformationExFn query = getLogicalProcessorInformationEx();
  // A topology the engine could not act on is no use: without these, threads
  // and memory stay where the system puts them.
  if (!query || !setThreadGroupAffinity() || !virtualAllocExNuma()) return false;
  const std::vector<char> nodeRecords = processorRecords(query, RelationNumaNode);
  const std::vector<char> coreRecords = processorRecords(query, RelationProcessorCore);
  forEachRecord(nodeRecords, [&](const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX& r) {
    if (r.Relationship != RelationNumaNode) return;
    // The primary group only: the processors a thread bound to the node
    // can run on with one group affinity.
    nodes.push_back({int32_t(r.NumaNode.NodeNumber), int16_t(r.NumaNode.GroupMask.Group),
                     uint64_t(r.NumaNode.GroupMask.Mask)});
  });
  forEachRecord(coreRecords, [&](const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX& r) {
    if (r.Relationship != RelationProcessorCore || r.Processor.GroupCount == 0) return;
    // A core's SMT siblings never span two groups.
    cores.push_back({0, int16_t(r.Processor.GroupMask[0].Group), uint64_t(r.Processor.GroupMask[0].Mask)});
  });
  return true;
}

}  // namespace tarq

#endif  // _WIN32
