// The NUMA node table: which nodes the workers may use, how many physical
// cores each has, how nodes are grouped to share one ContinuationHistory, and
// which node a worker number goes to.
//
// Source: the platform's processor topology query where it has one
// (Windows: nodes and cores as processor group + mask; a core counts for a
// node when the groups match and the masks share a processor), else Linux
// sysfs (node/online, node/nodeN/cpulist and the CPUs'
// topology/thread_siblings_list below the system root), read through one
// reader whose root tests can point at a fake tree. SMT siblings count as one
// core. When the system tells nothing, or the NodeAffinity text selects no
// node or no core is counted, the table holds only the pseudo-node (number
// -1, one core, no placement: allocate anywhere, create threads unbound).
//
// NodeAffinity text: null or "all" = every node, each its own group; "none"
// = the pseudo-node; otherwise node numbers separated by blanks, where a
// number after one or more dots joins the group of the number before it
// ("0.1 2.3": groups {0,1} led by 0 and {2,3} led by 2). An empty text is
// "all" too. A malformed text is reported ("error: parsing affinity failed
// after ...") once per table built, and read as "all".
//
// Placement: workers 0 .. totalCores-1 fill the cores of the first node, then
// the second, and so on; higher workers go round the nodes.
//
// Thread safety: built and read on the command-loop thread while no search
// runs; read-only during a search. The groupTable slots are owned by the
// pool: it allocates them for a group's leader and releases them before the
// table is rebuilt (buildNodeTable resets them to null).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "search/history.h"

namespace tarq {

constexpr int MAX_NODES = 32;

struct NodeRecord {
  int32_t number = -1;                  // OS node number; -1 = pseudo-node
  uint32_t cores = 0;                   // physical cores counted for the node
  ContinuationHistory* groupTable = nullptr;  // the group's table; leaders only
  NodeRecord* leader = nullptr;         // the group's leading node (itself when it leads)
  uint64_t mask = 0;                    // CPUs of the node within `group`; 0 = no affinity
  int16_t group = -1;                   // 64-CPU group of the node's lowest CPU; -1 = none
  std::vector<int> cpus;                // every logical CPU of the node, for binding threads
};

struct NodeTable {
  NodeRecord nodes[MAX_NODES];
  int nodeCount = 0;
  uint32_t totalCores = 0;
};

extern NodeTable Nodes;

// Where the sysfs tree is read from; default "/sys/devices/system". Tests
// point it at a fake tree.
void setSystemRoot(const char* root);

// Rebuilds the table for a NodeAffinity text (null = all nodes).
void buildNodeTable(const char* affinity);
// The same from a topology as queryProcessorTopology gives it; tests feed
// machines they do not have through here.
void buildNodeTable(const char* affinity, const std::vector<ProcessorSet>& nodes,
                    const std::vector<ProcessorSet>& cores);

// Does the text select node a, and, when b >= 0, does the selecting
// appearance of a stand in the group led by b? b = -1 means "none". Reports
// a malformed text when its scan reaches the fault.
bool nodeSelected(int a, int b, const char* text);

// Placement of worker i: its record and its position in the table.
int nodeIndexOfWorker(int i);
inline NodeRecord& nodeOfWorker(int i) { return Nodes.nodes[nodeIndexOfWorker(i)]; }

// Arguments for the platform layer: the node number for allocateOnNode
// (-1 = anywhere) and the CPU list for createThread (null, 0 = unbound).
inline int allocationNode(const NodeRecord& n) { return n.number; }
inline const int* bindCpus(const NodeRecord& n) { return n.cpus.empty() ? nullptr : n.cpus.data(); }
inline int bindCpuCount(const NodeRecord& n) { return int(n.cpus.size()); }

// "info string node N parent L cores C group G mask 0x..." per node, to
// standard output only.
void printNodeTable();

}  // namespace tarq
