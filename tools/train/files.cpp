/*
 * Opens inputs, handing them on only when fstat shows a regular file, and replaces outputs by
 * writing a neighbour and renaming it. readWholeFile reads through openRegularFile and so refuses
 * the same paths. followLinks carries the output side: outputPathProblem judges the path it
 * returns, sameFile compares with it where a file is missing, and writeFileAtomically replaces the
 * file it finds. Opening, reading and writing report a failure as a null File or false, with the
 * reason in the error string.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tarq::train {

namespace {

// Each kind brings its own comma, giving "x is a FIFO, not a regular file"; a type without a name
// here gives "x is not a regular file".
std::string notRegular(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)                      ? "a directory, "
                     : S_ISFIFO(mode)                   ? "a FIFO, "
                     : S_ISCHR(mode) || S_ISBLK(mode)   ? "a device, "
                     : S_ISSOCK(mode)                   ? "a socket, "
                                                        : "";
  return path + " is " + kind + "not a regular file";
}

}  // namespace

File openRegularFile(const std::string& path, std::string& error) {
  // Non-blocking, or opening a FIFO would wait for a writer; the flag is
  // taken off again once the file is known to be regular.
  int fd;
  do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // Asked of the descriptor, not the path, so the file judged is the one already open even if the
  // path is renamed meanwhile.
  if (fstat(fd, &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = notRegular(path, st.st_mode);
    close(fd);
    return nullptr;
  }
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns the descriptor and closing it closes both; when fdopen fails nothing
  // owns fd, so it is closed by hand.
  File f(fdopen(fd, "rb"));
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    close(fd);
  }
  return f;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
  File f = openRegularFile(path, error);
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && uint64_t(st.st_size) > maxBytes) {
    error = path + " is " + std::to_string(uint64_t(st.st_size)) + " bytes, more than such a file can be";
    return false;
  }
  // A file refused by the size test above leaves the caller's bytes as they were; a failure
  // further down leaves part of the file in them.
  bytes.clear();
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > maxBytes) {  // grew while being read
      error = path + " is more than " + std::to_string(maxBytes) + " bytes, more than such a file can be";
      return false;
    }
  }
  if (std::ferror(f.get())) {
    error = "read error in " + path;
    return false;
  }
  return true;
}

std::string followLinks(const std::string& path) {
  std::string p = path;
  // A loop of links ends on a link, which outputPathProblem refuses.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // Some file systems report length 0 for a link, hence the spare 256 bytes. A result that fills
    // the buffer may be cut short, so the walk stops at the link instead of following half a name.
    std::string link(size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) break;
    link.resize(size_t(n));
    // A relative link counts from its own directory: out/net.tqnn pointing to v2.tqnn becomes
    // out/v2.tqnn.
    if (link[0] != '/') {
      const size_t slash = p.rfind('/');
      if (slash != std::string::npos) link = p.substr(0, slash + 1) + link;
    }
    p = link;
  }
  return p;
}

std::string outputPathProblem(const std::string& path) {
  const std::string target = followLinks(path);
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return "cannot use " + path + ": " + std::strerror(errno);
  }
  if (S_ISLNK(st.st_mode)) return path + " is a loop of symbolic links";
  if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
  return "";
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(followLinks(a), ea), ea);
  const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(followLinks(b), eb), eb);
  return !ea && !eb && pa == pb;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  if (std::string problem = outputPathProblem(path); !problem.empty()) {
    error = problem;
    return false;
  }
  const std::string target = followLinks(path);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  // A fresh name each time, created only if nothing is there: a file, FIFO
  // or link that happens to sit under the temporary name is never opened.
  static std::atomic<uint64_t> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    tmp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    do fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // A replaced file keeps its permission bits; otherwise it would fall back to 0644 less the
  // umask.
  if (exists) (void)fchmod(fd, st.st_mode & 07777);
  File f(fdopen(fd, "wb"));
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    error = "cannot write beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // Flushed before the rename so that a full disk shows up while the old file is still in place.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    f.reset();
    unlink(tmp.c_str());
    return false;
  }
  f.reset();
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    error = "cannot rename " + tmp + " to " + target + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tarq::train
