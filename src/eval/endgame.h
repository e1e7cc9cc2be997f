// Recognised endgames: evaluation functions that replace the evaluation,
// scaling functions that shrink (or stretch) its endgame half, the two
// registries that find them by material key, and the KPK bitbase.
//
// Codes: 2 * function number + strong colour (White 0, Black 1); the strong
// side is the one a signature names first (the rook side of KRKP).
//
// Registries: 16 slots each, sorted by key (unsigned), one slot per signature
// and colouring, code 0 = empty. Filled by initEndgames at start-up and
// read-only afterwards. The bitbase is built by initKpkBitbase, which must run
// before the first evaluation; it needs the attack tables.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarq {

constexpr int SCALE_NORMAL = 64;
constexpr int SCALE_NONE = 255;

// Evaluation function numbers.
enum EvalFunctionNumber : int {
  EG_KPK = 1, EG_KNNK = 2, EG_KBNK = 3, EG_KRKP = 4, EG_KRKB = 5,
  EG_KRKN = 6, EG_KQKP = 7, EG_KQKR = 8, EG_KXK = 10
};
// Scaling function numbers.
enum ScaleFunctionNumber : int {
  SC_KNPK = 1, SC_KNPKB = 2, SC_KRPKR = 3, SC_KRPKB = 4, SC_KBPKB = 5,
  SC_KBPKN = 6, SC_KBPPKB = 7, SC_KRPPKRP = 8, SC_KBPSK = 10, SC_KQKRPS = 11,
  SC_KPSK = 12, SC_KPKP = 13
};

// Value for the side to move.
using EndgameEvalFn = Value (*)(const Board& b, int strong);
// Scale factor 0..254, or SCALE_NONE when the rule has nothing to say.
using EndgameScaleFn = int (*)(const Board& b, int strong);

extern EndgameEvalFn EvalFunctions[11];
extern EndgameScaleFn ScaleFunctions[14];

struct RegistrySlot {
  uint64_t key;
  uint32_t code;
};
extern RegistrySlot EvalRegistry[16];
extern RegistrySlot ScaleRegistry[16];

uint32_t lookupEvalFunction(uint64_t materialKey);
uint32_t lookupScaleFunction(uint64_t materialKey);

// Material key of a position holding exactly the given pieces, written as a
// signature such as "KRPKR" (strong side first) with the strong side `strong`.
uint64_t signatureKey(const char* signature, int strong);

extern uint8_t PushToEdges[64];
extern uint8_t PushToCorners[64];
extern uint8_t PushClose[8];
extern uint8_t PushAway[8];

// 24,576 bytes: word (pawn - 8) * 64 + strong king; bit weak-king rank * 8 +
// weak-king file (a..d) + 4 when the strong side moves. Strong side = White.
extern uint64_t KpkBitbase[48 * 64];

// True when White (with the pawn) wins. Any files; mirrors internally.
// REQUIRES: pawn on ranks 2..7.
bool kpkProbe(Square whiteKing, Square pawn, Square blackKing, int sideToMove);

void initKpkBitbase();  // start-up, before initEval
void initEndgames();    // part of initEval

}  // namespace tarq
