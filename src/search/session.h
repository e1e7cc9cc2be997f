// An independent search: one single-threaded worker with its own
// transposition table, histories, stop flag and limits, outside the UCI
// thread pool. Many sessions can search at once, one per thread (self-play
// data generation runs a game per thread this way); they share nothing but
// the read-only start-up tables.
//
// A session prints nothing and reads no UCI option: contempt 0, one line, no
// book, no tablebases unless useTablebases enables them. The start-up tables
// must be built first (initTables in app/engine.h, or the same steps).
//
// Deterministic: the same session state, game and limits give the same
// result in any thread, however many sessions run at once. The session's
// state is its table and histories: newGame resets both; every search adds
// to them.
//
// Thread safety: one session is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "search/context.h"
#include "search/limits.h"
#include "search/worker.h"
#include "tt/tt.h"

namespace tarq {

struct SessionResult {
  Move bestMove;   // MOVE_NONE when the position has no legal move
  Value score;     // of bestMove, side to move's view, engine Value units (mate
                   // scores as the search gives them); with no legal move
                   // -VALUE_MATE (checkmated) or VALUE_DRAW (stalemate)
  int depth;       // completed depth: at least 1 with a legal move (depth 1 is
                   // always completed, whatever the node limit), else 0
  uint64_t nodes;
};

class SearchSession {
 public:
  explicit SearchSession(size_t ttMegabytes);
  ~SearchSession();
  SearchSession(const SearchSession&) = delete;
  SearchSession& operator=(const SearchSession&) = delete;

  // Clears the table and the histories, as "ucinewgame" does for the pool.
  void newGame();

  // Probes the tablebases loaded in the process (SyzygyPath) inside the
  // tree: positions with at most probeLimit pieces, from probeDepth plies of
  // remaining depth on (from any depth when probeLimit is above the largest
  // table). probeLimit 0 switches it off again. The root is not ranked by
  // the tables.
  void useTablebases(int probeLimit, int probeDepth, bool rule50);

  // Searches `game` (its move history counts for repetitions, as in a real
  // game) until limits.depth is completed or limits.nodes nodes are searched,
  // whichever comes first, but always to the end of depth 1; the other
  // limits are ignored. With neither, it searches to depth 1.
  SessionResult search(const Board& game, const SearchLimits& limits);

 private:
  SearchContext ctx_;
  TransTable table_;
  Worker worker_;
  Worker* workers_[1] = {&worker_};
};

}  // namespace tarq
