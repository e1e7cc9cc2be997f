// The trainer's files. Inputs are read only when they are regular files: a
// FIFO would wait for a writer and a device such as /dev/zero never ends.
// Outputs are written whole beside the file they replace and renamed over
// it, following symbolic links so that the link stays and the file it
// names is renewed; a FIFO or a device is never replaced by a plain file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarq::train {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The regular file at `path` (links followed) opened for binary reading, or
// null with the reason in `error`. Never waits, also on a FIFO.
File openRegularFile(const std::string& path, std::string& error);

// The whole of a regular file, refused when it is larger than maxBytes (a
// wrong file given where a small one belongs).
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t maxBytes = uint64_t(1) << 30);

// The path a chain of symbolic links ends at (which may not exist yet).
std::string followLinks(const std::string& path);

// Empty when an output may be written at `path`: nothing is there, or links
// followed, a regular file. Otherwise the reason.
std::string outputPathProblem(const std::string& path);

// True when both paths name one file: the same file on disk when both exist
// (so hard links, links and "./x" count), else the same place once links
// are followed and the paths are made absolute.
bool sameFile(const std::string& a, const std::string& b);

// Writes to a new file beside the target and renames it over the target, so
// an interrupted write never leaves a damaged file under the final name.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarq::train
