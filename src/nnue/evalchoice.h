// Which evaluation the search uses: the network or the hand-written one.
#pragma once

namespace tarq {

// The hand-written evaluation stays the default until a trained network is
// built in. Flipping this constant is the whole switch (the bench signature
// moves with it); the ClassicalEval option's advertised default follows it.
constexpr bool CLASSICAL_EVAL_DEFAULT = true;

// The ClassicalEval option. Process-wide, like the network it selects:
// written by the command loop only while no search runs, read by every
// evaluation. Without a readable network the hand-written evaluation is
// used whatever this says.
inline bool UseClassicalEval = CLASSICAL_EVAL_DEFAULT;

}  // namespace tarq
