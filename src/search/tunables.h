// The search's tunable constants, every one of them in the list below:
//
//   X(NAME, default, min, max, step)
//
// In the normal build each is a constexpr int: the code compiles exactly as
// if the number were written where it is used. A tuning build (cmake
// -DTARQ_TUNING=ON) makes each a variable set by a UCI spin option of the
// same name, matched exactly (case aside), listed after the other options.
// The range bounds what the option accepts; the step is the size of a
// perturbation that is just worth measuring in games, which the tuner
// (tools/spsa) takes as its final perturbation. Fractions are stored as
// integers over a fixed denominator, written beside the use.
//
// The tuner reads this list and writes its result as a patch of the default
// column: keep one X(...) per line.
//
// Thread safety (tuning build): written by the command loop only while no
// search runs (setoption is refused while thinking); read by the workers.
#pragma once

namespace tarq {

// clang-format off
#define TARQ_TUNABLES(X) \
  /* late-move reductions: log(depth) * log(move number) / (this / 100) */ \
  X(LMR_DIVISOR,            195,    120,    300,   8) \
  X(LMR_HISTORY_OFFSET,    4000,      0,  10000, 400) \
  X(LMR_HISTORY_DIVISOR,  20000,   8000,  40000, 1500) \
  /* move-count pruning: (base + scale * depth^exponent) / 100 */ \
  X(FMC_BASE,               240,    100,    500,  25) \
  X(FMC_SCALE,               74,     40,    120,   5) \
  X(FMC_BASE_IMPROVING,     500,    200,    800,  30) \
  X(FMC_SCALE_IMPROVING,    100,     60,    150,   6) \
  /* shallow pruning of quiet moves, at the reduced depth l */ \
  X(CONT_PRUNE_DEPTH,         3,      1,      6,   1) \
  X(FUTILITY_DEPTH,           6,      3,     10,   1) \
  X(FUTILITY_MARGIN,        256,    100,    400,  20) \
  X(FUTILITY_MARGIN_DEPTH,  200,    100,    300,  15) \
  X(SEE_QUIET_DEPTH,          7,      3,     10,   1) \
  X(SEE_QUIET_MARGIN,        35,     10,     80,   4) \
  /* razoring at depth 1 and 2 */ \
  X(RAZOR_MARGIN_1,         590,    300,    900,  40) \
  X(RAZOR_MARGIN_2,         604,    300,    900,  40) \
  /* reverse futility pruning: below this depth, margin per ply */ \
  X(RFP_DEPTH,                7,      4,     10,   1) \
  X(RFP_MARGIN,             175,    100,    260,  10) \
  X(RFP_MARGIN_IMPROVING,   125,     60,    200,  10) \
  /* null move: conditions, and R = (depth * this + base) / 256 + ... */ \
  X(NMP_STAT_LIMIT,       22500,  10000,  40000, 2000) \
  X(NMP_DEPTH_MARGIN,        36,     10,     60,   3) \
  X(NMP_MARGIN,             225,    100,    350,  15) \
  X(NMP_R_DEPTH,             67,     40,    100,   4) \
  X(NMP_R_BASE,             823,    600,   1100,  30) \
  /* ProbCut */ \
  X(PROBCUT_DEPTH,            5,      3,      8,   1) \
  X(PROBCUT_MARGIN,         216,    120,    320,  12) \
  X(PROBCUT_IMPROVING,       48,      0,    100,   6) \
  /* internal iterative deepening, singular extension */ \
  X(IID_DEPTH,                8,      5,     12,   1) \
  X(SE_DEPTH,                 8,      5,     12,   1) \
  X(SE_MARGIN,                2,      1,      5,   1) \
  X(SE_DOUBLE_MARGIN,        24,      0,     80,   4) \
  X(SE_DOUBLE_LIMIT,          6,      0,     16,   1) \
  /* quiescence */ \
  X(QS_FUTILITY_MARGIN,     128,     50,    250,  10) \
  /* the static evaluation after a null move: the parent's, negated, plus this */ \
  X(TEMPO_AFTER_NULL,        40,      0,     80,   5) \
  /* aspiration window half-width at the root */ \
  X(ASPIRATION_DELTA,        18,      8,     40,   2) \
  /* history bonus: (quad * d^2 + linear * d - offset) / 8 */ \
  X(HISTORY_BONUS_QUAD,       8,      4,     16,   1) \
  X(HISTORY_BONUS_LINEAR,    16,      0,     48,   3) \
  X(HISTORY_BONUS_OFFSET,    16,      0,     48,   3) \
  /* move ordering: good-capture loss allowance per 1024 of the score; quiet sort cut per ply */ \
  X(MP_GOOD_CAPTURE_SEE,     55,     20,    100,   5) \
  X(MP_QUIET_SORT,         4000,   2000,   8000, 400) \
  /* time management: decay of best-move changes (/1000), falling-score terms */ \
  X(TM_CHANGES_DECAY,       517,    300,    800,  30) \
  X(TM_FALLING_BASE,        306,    200,    450,  15) \
  X(TM_FALLING_FAIL_LOW,    119,     50,    200,  10) \
  X(TM_FALLING_SCORE,         6,      2,     12,   1) \
  X(TM_FALLING_MIN,         246,    150,    350,  15) \
  X(TM_FALLING_MAX,         832,    600,   1100,  30) \
  /* a stable best move: the budget shrinks by this / 100 per step */ \
  X(TM_STABLE_FACTOR,       125,    100,    160,   3) \
  X(TM_OPTIMUM_DIVISOR,     581,    400,    800,  25) \
  /* the maximum's ratios: largest share (/10) and share stolen from later moves (/100) */ \
  X(TM_MAX_RATIO,            73,     40,    120,   4) \
  X(TM_STEAL_RATIO,          34,     10,     60,   3)
// clang-format on

#define TARQ_TUNABLE_CHECK(name, def, lo, hi, step) \
  static_assert((lo) <= (def) && (def) <= (hi) && (step) > 0, #name ": default outside its range");
TARQ_TUNABLES(TARQ_TUNABLE_CHECK)
#undef TARQ_TUNABLE_CHECK

#ifdef TARQ_TUNING

#define TARQ_TUNABLE_DECLARE(name, def, lo, hi, step) extern int name;
TARQ_TUNABLES(TARQ_TUNABLE_DECLARE)
#undef TARQ_TUNABLE_DECLARE
// A function that reads tunables is constexpr only in the normal build.
#define TARQ_TUNED_CONSTEXPR inline

struct Tunable {
  const char* name;
  int* value;
  int defaultValue, min, max, step;
};
// Every tunable, in the order of the list.
const Tunable* tunablesBegin();
const Tunable* tunablesEnd();
// The tunable of exactly this name (ASCII letters compared without case),
// or nullptr.
const Tunable* findTunable(const char* name, int length);
// Sets the value, clamped to the range, and rebuilds the tables derived
// from the tunables (reductions, move counts).
void setTunable(const Tunable& t, int value);
// Every tunable back to its default, the tables with them.
void resetTunables();

#else

#define TARQ_TUNABLE_DEFINE(name, def, lo, hi, step) constexpr int name = def;
TARQ_TUNABLES(TARQ_TUNABLE_DEFINE)
#undef TARQ_TUNABLE_DEFINE
#define TARQ_TUNED_CONSTEXPR constexpr

#endif

}  // namespace tarq
