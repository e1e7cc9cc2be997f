// Square bonuses of the piece-square table (see psqt.h).
//
// How the entries were chosen:
// - Pawns: central pawns are worth more in the middle game the further they
//   have come (space, control of e4/d5), up to the fourth rank; wing pawns
//   lose a little by advancing because they loosen the king's cover. In the
//   endgame advanced pawns gain steadily (they are closer to queening; the
//   passed-pawn terms add the rest). Ranks 1 and 8 never hold a pawn and stay
//   zero.
// - Knights: a knight's reach shrinks sharply near the edge and in the
//   corners, so both parts grow with closeness to the centre; an outpost on
//   the fifth or sixth rank is best, and the back ranks are worst.
// - Bishops: centralisation counts a little in both phases, and the long
//   diagonals a1-h8 / a8-h1 earn a middle-game extra for their reach.
// - Rooks: the rank matters little before the seventh (pressure on pawns and
//   a confined king); central files are slightly better for contesting open
//   files. Endgame parts are zero: an endgame rook is judged by its mobility
//   and activity terms, not by its square.
// - Queens: nearly neutral in the middle game (an early central queen is a
//   target), but in the endgame a central queen covers the board.
// - King: in the middle game the king belongs behind its pawns on the back
//   rank, castled towards a wing, and every step up the board costs; in the
//   endgame it must come to the centre, so the endgame part peaks on d4/d5.
#include "board/psqt.h"

namespace tarq {

namespace {
constexpr Score S(int mg, int eg) { return makeScore(mg, eg); }
}  // namespace

const Score PsqBonus[6][8][4] = {
    {
        // Pawn
        {S(0, 0), S(0, 0), S(0, 0), S(0, 0)},  // rank 1
        {S(-6, -2), S(0, -3), S(8, -5), S(14, -6)},  // rank 2
        {S(-14, -1), S(-4, -2), S(11, -4), S(22, -5)},  // rank 3
        {S(-17, 3), S(-9, 3), S(20, -8), S(35, -3)},  // rank 4
        {S(-18, 8), S(-4, 7), S(13, 5), S(26, 4)},  // rank 5
        {S(-11, 16), S(-3, 15), S(8, 13), S(17, 12)},  // rank 6
        {S(-5, 26), S(-1, 25), S(4, 23), S(7, 22)},  // rank 7
        {S(0, 0), S(0, 0), S(0, 0), S(0, 0)},  // rank 8
    },
    {
        // Knight
        {S(-161, -105), S(-96, -82), S(-80, -46), S(-73, -14)},  // rank 1
        {S(-85, -78), S(-63, -58), S(-41, -38), S(-19, -18)},  // rank 2
        {S(-65, -56), S(-43, -36), S(-21, -16), S(1, 4)},  // rank 3
        {S(-35, -34), S(-10, -14), S(15, 6), S(40, 26)},  // rank 4
        {S(-26, -46), S(16, -25), S(38, 3), S(50, 40)},  // rank 5
        {S(-30, -56), S(-2, -36), S(26, -16), S(54, 4)},  // rank 6
        {S(-70, -78), S(-45, -58), S(-20, -38), S(5, -18)},  // rank 7
        {S(-175, -108), S(-143, -88), S(-111, -68), S(-79, -48)},  // rank 8
    },
    {
        // Bishop
        {S(-20, -50), S(-22, -40), S(-14, -30), S(-6, -20)},  // rank 1
        {S(-22, -38), S(-4, -28), S(-6, -18), S(2, -8)},  // rank 2
        {S(-14, -26), S(-6, -16), S(12, -6), S(10, 4)},  // rank 3
        {S(-6, -14), S(2, -4), S(10, 6), S(28, 16)},  // rank 4
        {S(-6, -14), S(2, -4), S(10, 6), S(28, 16)},  // rank 5
        {S(-14, -26), S(-6, -16), S(12, -6), S(10, 4)},  // rank 6
        {S(-22, -38), S(-4, -28), S(-6, -18), S(2, -8)},  // rank 7
        {S(-30, -50), S(-32, -40), S(-24, -30), S(-16, -20)},  // rank 8
    },
    {
        // Rook
        {S(-22, 0), S(-16, 0), S(-10, 0), S(2, 0)},  // rank 1
        {S(-20, 0), S(-14, 0), S(-8, 0), S(-2, 0)},  // rank 2
        {S(-18, 0), S(-12, 0), S(-6, 0), S(0, 0)},  // rank 3
        {S(-16, 0), S(-10, 0), S(-4, 0), S(2, 0)},  // rank 4
        {S(-16, 0), S(-10, 0), S(-4, 0), S(2, 0)},  // rank 5
        {S(-14, 0), S(-8, 0), S(-2, 0), S(4, 0)},  // rank 6
        {S(-12, 0), S(4, 0), S(8, 0), S(12, 0)},  // rank 7
        {S(-6, 0), S(0, 0), S(6, 0), S(12, 0)},  // rank 8
    },
    {
        // Queen
        {S(0, -71), S(-4, -56), S(-3, -42), S(-1, -29)},  // rank 1
        {S(-2, -54), S(0, -40), S(2, -26), S(4, -12)},  // rank 2
        {S(-2, -38), S(0, -24), S(2, -10), S(4, 4)},  // rank 3
        {S(-2, -22), S(0, -8), S(2, 6), S(4, 20)},  // rank 4
        {S(-2, -22), S(0, -8), S(2, 6), S(4, 20)},  // rank 5
        {S(-2, -38), S(0, -24), S(2, -10), S(4, 4)},  // rank 6
        {S(-2, -54), S(0, -40), S(2, -26), S(4, -12)},  // rank 7
        {S(-10, -70), S(-8, -56), S(-6, -42), S(-4, -28)},  // rank 8
    },
    {
        // King
        {S(267, 0), S(320, 48), S(270, 75), S(195, 84)},  // rank 1
        {S(243, 40), S(292, 85), S(243, 115), S(172, 125)},  // rank 2
        {S(206, 65), S(250, 110), S(203, 140), S(136, 150)},  // rank 3
        {S(165, 90), S(204, 135), S(158, 165), S(98, 175)},  // rank 4
        {S(134, 90), S(169, 135), S(125, 165), S(68, 175)},  // rank 5
        {S(108, 65), S(139, 110), S(96, 140), S(43, 150)},  // rank 6
        {S(83, 40), S(111, 85), S(69, 115), S(20, 125)},  // rank 7
        {S(63, 9), S(88, 55), S(47, 80), S(0, 90)},  // rank 8
    },
};

}  // namespace tarq
