// Which evaluation the search uses: the network or the hand-written one.
#pragma once

namespace tarq {

// The built-in network is the default since it was measured stronger than
// the hand-written evaluation. This constant is the whole switch (the bench
// signature moves with it); the ClassicalEval option's advertised default
// follows it.
constexpr bool CLASSICAL_EVAL_DEFAULT = false;

// The ClassicalEval option. Process-wide, like the network it selects:
// written by the command loop only while no search runs, read by every
// evaluation. Without a readable network the hand-written evaluation is
// used whatever this says.
inline bool UseClassicalEval = CLASSICAL_EVAL_DEFAULT;

}  // namespace tarq
