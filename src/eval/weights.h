// Evaluation weights: every tunable number of the evaluation, grouped by term
// family. Packed as Scores (mg, eg) unless noted. Private to src/eval.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace tarq {

// Being constexpr, it lets the tables below be compile-time constants that need no start-up call.
constexpr Score S(int mg, int eg) { return makeScore(mg, eg); }

// ---- material imbalance: [i][j], j <= i; 1 pair, 2 P, 3 N, 4 B, 5 R, 6 Q ----
constexpr int ImbalanceOurs[7][7] = {
    {},
    {0, 1667},
    {0, 40, 0},
    {0, 32, 255, -3},
    {0, 0, 104, 4, 0},
    {0, -26, -2, 47, 105, -149},
    {0, -189, 24, 117, 133, -134, -10},
};
// The diagonal is zero because a weight there would cancel: us[i] * them[i] is the same product
// for both colours, and computeMaterial subtracts one colour's sum from the other's.
constexpr int ImbalanceTheirs[7][7] = {
    {},
    {0, 0},
    {0, 36, 0},
    {0, 9, 63, 0},
    {0, 59, 65, 42, 0},
    {0, 46, 39, 24, -24, 0},
    {0, 97, 100, -42, 137, 268, 0},
};

// ---- pawn structure ----
constexpr Score Doubled = S(13, 40);
// Pawn penalties are stored positive and subtracted by evaluateColor. Isolated and Backward
// exclude each other, but Doubled can come on top: a doubled isolated pawn loses 13 + 13 = 26 in
// the middle game and 40 + 16 = 56 in the endgame.
constexpr Score Isolated = S(13, 16);
constexpr Score Backward = S(17, 11);
// Indexed by relative rank. The last value is used only through the phalanx step of a pawn on rank
// index 6, which adds (330 - 175) / 2 = 77; the first is not used by initPawns.
constexpr int ConnectedSeed[8] = {0, 13, 24, 18, 65, 100, 175, 330};

// ---- pieces and mobility (indexed by piece type where an array) ----
constexpr int ZoneAttackWeight[8] = {0, 0, 0, 78, 56, 45, 11, 0};
// Piece types run pawn 2, knight 3, bishop 4, rook 5, queen 6, king 7, the order appendMove relies
// on for its letters. Slots 0 to 2 and 7 are therefore fillers here.
constexpr Score KingProtector[8] = {0, 0, 0, S(-3, -5), S(-4, -3), S(-3, 0), S(-1, 1), 0};
constexpr Score MinorBehindPawn = S(16, 0);
constexpr Score KnightOutpost[2] = {S(44, 12), S(72, 24)};           // [protected]
// Each reachable value is half of the occupied outpost's value in both halves, for the knight here
// and for the bishop below. Tuning one table alone changes that ratio.
constexpr Score KnightReachableOutpost[2] = {S(22, 6), S(36, 12)};
constexpr Score BishopOutpost[2] = {S(18, 4), S(30, 10)};
constexpr Score BishopReachableOutpost[2] = {S(9, 2), S(15, 5)};
constexpr Score BishopPawns = S(3, 5);
constexpr Score LongDiagonalBishop = S(22, 0);
constexpr Score CorneredBishop[3] = {S(200, 200), S(100, 100), S(50, 50)};  // Chess960
constexpr Score RookOnPawn = S(8, 24);
constexpr Score RookOnOpenFile = S(45, 20);
constexpr Score RookOnSemiOpenFile = S(20, 7);
// Plain integers, not packed Scores. Adding them raw to a Score would not address a chosen half,
// so they have to pass through makeScore first.
constexpr int TrappedRookBase = 92, TrappedRookPerMove = 22;  // middle game only
constexpr Score WeakQueen = S(50, 10);

// Indexed by a number of squares, zero included, so the size is the piece's greatest reach plus
// one: 8 + 1 for a knight, 13 + 1 for a bishop, 14 + 1 for a rook and 27 + 1 for a queen. A larger
// index would read past the end.
constexpr Score MobilityKnight[9] = {S(-75, -76), S(-57, -54), S(-9, -28), S(-2, -10), S(6, 5),
                                     S(14, 12),   S(22, 26),   S(29, 29),  S(36, 29)};
constexpr Score MobilityBishop[14] = {S(-48, -59), S(-20, -23), S(16, -3), S(26, 13), S(38, 24),
                                      S(51, 42),   S(55, 54),   S(63, 57), S(63, 65), S(68, 73),
                                      S(81, 78),   S(81, 86),   S(91, 88), S(98, 97)};
constexpr Score MobilityRook[15] = {S(-58, -76), S(-27, -18), S(-15, 28), S(-10, 55), S(-5, 69),
                                    S(-2, 82),   S(9, 112),   S(16, 118), S(30, 132), S(29, 142),
                                    S(32, 155),  S(38, 165),  S(46, 166), S(48, 169), S(58, 171)};
constexpr Score MobilityQueen[28] = {
    S(-39, -36), S(-21, -15), S(3, 8),     S(3, 18),    S(14, 34),   S(22, 54),   S(28, 61),
    S(41, 73),   S(43, 79),   S(48, 92),   S(56, 94),   S(60, 104),  S(60, 113),  S(66, 120),
    S(67, 123),  S(70, 126),  S(71, 133),  S(73, 136),  S(79, 140),  S(88, 143),  S(88, 148),
    S(99, 166),  S(102, 170), S(102, 175), S(106, 184), S(109, 191), S(113, 206), S(116, 212)};

// ---- king safety: [file a..d][relative rank], files e..h mirror ----
constexpr int ShelterStrength[4][8] = {
    {7, 76, 84, 38, 7, 30, -19, 0},
    {-3, 93, 52, -17, 12, -22, -35, 0},
    {-6, 83, 25, -24, 15, 22, -39, 0},
    {11, 83, 19, 8, 18, -21, -30, 0},
};
// In all three storm tables the entries for relative ranks 5 to 7 are zero, so a pawn indexed
// there adds nothing. The file index must be folded to 0..3 before the lookup.
constexpr int StormNoOwnPawn[4][8] = {
    {11, 79, 132, 68, 33, 0, 0, 0},
    {4, 104, 155, 4, 21, 0, 0, 0},
    {-7, 59, 142, 45, 30, 0, 0, 0},
    {0, 62, 113, 43, 13, 0, 0, 0},
};
constexpr int StormUnblocked[4][8] = {
    {38, 78, 83, 35, 22, 0, 0, 0},
    {33, -15, 108, 12, 28, 0, 0, 0},
    {8, 25, 94, 68, 25, 0, 0, 0},
    {6, 48, 120, 68, 40, 0, 0, 0},
};
// Some entries are negative, here and in StormUnblocked, so sums over these tables must stay
// signed.
constexpr int StormBlocked[4][8] = {
    {0, 0, 37, 5, -48, 0, 0, 0},
    {0, 0, 68, -12, 13, 0, 0, 0},
    {0, 0, 111, -25, -3, 0, 0, 0},
    {0, 0, 108, 14, 21, 0, 0, 0},
};
constexpr int ShelterStart = 5;
constexpr int KingInCornerBonus = 374;
constexpr int PawnDistancePenalty = 16;  // endgame, per square
constexpr Score PawnlessFlank = S(20, 80);
constexpr Score FlankAttack = S(7, 0);
// King danger coefficients.
constexpr int KdAdjacentHit = 102, KdWeakZoneSquare = 191, KdNoQueen = 848, KdBase = 40;
constexpr int KdQueenCheck = 780, KdRookCheck = 880, KdBishopCheck = 435, KdKnightCheck = 790;
constexpr int KdPinnedOrUnsafe = 143;

// ---- passed pawns ----
constexpr Score PassedRank[8] = {S(0, 0),     S(5, 7),       S(5, 13),      S(18, 23),
                                 S(74, 58),   S(164, 166),   S(268, 243),   S(0, 0)};
// All eight files are written out, unlike the king safety tables. The two halves mirror each
// other, so a changed value must be changed in its mirror slot too, or the evaluation starts to
// prefer one wing.
constexpr Score PassedFile[8] = {S(15, 7),    S(-5, 14),     S(1, -5),      S(-22, -11),
                                 S(-22, -11), S(1, -5),      S(-5, 14),     S(15, 7)};
constexpr int PassedDanger[8] = {0, 0, 0, 3, 6, 12, 21, 0};
constexpr Score PassedPathAttacked = S(8, 1);

// ---- threats: [type of the threatened piece], by piece type ----
constexpr Score ThreatByMinor[8] = {0, 0, S(0, 31), S(39, 42), S(57, 44), S(68, 112), S(47, 120), S(0, 0)};
// Slot 2 is a pawn, whose threat counts only in the endgame half. Slot 7 is zero because an
// attacked king is a check, not a threat to win material.
constexpr Score ThreatByRook[8] = {0, 0, S(0, 24), S(38, 71), S(38, 61), S(0, 38), S(36, 38), S(0, 0)};
constexpr Score ThreatByRank = S(16, 3);
constexpr Score ThreatBySafePawn = S(175, 168);
constexpr Score Hanging = S(52, 30);
// The index is a yes or no, not a count: three targets score the same S(9, 145) as two.
constexpr Score ThreatByKing[2] = {S(3, 65), S(9, 145)};  // [more than one target]
constexpr Score WeakUnopposedPawn = S(5, 25);
constexpr Score ThreatByPawnPush = S(47, 26);
constexpr Score KnightOnQueen = S(21, 11);
constexpr Score SliderOnQueen = S(42, 21);
constexpr Score ProtectedPiece = S(3, 1);
constexpr Score Overload = S(10, 5);

// ---- space and initiative ----
constexpr int SpaceThreshold = 12222;
// These are plain integers as well and carry no separate middle game and endgame halves.
constexpr int OutflankingWeight = 8, PawnCountWeight = 12, AsymmetryWeight = 8;
constexpr int BothFlanksWeight = 16, PawnEndingWeight = 48, ComplexityBase = 136;

}  // namespace tarq
