// Which network the engine evaluates with: the built-in one or an EvalFile.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/format.h"
#include "nnue/evaluate.h"
#include "platform/platform.h"

// The bytes of src/nnue/nets/default.tqnn (nnue/netimage.cpp).
extern "C" const unsigned char tarq_default_net[];
extern "C" const uint64_t tarq_default_net_size;

namespace tarq {

// Stays null until install succeeds once, so a reader must expect null if even the built-in
// network cannot be read.
const Network* ActiveNetwork = nullptr;
const NetKernels* ActiveKernels = &ScalarKernels;

namespace {

// Owns the network that ActiveNetwork points to. Replacing it destroys the previous network, so no
// pointer or reference to that one may be kept across a load.
std::unique_ptr<Network> Loaded;
SimdLevel Level = SimdLevel::Scalar;

// A path is echoed, but never more of it than the output buffer holds.
constexpr size_t MAX_SHOWN_PATH = OUTPUT_BUFFER_SIZE - 128;

// The path goes in through appendBytes, not formatMessage, so a % in it is printed as it stands.
// The cut at 3968 bytes (4096 - 128) leaves 128 for prefix, suffix and CR LF together.
void printLoadLine(const char* prefix, const std::string& path, const char* suffix) {
  char* const start = outputBuffer();
  char* e = appendText(prefix, start);
  e = appendBytes(path.data(), path.size() < MAX_SHOWN_PATH ? path.size() : MAX_SHOWN_PATH, e);
  e = appendNewline(appendText(suffix, e));
  emitOutput(start, e);
}

// Between the two statements ActiveNetwork still points to the destroyed network, so no evaluation
// may run on another thread during this call.
void install(Network&& net) {
  Loaded = std::make_unique<Network>(std::move(net));
  ActiveNetwork = Loaded.get();
}

// The whole file, or an error text. Sizes are checked before anything is
// read, so a huge file costs nothing.
const char* readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const FileHandle h = openForRead(path.c_str());
  if (h == INVALID_FILE) return "cannot open the file";
  const uint64_t size = fileSize(h);
  const char* error = nullptr;
  // The upper bound is the file size at the largest dimensions supported, so the resize below can
  // never ask for more than that.
  if (size == 0)
    error = netErrorText(NetError::Empty);
  else if (size > networkFileSize(NET_MAX_HIDDEN, NET_MAX_BUCKETS, NET_MAX_KING_BUCKETS))
    error = "the file is larger than any network";
  else {
    bytes.resize(size_t(size));
    if (!readFile(h, bytes.data(), bytes.size())) error = "cannot read the file";
  }
  // Reached on every path after a successful open, errors included, so the handle is not leaked.
  closeFile(h);
  return error;
}

}  // namespace

const uint8_t* builtinNetworkData() { return tarq_default_net; }
size_t builtinNetworkSize() { return size_t(tarq_default_net_size); }

SimdLevel activeSimdLevel() { return Level; }

void initNetwork() {
  // TARQ_SIMD forces a lower path, for tests and speed comparisons.
  const char* requested = std::getenv("TARQ_SIMD");
  const char* why = nullptr;
  Level = chooseSimdLevel(requested, &why);
  if (why) {
    // Reads requested without a null check: this relies on why being set only when the variable
    // exists. At most 64 bytes of it are echoed.
    const std::string shown(requested, std::min<size_t>(std::strlen(requested), 64));
    printLoadLine("info string TARQ_SIMD=", shown,
                  (std::string(": ") + why + "; using " + simdLevelName(Level)).c_str());
  }
  ActiveKernels = &netKernels(Level);
  Network net;
  // A failure prints nothing here and leaves ActiveNetwork as it was.
  if (readNetwork(builtinNetworkData(), builtinNetworkSize(), net) == NetError::Ok) install(std::move(net));
}

bool loadNetwork(const char* path) {
  std::string name = path ? path : "";
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  // Tested after the trim, so null, "", blanks alone and "<empty> " all select the built-in
  // network. Leading blanks before a name are kept.
  const bool builtin = name.empty() || name == "<empty>";

  // Read into a local first: a failure at any step returns before install and leaves the active
  // network untouched.
  Network net;
  const char* error = nullptr;
  if (builtin) {
    const NetError e = readNetwork(builtinNetworkData(), builtinNetworkSize(), net);
    if (e != NetError::Ok) error = netErrorText(e);
  } else {
    std::vector<uint8_t> bytes;
    error = readWholeFile(name, bytes);
    if (!error) {
      const NetError e = readNetwork(bytes.data(), bytes.size(), net);
      if (e != NetError::Ok) error = netErrorText(e);
    }
  }
  const std::string shown = builtin ? std::string("built-in network") : "network " + name;
  if (error) {
    printLoadLine("error: ", shown, (std::string(": ") + error + "; the previous network stays").c_str());
    return false;
  }
  // Directives pick arguments by index, so the format without king buckets simply leaves args[3]
  // unread.
  const uint64_t args[4] = {uint64_t(net.hidden), uint64_t(net.buckets), net.checksum, uint64_t(net.kingBuckets)};
  char suffix[128];
  char* e = formatMessage(net.kingBuckets ? " loaded: hidden %U0, buckets %U1, king buckets %U3, checksum %X2"
                                          : " loaded: hidden %U0, buckets %U1, checksum %X2",
                          args, suffix);
  *e = 0;
  // Comes after the suffix is built, since net is moved from here and must not be read again.
  install(std::move(net));
  printLoadLine("info string ", shown, suffix);
  return true;
}

}  // namespace tarq
