// Runs the real engine binary as a child process with its standard input and
// output on pipes, for end-to-end tests. Header-only so that every
// tests/e2e/*_e2e.cpp can include it.
//
//   EngineProcess e;                          // starts TARQ_BINARY
//   e.send("isready\n");
//   std::string out = e.readUntil("readyok\r\n");
//   e.send("quit\n");
//   EXPECT_EQ(e.waitExit(), 0);
//
// Or in one go: RunResult r = runEngineWith("uci\n"); r.output, r.exitCode.
//
// Every read has a timeout, so a hanging engine fails the test instead of
// hanging it; the destructor kills a child that is still running. Output is
// kept byte for byte (CR LF included). stderr is inherited, so sanitizer
// reports appear in the test log.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tarq_e2e {

// The binary under test: $TARQ_BINARY if set, else the path CMake compiled in.
inline std::string enginePath() {
  const char* env = std::getenv("TARQ_BINARY");
  if (env && *env) return env;
#ifdef TARQ_BINARY
  return TARQ_BINARY;
#else
  return "./tarq";
#endif
}

// True in the sanitizer build of CI: tests keep heavy work (perft depth,
// search depth) small there.
inline bool sanitizedBuild() {
  const char* env = std::getenv("TARQ_SANITIZED");
  return env && *env && std::strcmp(env, "0") != 0;
}

// Default time limit of one read or wait; the sanitizer build is slower.
inline int defaultTimeoutMs() { return sanitizedBuild() ? 60000 : 15000; }

inline long long nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

class EngineProcess {
 public:
  // args: the command-line arguments after the program name, each one
  // argv entry (the engine joins them with blanks).
  // program: another path to run instead of enginePath().
  explicit EngineProcess(const std::vector<std::string>& args = {}, const std::string& workDir = "",
                         const std::string& program = "") {
    signal(SIGPIPE, SIG_IGN);  // a dead engine must fail the test, not kill it
    // Under CI the test itself may run without stdin: keep descriptors 0-2
    // taken so that no pipe end lands on them and gets lost in the dup2s.
    for (int fd = 0; fd <= 2; ++fd)
      if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
    int in[2], out[2];
    // Close-on-exec keeps other engines' pipe ends out of this child, so
    // each engine sees the end of its input when its own writer closes.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::string path = program.empty() ? enginePath() : program;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(path.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }

  ~EngineProcess() {
    closeInput();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) close(fromChild_);
  }

  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes raw bytes to the engine's standard input, reading its output
  // meanwhile so that a chatty engine cannot block on a full pipe while we
  // block on its full input. False if it is gone or stops reading.
  bool send(const std::string& bytes, int timeoutMs = -1) {
    if (timeoutMs < 0) timeoutMs = defaultTimeoutMs();
    long long deadline = nowMs() + timeoutMs;
    size_t done = 0;
    while (done < bytes.size()) {
      if (toChild_ < 0) return false;
      long long left = deadline - nowMs();
      if (left <= 0) return false;
      pollfd pfd[2] = {{toChild_, POLLOUT, 0}, {fromChild_, POLLIN, 0}};
      int r = poll(pfd, fromChild_ >= 0 ? 2 : 1, int(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (fromChild_ >= 0 && (pfd[1].revents & (POLLIN | POLLHUP))) readSome(nowMs() + 1);
      if (pfd[0].revents & (POLLERR | POLLHUP)) return false;
      if (!(pfd[0].revents & POLLOUT)) continue;
      size_t chunk = bytes.size() - done < 4096 ? bytes.size() - done : 4096;  // atomic pipe write
      ssize_t n = write(toChild_, bytes.data() + done, chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  // End of input for the engine.
  void closeInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

  // Reads until `needle` occurs in the output not yet consumed by an earlier
  // readUntil, or until the timeout or the end of output. Returns the bytes
  // from the previous stopping point up to and including the needle (or all
  // that arrived if it never did).
  std::string readUntil(const std::string& needle, int timeoutMs = -1) {
    if (timeoutMs < 0) timeoutMs = defaultTimeoutMs();
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
      size_t at = output_.find(needle, consumed_);
      if (at != std::string::npos) {
        std::string part = output_.substr(consumed_, at + needle.size() - consumed_);
        consumed_ = at + needle.size();
        return part;
      }
      if (!readSome(deadline)) break;
    }
    std::string part = output_.substr(consumed_);
    consumed_ = output_.size();
    return part;
  }

  // Reads until the engine closes its output (or the timeout).
  std::string readToEnd(int timeoutMs = -1) {
    if (timeoutMs < 0) timeoutMs = defaultTimeoutMs();
    long long deadline = nowMs() + timeoutMs;
    while (readSome(deadline)) {
    }
    std::string part = output_.substr(consumed_);
    consumed_ = output_.size();
    return part;
  }

  // Collects whatever arrives within the given time, without waiting for
  // anything in particular (to check that nothing more is printed).
  std::string readFor(int ms) {
    long long deadline = nowMs() + ms;
    while (readSome(deadline)) {
    }
    std::string part = output_.substr(consumed_);
    consumed_ = output_.size();
    return part;
  }

  // Waits for the engine to end. Its exit code, 128 + signal when killed by
  // one, or -1 on timeout (the engine is then killed).
  int waitExit(int timeoutMs = -1) {
    if (timeoutMs < 0) timeoutMs = defaultTimeoutMs();
    if (exited_) return exitCode_;
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
      }
      if (r < 0 || nowMs() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        exitCode_ = -1;
        return -1;
      }
      // Keep draining stdout so an engine blocked on a full pipe can finish.
      readSome(nowMs() + 10);
    }
  }

  // Everything the engine has printed so far.
  const std::string& output() const { return output_; }

 private:
  // One read with the deadline; false at end of output or timeout.
  bool readSome(long long deadline) {
    if (fromChild_ < 0) return false;
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd pfd{fromChild_, POLLIN, 0};
    int r = poll(&pfd, 1, int(left));
    if (r < 0 && errno == EINTR) return true;
    if (r <= 0) return false;
    char buffer[65536];
    ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      close(fromChild_);
      fromChild_ = -1;
      return false;
    }
    output_.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string output_;
  size_t consumed_ = 0;
  bool exited_ = false;
  int exitCode_ = -1;
};

struct RunResult {
  std::string output;
  int exitCode;
};

// Starts the engine, writes `input`, closes its input, reads all output and
// waits for the exit.
inline RunResult runEngineWith(const std::string& input, const std::vector<std::string>& args = {},
                               int timeoutMs = -1) {
  EngineProcess e(args);
  e.send(input);
  e.closeInput();
  RunResult r;
  r.output = e.readToEnd(timeoutMs);
  r.exitCode = e.waitExit(timeoutMs);
  return r;
}

inline const char* START_LINE = "Tarq 2.00 x64\r\n";

}  // namespace tarq_e2e
