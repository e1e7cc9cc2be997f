// Square bonuses of the piece-square table, for White, as packed Scores.
// PsqBonus[type - PAWN][rank][file] for files a..d; files e..h use the
// mirrored file (7 - file) and Black uses the rank-mirrored square, so the
// table is left-right symmetric and both colours see the same values.
// initZobrist adds the piece values and builds PsqTable from it; the
// evaluation may read it directly. Read-only.
#pragma once

#include "board/types.h"

namespace tarq {

extern const Score PsqBonus[6][8][4];

}  // namespace tarq
