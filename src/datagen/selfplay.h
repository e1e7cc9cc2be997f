// One self-play game: a fixed-node search for every move from the opening
// on, with the positions worth training on turned into records.
//
// A position is recorded unless the side to move is in check, the search's
// best move is a capture, en passant or a promotion (the score then mostly
// says what the exchange wins, not what the position is worth), or the score
// is a mate score. Records carry the score from white's view and, once the
// game is over, its result.
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.h"
#include "datagen/gameend.h"
#include "datagen/record.h"

namespace tarq {

class SearchSession;

struct SelfPlaySettings {
  uint64_t nodes = 5000;
  int randomPlies = 8;
  AdjudicationRules adjudication;
  bool tablebases = false;  // adjudicate by WDL probes where the registered tables reach
  Value openingBound = 0;   // > 0: a game whose first search scores beyond +-this is given up
};

struct GameSummary {
  GameVerdict verdict;
  int plies = 0;          // searched plies (the opening's random plies not counted)
  uint64_t nodes = 0;
  bool openingRejected = false;  // given up at once by openingBound, nothing recorded
};

// A capture (en passant included) or a promotion; castling is neither.
bool isNoisyMove(const Board& b, Move m);

// Plays the game from the board's position to its end and appends its
// records to `out` and, when `game` is given, the whole game in the game
// file's form (datagen/gamerecord.h: header and plies; it reads back as the
// same records). A game given up by openingBound appends nothing. The
// session starts a new game first.
GameSummary playGame(Board& b, SearchSession& session, const SelfPlaySettings& settings,
                     std::vector<PackedRecord>& out, std::vector<uint8_t>* game = nullptr);

}  // namespace tarq
