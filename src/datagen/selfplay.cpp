#include "datagen/selfplay.h"

#include "datagen/encode.h"
#include "datagen/opening.h"
#include "search/session.h"
#include "tablebase/tablebase.h"

namespace tarq {

namespace {

uint8_t verdictFromWdl(int wdl, int sideToMove) {
  // A win or loss that the 50-move rule spoils is a draw in a real game.
  if (wdl > -2 && wdl < 2) return RESULT_DRAW;
  const bool whiteWins = (wdl > 0) == (sideToMove == WHITE);
  return whiteWins ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
}

bool tablebaseVerdict(Board& b, GameVerdict& verdict) {
  if (TbMaxPieces == 0 || popcount(b.occupied()) > TbMaxPieces || b.st->castlingRights) return false;
  reserveStates(b, TB_STATE_ROOM);
  int success = 0;
  const int wdl = probeWdl(b, success);
  if (!success) return false;
  verdict = {GameEnd::TABLEBASE, verdictFromWdl(wdl, b.sideToMove)};
  return true;
}

}  // namespace

bool isNoisyMove(const Board& b, Move m) {
  const int type = moveType(m);
  if (type == MT_CASTLING) return false;  // its target square holds our own rook
  if (type != MT_NORMAL) return true;     // promotions and en passant
  return b.board[moveTo(m)] != NO_PIECE;
}

GameSummary playGame(Board& b, SearchSession& session, const SelfPlaySettings& settings,
                     std::vector<PackedRecord>& out, std::vector<uint8_t>* game) {
  GameSummary summary;
  const size_t first = out.size();
  const size_t gameFirst = game ? game->size() : 0;
  GameHeader header;
  if (game) {
    header.start = gameBoard(b);
    game->resize(gameFirst + GAME_HEADER_SIZE);
  }
  Adjudicator adjudicator(settings.adjudication);
  SearchLimits limits{};
  limits.nodes = settings.nodes;
  session.newGame();

  for (;;) {
    summary.verdict = ruleVerdict(b);
    if (summary.verdict.end != GameEnd::NONE) break;
    if (settings.tablebases && tablebaseVerdict(b, summary.verdict)) break;

    const SessionResult r = session.search(b, limits);
    summary.nodes += r.nodes;
    summary.plies++;
    // The first: cannot happen after ruleVerdict; the second: no game under
    // the fifty-move rule gets near it. Either way the game ends cleanly.
    if (r.bestMove == MOVE_NONE || uint32_t(summary.plies) > GAME_MAX_PLIES) {
      summary.verdict = {GameEnd::ADJUDICATED_DRAW, RESULT_DRAW};
      break;
    }
    int16_t plyScore = GAME_SCORE_NONE;
    // A search cut off before its first move has no score to learn from or
    // to adjudicate on; its move is still played.
    if (r.score != VALUE_NONE) {
      if (summary.plies == 1 && settings.openingBound > 0 &&
          (r.score > settings.openingBound || r.score < -settings.openingBound)) {
        summary.openingRejected = true;
        if (game) game->resize(gameFirst);
        return summary;
      }
      const Value whiteScore = b.sideToMove == WHITE ? r.score : -r.score;
      const bool mateScore = r.score >= VALUE_MATE_IN_MAX_PLY || r.score <= -VALUE_MATE_IN_MAX_PLY;
      if (!b.inCheck() && !mateScore && !isNoisyMove(b, r.bestMove)) {
        out.push_back(packRecord(trainingPosition(b, whiteScore)));
        plyScore = gameScore(whiteScore);
      }
      summary.verdict = adjudicator.update(whiteScore, b.gamePly);
    }
    // Written even when the game is adjudicated here: its position's record
    // is in, and the ply entry is what carries it.
    if (game) {
      uint8_t entry[GAME_PLY_SIZE];
      packGamePly(gameMove(r.bestMove), plyScore, entry);
      game->insert(game->end(), entry, entry + GAME_PLY_SIZE);
    }
    if (summary.verdict.end != GameEnd::NONE) break;
    playMove(b, r.bestMove);
  }

  for (size_t i = first; i < out.size(); i++) setRecordResult(out[i], summary.verdict.result);
  if (game) {
    header.plies = uint16_t((game->size() - gameFirst - GAME_HEADER_SIZE) / GAME_PLY_SIZE);
    header.result = summary.verdict.result;
    packGameHeader(header, game->data() + gameFirst);
  }
  return summary;
}

}  // namespace tarq
