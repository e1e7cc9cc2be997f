// How the engine's searches are configured: the option values that the
// search, the pool and the root tablebase step read. Every search reads its
// own copy in its context (search/context.h); EngineSettings is the record
// that setoption writes and the pool copies into its context at every "go".
//
// Thread safety: EngineSettings is written by the command-loop thread only
// while no search runs.
#pragma once

#include <cstdint>

namespace tarq {

struct SearchSettings {
  uint32_t multiPV = 1;
  int32_t contempt = 12;  // centipawns
  // time management
  uint32_t minThinkTime = 20;
  uint32_t slowMover = 84;
  uint32_t moveOverhead = 30;
  bool ponder = false;  // the GUI may let us think on its time
  // tablebases
  bool syzygy50MoveRule = true;
  uint32_t syzygyProbeDepth = 1;
  uint32_t syzygyProbeLimit = 6;
  // opening book
  bool ownBook = false;
  bool bestBookMove = false;
  int32_t bookDepth = 100;
  // output
  bool showWDL = false;  // info lines carry "wdl W D L" after the score
  // playing strength for people (search/strength.h)
  bool limitStrength = false;
  int32_t elo = 1500;  // STRENGTH_ELO_DEFAULT
};

inline SearchSettings EngineSettings;

}  // namespace tarq
