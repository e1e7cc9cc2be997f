// Feeds arbitrary bytes to the command loop, either as standard input (read
// in uneven chunks, as a pipe delivers it) or as the process command line.
// Output goes to /dev/null; the fuzzer looks for crashes, hangs and
// sanitizer reports.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "board/bitboard.h"
#include "board/board.h"
#include "io/format.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

const uint8_t* input;
size_t inputLeft;
size_t chunk;

long fuzzRead(char* buffer, size_t max) {
  size_t n = inputLeft < max ? inputLeft : max;
  if (n > chunk) n = chunk;
  std::memcpy(buffer, input, n);
  input += n;
  inputLeft -= n;
  return long(n);
}

// Commands whose cost grows without bound (perft, bench) or that write files
// named by the input (LogFile) are kept out; everything else runs.
bool acceptable(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text.find("perft") == std::string::npos && text.find("bench") == std::string::npos &&
         text.find("logfile") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  tarq::initBitboards();
  tarq::initGeometry();
  tarq::initZobrist();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !acceptable(data, size)) return 0;
  tarq::resetOptions();
  uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) {
    // Command line: "tarq " then the bytes up to the first zero.
    std::string line = "tarq " + std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    tarq::setPendingCommands(line.c_str());
    tarq::setInputReader(nullptr);
    if (!tarq::hasPendingCommands()) return 0;  // would read the real stdin
  } else {
    tarq::setPendingCommands(nullptr);
    input = data;
    inputLeft = size;
    chunk = 1 + (mode >> 1) % 512;
    tarq::setInputReader(fuzzRead);
  }
  tarq::commandLoop();
  return 0;
}
