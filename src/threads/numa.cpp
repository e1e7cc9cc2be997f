/*
 * Fills the global node table from an affinity text and the machine's topology, then maps worker
 * numbers onto its entries. Both builders take the same path: check the text once, clear the
 * table, append the selected nodes, link each to its group leader, count cores, and fall back to
 * the pseudo-node when no node or core remains. Leaders are linked only after the last node is
 * appended, because the search for them runs over the table itself. Placement relies on totalCores
 * being the sum of the nodes' core counts, so both are raised together.
 */
#include "threads/numa.h"

#include <cstring>
#include <string>

#include "io/format.h"
#include "platform/platform.h"

namespace tarq {

// Leader pointers point into this object's own array, so a copied table would still refer to the
// original's records.
NodeTable Nodes;

namespace {

std::string systemRoot = "/sys/devices/system";

// One sysfs file as text; empty when it cannot be read. sysfs reports a page
// as the size of every file, so read up to a page and stop at the first NUL.
std::string readSystemFile(const std::string& relative) {
  const FileHandle h = openForRead((systemRoot + "/" + relative).c_str());
  if (h == INVALID_FILE) return std::string();
  char buffer[4096] = {};
  // The last byte stays zero, so the buffer is a terminated string even when the read fills it.
  const bool ok = readFile(h, buffer, sizeof buffer - 1);
  closeFile(h);
  return ok ? std::string(buffer) : std::string();
}

// A kernel CPU/node list such as "0-3,8,10-11". Anything malformed ends the
// list where it stops making sense; absurd ranges are clipped.
std::vector<int> parseList(const std::string& text) {
  constexpr int LIMIT = 1 << 16;
  std::vector<int> out;
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == ',' || *p == '\n' || *p == '\t') p++;
    if (*p < '0' || *p > '9') break;
    long first = 0;
    while (*p >= '0' && *p <= '9' && first < LIMIT) first = first * 10 + (*p++ - '0');
    long last = first;
    if (*p == '-') {
      p++;
      // A dash without a number ends the list before its first value is stored: "0-3,8-" gives 0
      // to 3, without 8.
      if (*p < '0' || *p > '9') break;
      last = 0;
      while (*p >= '0' && *p <= '9' && last < LIMIT) last = last * 10 + (*p++ - '0');
    }
    // The digit loops stop once a value reaches LIMIT, so nothing overflows and the value is
    // caught here. Earlier entries are kept: "0-3,9-5" gives 0 to 3.
    if (first >= LIMIT || last >= LIMIT || last < first) break;
    for (long v = first; v <= last; v++) out.push_back(int(v));
  }
  return out;
}

// Overwrites slot 0 only; records left in later slots are hidden by nodeCount 1. The empty CPU
// list makes bindCpus return null, which leaves threads unbound.
void usePseudoNode() {
  Nodes.nodeCount = 1;
  Nodes.totalCores = 1;
  NodeRecord& n = Nodes.nodes[0];
  n.number = -1;
  n.cores = 1;
  n.groupTable = nullptr;
  n.leader = &n;
  n.mask = 0;
  n.group = -1;
  n.cpus.clear();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void reportParseError(const char* start, const char* bad) {
  char* begin = outputBuffer();
  char* end = appendText("error: parsing affinity failed after \"", begin);
  // Keep the quoted text within the message buffer.
  size_t n = size_t(bad - start);
  if (n > OUTPUT_BUFFER_SIZE - 128) n = OUTPUT_BUFFER_SIZE - 128;
  end = appendBytes(start, n, end);
  end = appendText("\"; proceeding as \"all\"", end);
  end = appendNewline(end);
  emitOutput(begin, end);
}

// A prefix test, so "allx" also passes for "all".
bool startsWith(const char* p, const char* word) { return strncmp(p, word, strlen(word)) == 0; }

void clearTable() {
  Nodes.nodeCount = 0;
  Nodes.totalCores = 0;
  for (NodeRecord& n : Nodes.nodes) n = NodeRecord();
}

// Each node joins the group of the first node the text puts it under.
void assignLeaders(const char* affinity) {
  for (int i = 0; i < Nodes.nodeCount; i++) {
    NodeRecord& a = Nodes.nodes[i];
    // With "0.1 2.3", node 1 matches under node 0 and stops there. A node whose named leader is
    // not in the table matches nothing and keeps the leader set when it was appended, itself.
    for (int j = 0; j < Nodes.nodeCount; j++) {
      if (nodeSelected(a.number, Nodes.nodes[j].number, affinity)) {
        a.leader = &Nodes.nodes[j];
        break;
      }
    }
  }
}

// The text buildNodeTable works with: null ("all") for an empty text, and
// for a malformed one after reporting it once (nodeSelected would report it
// at every node it is asked about).
const char* checkedAffinity(const char* text) {
  if (!text) return nullptr;
  const char* p = text;
  while (isBlank(*p)) p++;
  if (static_cast<unsigned char>(*p) < 0x20) return nullptr;
  if (startsWith(p, "all") || startsWith(p, "none")) return text;
  const char* start = p;
  bool haveNumber = false;
  for (;; p++) {
    // Unsigned, because a byte above 0x7F could be negative as plain char and pass for the end of
    // the text.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20) return text;
    if (c >= '0' && c <= '9') haveNumber = true;
    else if ((c == '.' && !haveNumber) || (c != '.' && !isBlank(char(c)))) break;
  }
  reportParseError(start, p);
  return nullptr;
}

}  // namespace

void setSystemRoot(const char* root) { systemRoot = root; }

bool nodeSelected(int a, int b, const char* text) {
  // The answer for "all": every node is selected, but each leads only itself.
  const bool all = b < 0 || a == b;
  if (!text) return all;
  const char* p = text;
  while (isBlank(*p)) p++;
  if (startsWith(p, "all")) return all;
  if (startsWith(p, "none")) return false;

  const char* start = p;
  bool haveNumber = false;
  bool joins = false;  // dots seen: the next number joins the current group
  long leader = -1;
  for (;;) {
    while (isBlank(*p)) p++;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20) return false;
    if (c == '.') {
      if (!haveNumber) break;
      while (*p == '.') p++;
      joins = true;
    } else if (c >= '0' && c <= '9') {
      long n = 0;
      // Saturate: a huge number names no node but must not overflow.
      for (; *p >= '0' && *p <= '9'; p++)
        if (n < 100000000) n = n * 10 + (*p - '0');
      // Only a number without preceding dots starts a group, so in "0.1.2" both 1 and 2 are led by
      // 0. Blanks do not clear `joins`: "0 . 1" still joins 1 to 0.
      if (!joins) leader = n;
      joins = false;
      haveNumber = true;
      if (n == a && (b < 0 || b == leader)) return true;
    } else {
      break;
    }
  }
  reportParseError(start, p);
  return all;
}

void buildNodeTable(const char* text) {
  std::vector<ProcessorSet> systemNodes, systemCores;
  if (queryProcessorTopology(systemNodes, systemCores)) {
    buildNodeTable(text, systemNodes, systemCores);
    return;
  }
  const char* affinity = checkedAffinity(text);
  clearTable();

  const std::vector<int> online = parseList(readSystemFile("node/online"));
  for (int number : online) {
    if (Nodes.nodeCount >= MAX_NODES) break;
    if (!nodeSelected(number, -1, affinity)) continue;
    NodeRecord& n = Nodes.nodes[Nodes.nodeCount++];
    n.number = number;
    n.leader = &n;
    n.cpus = parseList(readSystemFile("node/node" + std::to_string(number) + "/cpulist"));
    if (!n.cpus.empty()) {
      // The mask covers a single 64-CPU group, while `cpus` keeps the full list. For CPUs 60-67
      // the group is 0 and the mask has bits 60 to 63; 64 to 67 appear only in `cpus`.
      n.group = int16_t(n.cpus[0] / 64);
      for (int cpu : n.cpus)
        if (cpu / 64 == n.group) n.mask |= uint64_t(1) << (cpu % 64);
    }
  }
  if (Nodes.nodeCount == 0) {
    usePseudoNode();
    return;
  }

  assignLeaders(affinity);

  // A physical core is counted at its lowest-numbered SMT sibling.
  for (int i = 0; i < Nodes.nodeCount; i++) {
    NodeRecord& n = Nodes.nodes[i];
    for (int cpu : n.cpus) {
      const std::string topology = "cpu/cpu" + std::to_string(cpu) + "/topology/";
      std::vector<int> siblings = parseList(readSystemFile(topology + "thread_siblings_list"));
      if (siblings.empty()) siblings = parseList(readSystemFile(topology + "core_cpus_list"));
      int first = cpu;
      for (int s : siblings) first = s < first ? s : first;
      // If CPUs 0 and 4 are siblings, CPU 0 counts the core and CPU 4 finds first = 0 and does
      // not. With no readable sibling list, each CPU counts as its own core.
      if (first == cpu) {
        n.cores++;
        Nodes.totalCores++;
      }
    }
  }
  if (Nodes.totalCores == 0) usePseudoNode();
}

void buildNodeTable(const char* text, const std::vector<ProcessorSet>& nodes,
                    const std::vector<ProcessorSet>& cores) {
  const char* affinity = checkedAffinity(text);
  clearTable();
  for (const ProcessorSet& node : nodes) {
    if (Nodes.nodeCount >= MAX_NODES) break;
    if (!nodeSelected(node.number, -1, affinity)) continue;
    NodeRecord& n = Nodes.nodes[Nodes.nodeCount++];
    n.number = node.number;
    n.leader = &n;
    n.group = node.group;
    n.mask = node.mask;
    for (int bit = 0; bit < 64; bit++)
      if (node.mask >> bit & 1) n.cpus.push_back(node.group * 64 + bit);
  }
  if (Nodes.nodeCount == 0) {
    usePseudoNode();
    return;
  }
  assignLeaders(affinity);

  for (const ProcessorSet& core : cores) {
    for (int i = 0; i < Nodes.nodeCount; i++) {
      NodeRecord& n = Nodes.nodes[i];
      // There is no early exit: a core overlapping two nodes counts for both, and totalCores rises
      // twice to match.
      if (core.group == n.group && (core.mask & n.mask) != 0) {
        n.cores++;
        Nodes.totalCores++;
      }
    }
  }
  if (Nodes.totalCores == 0) usePseudoNode();
}

int nodeIndexOfWorker(int i) {
  const int64_t total = Nodes.totalCores;
  // Also keeps a zero total away from the modulo below.
  if (total <= 1 || Nodes.nodeCount <= 1) return 0;
  if (i < total) {
    // With two nodes of 4 cores, worker 5 leaves 1 after the first node and -3 after the second,
    // so it gets index 1.
    int64_t rest = i;
    for (int k = 0; k < Nodes.nodeCount; k++) {
      rest -= Nodes.nodes[k].cores;
      if (rest < 0) return k;
    }
    return 0;  // unreachable: the cores add up to total
  }
  // In the same example worker 8 wraps to index 0 and worker 9 to index 1, whatever the nodes'
  // core counts.
  return int((i % total) % Nodes.nodeCount);
}

void printNodeTable() {
  char* start = outputBuffer();
  char* end = start;
  for (int k = 0; k < Nodes.nodeCount; k++) {
    const NodeRecord& n = Nodes.nodes[k];
    // Signed fields are widened through int64_t so that -1 keeps its sign in the 64-bit argument.
    const uint64_t args[5] = {uint64_t(int64_t(n.number)), uint64_t(int64_t(n.leader ? n.leader->number : n.number)),
                              n.cores, uint64_t(int64_t(n.group)), n.mask};
    end = formatMessage("info string node %i0 parent %i1 cores %u2 group %i3 mask 0x%X4%n", args, end);
  }
  emitConsole(start, end);
}

}  // namespace tarq
