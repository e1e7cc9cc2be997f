/*
 * Checks how CPUs are grouped into a node table and how search workers are spread over it. A table
 * is built either from a sysfs tree, which FakeSystem fakes under a temporary directory, or from
 * lists of ProcessorSet, and both routes must give the same result. Each build fills the global
 * Nodes, which the printing, worker and binding queries then read, so a test has to build before
 * it asks and finish asking before the next build. Output is compared as captured text, CR LF
 * included. The last part asks the affinity parser directly, without a table.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "threads/numa.h"

namespace tarq {
namespace {

// A fake sysfs tree under a temporary directory.
class FakeSystem {
 public:
  FakeSystem() {
    char pattern[] = "/tmp/tarq_numa_XXXXXX";
    if (mkdtemp(pattern)) root_ = pattern;
    setSystemRoot(root_.c_str());
  }
  // Puts the system root back as well as deleting the tree, because RealSystemGivesAUsableTable
  // builds from whatever root is set. Nodes is not reset: it keeps describing the fake machine
  // until the next build.
  ~FakeSystem() {
    std::string command = "rm -rf '" + root_ + "'";
    if (std::system(command.c_str()) != 0) {
    }
    setSystemRoot("/sys/devices/system");
  }

  void write(const std::string& relative, const std::string& text) {
    // Creates each parent in turn: "node/node0/cpulist" makes "node", then "node/node0". A mkdir
    // that fails because the directory exists is ignored, since many files share their parents.
    size_t pos = 0;
    while ((pos = relative.find('/', pos)) != std::string::npos) {
      mkdir((root_ + "/" + relative.substr(0, pos)).c_str(), 0755);
      // Steps past the slash just handled; otherwise find would return the same position forever.
      pos++;
    }
    FILE* f = std::fopen((root_ + "/" + relative).c_str(), "w");
    // A fatal assertion leaves only this function, so the test is marked failed but its body goes
    // on.
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }

  // Nodes of `coresPerNode` cores each; with smt, every core has a second
  // CPU numbered coresPerNode higher within the node's block.
  void machine(int nodes, int coresPerNode, bool smt) {
    // CPU numbers run on from node to node. With machine(2, 4, true) perNode is 8, so node 1 holds
    // CPUs 8-15 and its first core is the pair "8,12".
    const int perNode = smt ? 2 * coresPerNode : coresPerNode;
    write("node/online", nodes == 1 ? "0\n" : "0-" + std::to_string(nodes - 1) + "\n");
    for (int n = 0; n < nodes; n++) {
      const int first = n * perNode;
      write("node/node" + std::to_string(n) + "/cpulist",
            std::to_string(first) + "-" + std::to_string(first + perNode - 1) + "\n");
      for (int c = 0; c < coresPerNode; c++) {
        const int cpu = first + c;
        const std::string siblings =
            smt ? std::to_string(cpu) + "," + std::to_string(cpu + coresPerNode) : std::to_string(cpu);
        write("cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list", siblings + "\n");
        // The sibling gets the same list as its partner, so either CPU names the whole core.
        if (smt) write("cpu/cpu" + std::to_string(cpu + coresPerNode) + "/topology/thread_siblings_list", siblings + "\n");
      }
    }
  }

 private:
  std::string root_;
};

std::string printed() {
  ::testing::internal::CaptureStdout();
  printNodeTable();
  return ::testing::internal::GetCapturedStdout();
}

// Returns what the build itself printed, normally nothing. GoogleTest allows one stdout capture at
// a time, so neither this nor printed() may be called while another capture is open.
std::string build(const char* affinity) {
  ::testing::internal::CaptureStdout();
  buildNodeTable(affinity);
  return ::testing::internal::GetCapturedStdout();
}

// Splits at CR LF and drops the terminators. After "a\r\nb\r\n" start equals the text's size; a
// last line without its CR LF leaves start short of the end and fails the check.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "output does not end in CR LF";
  return out;
}

const char* PSEUDO_LINE = "info string node -1 parent -1 cores 1 group -1 mask 0x0000000000000000\r\n";

TEST(NumaTable, OneNodeUsesAllItsCores) {
  FakeSystem sys;
  sys.machine(1, 4, false);
  EXPECT_EQ(build(nullptr), "");
  EXPECT_EQ(Nodes.nodeCount, 1);
  EXPECT_EQ(Nodes.totalCores, 4u);
  EXPECT_EQ(printed(), "info string node 0 parent 0 cores 4 group 0 mask 0x000000000000000f\r\n");
  // Workers 4 and 200 exceed the four cores and still land on the only node.
  for (int i : {0, 3, 4, 200}) EXPECT_EQ(nodeIndexOfWorker(i), 0);
  EXPECT_EQ(allocationNode(nodeOfWorker(0)), 0);
  ASSERT_EQ(bindCpuCount(nodeOfWorker(0)), 4);
  EXPECT_EQ(bindCpus(nodeOfWorker(0))[3], 3);
}

TEST(NumaTable, TwoNodesFillCoresThenGoRound) {
  FakeSystem sys;
  sys.machine(2, 8, false);
  build(nullptr);
  ASSERT_EQ(Nodes.nodeCount, 2);
  EXPECT_EQ(Nodes.totalCores, 16u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(nodeIndexOfWorker(i), 0) << i;
  for (int i = 8; i < 16; i++) EXPECT_EQ(nodeIndexOfWorker(i), 1) << i;
  // All 16 cores are taken, so further workers alternate between the nodes one by one instead of
  // filling eight at a time again.
  EXPECT_EQ(nodeIndexOfWorker(16), 0);
  EXPECT_EQ(nodeIndexOfWorker(17), 1);
  EXPECT_EQ(nodeOfWorker(9).number, 1);
  EXPECT_EQ(nodeOfWorker(9).cpus.front(), 8);
  // Without a text every node leads its own group.
  EXPECT_EQ(Nodes.nodes[1].leader, &Nodes.nodes[1]);
  EXPECT_EQ(printed(),
            "info string node 0 parent 0 cores 8 group 0 mask 0x00000000000000ff\r\n"
            "info string node 1 parent 1 cores 8 group 0 mask 0x000000000000ff00\r\n");
}

TEST(NumaTable, SmtSiblingsCountAsOneCore) {
  FakeSystem sys;
  sys.machine(2, 4, true);  // 8 CPUs per node, 4 cores
  build(nullptr);
  EXPECT_EQ(Nodes.nodes[0].cores, 4u);
  EXPECT_EQ(Nodes.nodes[1].cores, 4u);
  EXPECT_EQ(Nodes.nodes[1].cpus.size(), 8u);
  // Worker 4 already moves to node 1: the fill limit is the 4 cores, not the 8 CPUs.
  EXPECT_EQ(nodeIndexOfWorker(3), 0);
  EXPECT_EQ(nodeIndexOfWorker(4), 1);
}

TEST(NumaTable, NodesBeyondSixtyFourCpusGetTheirGroup) {
  FakeSystem sys;
  sys.machine(2, 40, false);
  build(nullptr);
  // Node 1 holds CPUs 40-79 and takes the group of its first CPU, 40 / 64 = 0. Its mask therefore
  // shows only bits 40-63, while the core count still covers all 40.
  EXPECT_EQ(printed(),
            "info string node 0 parent 0 cores 40 group 0 mask 0x000000ffffffffff\r\n"
            "info string node 1 parent 1 cores 40 group 0 mask 0xffffff0000000000\r\n");
}

TEST(NumaTable, NothingFromTheSystemGivesThePseudoNode) {
  FakeSystem sys;  // empty tree
  EXPECT_EQ(build(nullptr), "");
  EXPECT_EQ(printed(), PSEUDO_LINE);
  EXPECT_EQ(nodeIndexOfWorker(5), 0);
  EXPECT_EQ(allocationNode(nodeOfWorker(5)), -1);
  // A null CPU list and an allocation node of -1 mean that the worker is neither bound nor given a
  // preferred node.
  EXPECT_EQ(bindCpus(nodeOfWorker(5)), nullptr);
}

TEST(NumaTable, NodesWithoutCountedCoresGiveThePseudoNode) {
  FakeSystem sys;
  sys.write("node/online", "0\n");
  sys.write("node/node0/cpulist", "\n");  // memory-only node
  build(nullptr);
  EXPECT_EQ(printed(), PSEUDO_LINE);
}

TEST(NumaTable, RealSystemGivesAUsableTable) {
  // The host's layout is unknown here, so only bounds that hold for any table are checked.
  build(nullptr);
  ASSERT_GE(Nodes.nodeCount, 1);
  EXPECT_GE(Nodes.totalCores, 1u);
  for (int i = 0; i < 300; i++) ASSERT_LT(nodeIndexOfWorker(i), Nodes.nodeCount);
  // The argument is evaluated first, so the capture inside printed() has ended and the table
  // reaches the test log.
  std::printf("%s", printed().c_str());
}

TEST(NumaAffinity, NoneUsesThePseudoNode) {
  FakeSystem sys;
  sys.machine(2, 8, false);
  EXPECT_EQ(build("none"), "");
  EXPECT_EQ(printed(), PSEUDO_LINE);
}

TEST(NumaAffinity, SingleNodeTakesEveryWorker) {
  FakeSystem sys;
  sys.machine(2, 8, false);
  build("1");
  ASSERT_EQ(Nodes.nodeCount, 1);
  // The record's index and the node's number differ here: node 1 sits at index 0 because node 0
  // was left out.
  EXPECT_EQ(Nodes.nodes[0].number, 1);
  // Workers 8 and 17 are beyond the node's eight cores but must not spill over to the unselected
  // node.
  for (int i : {0, 7, 8, 17}) EXPECT_EQ(nodeOfWorker(i).number, 1);
}

TEST(NumaAffinity, DottedNodesShareOneGroup) {
  FakeSystem sys;
  sys.machine(2, 8, false);
  build("0.1");
  ASSERT_EQ(Nodes.nodeCount, 2);
  EXPECT_EQ(Nodes.nodes[0].leader, &Nodes.nodes[0]);
  // The first number of a dotted group leads it, which the printed line shows as "parent 0".
  EXPECT_EQ(Nodes.nodes[1].leader, &Nodes.nodes[0]);
  EXPECT_EQ(lines(printed())[1], "info string node 1 parent 0 cores 8 group 0 mask 0x000000000000ff00");
}

// A malformed text is reported once per table built (not once per node it
// is asked about) and read as "all"; an empty text is "all" without a word.
TEST(NumaAffinity, MalformedTextIsReportedOnceAndEmptyTextIsAll) {
  FakeSystem sys;
  sys.machine(2, 8, false);
  const struct {
    const char* text;
    const char* report;  // "" for none
  } cases[] = {
      {"x", "error: parsing affinity failed after \"\"; proceeding as \"all\"\r\n"},
      {"0,1", "error: parsing affinity failed after \"0\"; proceeding as \"all\"\r\n"},
      {"  0 1;2", "error: parsing affinity failed after \"0 1\"; proceeding as \"all\"\r\n"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build(c.text), c.report) << '"' << c.text << '"';
    // Two nodes, each its own leader, is what "all" gives. For "0,1" this shows that the 0 read
    // before the fault is not kept as a selection.
    ASSERT_EQ(Nodes.nodeCount, 2) << '"' << c.text << '"';
    EXPECT_EQ(Nodes.nodes[1].leader, &Nodes.nodes[1]);
    EXPECT_EQ(Nodes.totalCores, 16u);
  }

  // Asked directly, a query that finds its node before the fault says nothing.
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(nodeSelected(0, -1, "0,1"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---- the same tables from a processor topology (processor group + mask) ----

// A machine described once, so that the fake sysfs tree and the topology
// query's answer cannot drift apart: nodes in system order, each a list of
// physical cores, each core its logical CPUs (group = cpu / 64).
struct FakeNode {
  // The system's number for the node, which may skip values and so differ from its position in the
  // list.
  int number;
  std::vector<std::vector<int>> cores;
};

std::string cpuList(const std::vector<int>& cpus) {
  std::string out;
  for (int cpu : cpus) {
    if (!out.empty()) out += ',';
    out += std::to_string(cpu);
  }
  out += '\n';
  return out;
}

void writeTree(FakeSystem& sys, const std::vector<FakeNode>& machine) {
  std::vector<int> online;
  for (const FakeNode& n : machine) {
    online.push_back(n.number);
    std::vector<int> all;
    for (const std::vector<int>& core : n.cores) {
      all.insert(all.end(), core.begin(), core.end());
      for (int cpu : core) sys.write("cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list", cpuList(core));
    }
    // Joining SMT cores gives 0, 8, 1, 9 and so on, so the list has to be sorted.
    std::sort(all.begin(), all.end());  // the kernel lists CPUs in order
    sys.write("node/node" + std::to_string(n.number) + "/cpulist", cpuList(all));
  }
  sys.write("node/online", cpuList(online));
}

// One set carries a single group and 64 mask bits. The group comes from the first CPU, and CPUs of
// other groups are left out. CPU 70 becomes group 1, bit 6; an empty list gives group 0 with an
// empty mask.
ProcessorSet setOf(int number, const std::vector<int>& cpus) {
  ProcessorSet s{number, int16_t(cpus.empty() ? 0 : cpus[0] / 64), 0};
  for (int cpu : cpus)
    if (cpu / 64 == s.group) s.mask |= uint64_t(1) << (cpu % 64);
  return s;
}

// Appends to both vectors, so a caller that reuses them must clear them first. Every core gets
// number 0, as cores are told apart by group and mask.
void topologyOf(const std::vector<FakeNode>& machine, std::vector<ProcessorSet>& nodes,
                std::vector<ProcessorSet>& cores) {
  for (const FakeNode& n : machine) {
    std::vector<int> all;
    for (const std::vector<int>& core : n.cores) {
      all.insert(all.end(), core.begin(), core.end());
      cores.push_back(setOf(0, core));
    }
    nodes.push_back(setOf(n.number, all));
  }
}

// Everything a caller of the table can see, as text, so that a mismatch
// shows where it is.
std::string describeTable() {
  std::ostringstream out;
  out << "total " << Nodes.totalCores << "\n";
  for (int k = 0; k < Nodes.nodeCount; k++) {
    const NodeRecord& n = Nodes.nodes[k];
    // The leader is written as an index into Nodes.nodes, which reads better in a mismatch than an
    // address.
    out << "node " << n.number << " leader " << (n.leader - Nodes.nodes) << " cores " << n.cores << " group "
        << n.group << " mask " << n.mask << " alloc " << allocationNode(n) << " cpus";
    for (int c = 0; c < bindCpuCount(n); c++) out << " " << bindCpus(n)[c];
    out << "\n";
  }
  out << "workers";
  // Seventy workers go well past the 16 and 14 cores of the machines below, so the round-robin
  // part is compared too.
  for (int i = 0; i < 70; i++) out << " " << nodeIndexOfWorker(i);
  out << "\n";
  return out.str();
}

// Two nodes of 8 cores, each core with an SMT sibling 8 CPUs higher.
std::vector<FakeNode> smtMachine() {
  std::vector<FakeNode> m = {{0, {}}, {1, {}}};
  for (int n = 0; n < 2; n++)
    for (int c = 0; c < 8; c++) m[n].cores.push_back({16 * n + c, 16 * n + c + 8});
  return m;
}

// Node 1 lives in processor group 1, with the same in-group bits as node 0:
// only the group tells their cores apart. Node 3 has fewer cores.
std::vector<FakeNode> groupedMachine() {
  std::vector<FakeNode> m = {{0, {}}, {1, {}}, {3, {}}};
  for (int c = 0; c < 6; c++) m[0].cores.push_back({c});
  for (int c = 0; c < 6; c++) m[1].cores.push_back({64 + c});
  // Two SMT cores, CPUs 70-71 and 72-73. In group 1 these are bits 6 to 9, hence the mask 0x3c0
  // expected below.
  for (int c = 0; c < 2; c++) m[2].cores.push_back({70 + 2 * c, 71 + 2 * c});
  return m;
}

TEST(NumaTopology, SameTableAsFromTheEquivalentSysfsTree) {
  const struct {
    const char* name;
    std::vector<FakeNode> machine;
  } machines[] = {{"two SMT nodes", smtMachine()}, {"node in group 1", groupedMachine()}};
  // Covers no text, a single node, groups, a reversed order, "none" and a malformed text. Node 3
  // exists only in the second machine.
  const char* texts[] = {nullptr, "1", "0.1", "1.0 3", "3 0", "none", "0,1"};
  for (const auto& m : machines) {
    std::vector<ProcessorSet> nodes, cores;
    topologyOf(m.machine, nodes, cores);
    for (const char* text : texts) {
      const std::string label = std::string(m.name) + ", affinity " + (text ? text : "(null)");
      std::string fromSysfs, printedSysfs, messagesSysfs;
      {
        // The tree is gone before the topology build below, so that build cannot match by reading
        // the same files. All text is collected inside the block because the next build overwrites
        // Nodes.
        FakeSystem sys;
        writeTree(sys, m.machine);
        messagesSysfs = build(text);
        fromSysfs = describeTable();
        printedSysfs = printed();
      }
      ::testing::internal::CaptureStdout();
      buildNodeTable(text, nodes, cores);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), messagesSysfs) << label;
      EXPECT_EQ(describeTable(), fromSysfs) << label;
      EXPECT_EQ(printed(), printedSysfs) << label;
    }
  }
}

TEST(NumaTopology, CoresCountOnlyInTheirOwnGroup) {
  std::vector<ProcessorSet> nodes, cores;
  topologyOf(smtMachine(), nodes, cores);
  buildNodeTable(nullptr, nodes, cores);
  EXPECT_EQ(printed(),
            "info string node 0 parent 0 cores 8 group 0 mask 0x000000000000ffff\r\n"
            "info string node 1 parent 1 cores 8 group 0 mask 0x00000000ffff0000\r\n");
  for (int i = 0; i < 8; i++) EXPECT_EQ(nodeIndexOfWorker(i), 0) << i;
  for (int i = 8; i < 16; i++) EXPECT_EQ(nodeIndexOfWorker(i), 1) << i;
  EXPECT_EQ(nodeIndexOfWorker(16), 0);
  EXPECT_EQ(nodeIndexOfWorker(17), 1);

  nodes.clear();
  cores.clear();
  topologyOf(groupedMachine(), nodes, cores);
  buildNodeTable(nullptr, nodes, cores);
  // Nodes 0 and 1 have the same mask 0x3f. Matching cores by mask alone would count 12 for each
  // instead of 6.
  EXPECT_EQ(printed(),
            "info string node 0 parent 0 cores 6 group 0 mask 0x000000000000003f\r\n"
            "info string node 1 parent 1 cores 6 group 1 mask 0x000000000000003f\r\n"
            "info string node 3 parent 3 cores 2 group 1 mask 0x00000000000003c0\r\n");
  // createThread turns these back into group 1 + mask; allocateOnNode gets 1.
  const NodeRecord& second = nodeOfWorker(6);
  EXPECT_EQ(allocationNode(second), 1);
  // The CPUs come back with system-wide numbers: group 1, bit 0 is 1 * 64 + 0 = 64.
  EXPECT_EQ(std::vector<int>(bindCpus(second), bindCpus(second) + bindCpuCount(second)),
            (std::vector<int>{64, 65, 66, 67, 68, 69}));
}

TEST(NumaTopology, NothingUsableGivesThePseudoNode) {
  // In the third case the core bits lie inside the node's mask, so only the group rules them out.
  // In the last, 0x10000 is bit 16, just above the 0xff00 of the second node.
  const struct {
    const char* name;
    std::vector<ProcessorSet> nodes, cores;
  } cases[] = {
      {"no nodes", {}, {{0, 0, 0x3}}},
      {"nodes without cores", {{0, 0, 0xff}}, {}},
      {"cores of another group only", {{0, 0, 0xff}}, {{0, 1, 0x1}, {0, 1, 0x2}}},
      {"cores outside every node", {{0, 0, 0xff}, {1, 0, 0xff00}}, {{0, 0, 0x10000}}},
  };
  for (const auto& c : cases) {
    buildNodeTable(nullptr, c.nodes, c.cores);
    EXPECT_EQ(printed(), PSEUDO_LINE) << c.name;
    EXPECT_EQ(bindCpus(nodeOfWorker(3)), nullptr) << c.name;
    EXPECT_EQ(allocationNode(nodeOfWorker(3)), -1) << c.name;
  }
}

TEST(NumaTopology, KeepsAtMostMaxNodes) {
  std::vector<ProcessorSet> nodes, cores;
  // One single-core node per CPU, so node 65 would be group 1, bit 1. Eight nodes too many are
  // offered; their cores must not enter the total either.
  for (int n = 0; n < MAX_NODES + 8; n++) {
    nodes.push_back({n, int16_t(n / 64), uint64_t(1) << (n % 64)});
    cores.push_back({0, int16_t(n / 64), uint64_t(1) << (n % 64)});
  }
  buildNodeTable(nullptr, nodes, cores);
  EXPECT_EQ(Nodes.nodeCount, MAX_NODES);
  EXPECT_EQ(Nodes.totalCores, uint32_t(MAX_NODES));
  EXPECT_EQ(nodeOfWorker(MAX_NODES - 1).number, MAX_NODES - 1);
}

struct SelectCase {
  const char* text;
  int a;
  int b;
  bool expected;
};

TEST(NumaAffinity, SelectionAndLeaders) {
  // The first number passed is the node asked about, the second the leader it should have, with -1
  // for no such condition. Without a text or with "all", each node leads itself, so (3, 2) is
  // false. Blanks and repeated dots still join a group: "2 .. 3" puts 3 under 2. In "1 1.0" the
  // repeated 1 does no harm and node 0 gets leader 1. A number too large for an int selects
  // nothing here and is no parse error.
  const SelectCase cases[] = {
      {nullptr, 3, -1, true},   {nullptr, 3, 3, true},    {nullptr, 3, 2, false},
      {"  all", 3, 2, false},   {"all", 3, 3, true},      {"none", 0, -1, false},
      {"0.1 2.3", 1, 0, true},  {"0.1 2.3", 1, 2, false}, {"0.1 2.3", 3, 2, true},
      {"0.1 2.3", 2, 2, true},  {"0.1 2.3", 4, -1, false}, {"2 .. 3", 3, 2, true},
      {" 5", 5, -1, true},      {"1 1.0", 0, 1, true},    {"99999999999999999999", 0, -1, false},
      {"", 0, -1, false},
  };
  for (const SelectCase& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(nodeSelected(c.a, c.b, c.text), c.expected)
        << (c.text ? c.text : "(null)") << " a=" << c.a << " b=" << c.b;
    // An empty text selects nothing when asked directly, also without a message, although a table
    // built from it takes all nodes.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << (c.text ? c.text : "(null)");
  }
}

TEST(NumaAffinity, DotBeforeAnyNumberIsAParseError) {
  ::testing::internal::CaptureStdout();
  // The fault turns the text into "all", so node 4 is selected although the text never names it.
  EXPECT_TRUE(nodeSelected(4, -1, " .1"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "error: parsing affinity failed after \"\"; proceeding as \"all\"\r\n");
  ::testing::internal::CaptureStdout();
  // Again read as "all", but there node 4 leads itself, so asking for leader 1 gives false.
  EXPECT_FALSE(nodeSelected(4, 1, "0 1;2"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "error: parsing affinity failed after \"0 1\"; proceeding as \"all\"\r\n");
}

}  // namespace
}  // namespace tarq
