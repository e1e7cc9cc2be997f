/*
 * Turns the words of one command into settings and plays self-play games on several threads until
 * the asked number of positions is in the output file. runDatagen loads the book, opens one
 * writer, gives each thread a quota and then waits, passing on stop requests and printing
 * progress. Each playThread draws an opening, plays a game, and appends it to the shared writer.
 * The threads meet only in Run, through its atomics and the writers' locks. The writer must be
 * open before the threads start, and they must be joined before it is closed.
 */
#include "datagen/datagen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "board/board.h"
#include "datagen/gamefile.h"
#include "datagen/gamerecord.h"
#include "datagen/recordfile.h"
#include "datagen/opening.h"
#include "datagen/progress.h"
#include "datagen/selfplay.h"
#include "io/format.h"
#include "platform/platform.h"
#include "search/session.h"
#include "tablebase/tablebase.h"

namespace tarq {

namespace {

constexpr const char* START_POSITION = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr uint64_t PROGRESS_INTERVAL_MS = 5000;
// A thread whose openings keep failing gives up: a book of decided positions
// (games that end before a position worth recording, or that the tables
// settle at once), an opening bound nothing meets.
constexpr int OPENING_FAILURE_LIMIT = 1000;

void printLine(const std::string& text) {
  const std::string line = text + "\r\n";
  emitOutput(line.data(), line.data() + line.size());
}

void note(const std::string& text) { printLine("info string " + text); }

// The cast matters where char is signed: the bytes of a UTF-8 path from 0x80 up would be negative
// and end the line early. A tab counts as a line end too.
bool lineEnd(const char* p) { return static_cast<unsigned char>(*p) < 0x20; }

// Leaves the cursor on the blank or line end after the word. At the line end it returns an empty
// word without moving, which is how parseDatagenParameters sees both the end of the words and a
// missing value.
std::string nextWord(const char*& p) {
  while (*p == ' ') p++;
  const char* start = p;
  while (!lineEnd(p) && *p != ' ') p++;
  return std::string(start, p);
}

// A whole number from 0 to 2^64 - 1.
bool parseNumber(const std::string& word, uint64_t& value) {
  if (word.empty()) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, so value cannot wrap. With value 1844674407370955161, digit 5
    // passes (the limit is exactly that value) and gives 2^64 - 1; digit 6 lowers the limit by one
    // and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The first four fields of each line (an EPD's position), with the clocks
// when the line has them; lines that do not set up are left out.
bool loadBook(const std::string& path, std::vector<std::string>& fens, std::string& error) {
  const FileHandle h = openForRead(path.c_str());
  if (h == INVALID_FILE) {
    error = "cannot open book " + path;
    return false;
  }
  std::string text(size_t(fileSize(h)), '\0');
  const bool ok = readFile(h, text.data(), text.size());
  closeFile(h);
  if (!ok) {
    error = "cannot read book " + path;
    return false;
  }
  Board scratch;
  size_t refused = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // For a last line without a newline this is one past the size, which ends the loop.
    at = end + 1;
    std::vector<std::string> fields;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
      if (j > i) fields.push_back(line.substr(i, j - i));
      i = j;
    }
    if (fields.empty() || fields[0][0] == '#') continue;
    if (fields.size() < 4) {
      refused++;
      continue;
    }
    std::string fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3];
    uint64_t clock, move;
    // Both clocks must be numbers. An EPD line that goes on with "bm e4" has six fields too, but
    // gets "0 1" instead of its operation.
    if (fields.size() >= 6 && parseNumber(fields[4], clock) && parseNumber(fields[5], move))
      fen += " " + fields[4] + " " + fields[5];
    else
      fen += " 0 1";
    // The verdict reads the board that setPosition has just filled, so it may run only after that
    // succeeds. Positions where the game is already over are refused here, since no game could
    // start from them.
    if (setPosition(scratch, fen.c_str(), false) && ruleVerdict(scratch).end == GameEnd::NONE)
      fens.push_back(fen);
    else
      refused++;
  }
  if (refused) note("datagen: " + std::to_string(refused) + " lines of " + path + " are not playable positions, left out");
  if (fens.empty()) {
    error = "no playable position in book " + path;
    return false;
  }
  return true;
}

// What runDatagen and its threads share. params and book point at locals of runDatagen, which stay
// alive because it joins the threads before returning; they and the settings are not changed while
// threads run. Only the writer that gameFile selects is opened.
struct Run {
  const DatagenParameters* params;
  const std::vector<std::string>* book;
  SelfPlaySettings settings;
  bool gameFile = false;  // the file is a game file
  RecordWriter writer;
  GameWriter gameWriter;
  std::atomic<uint64_t> positions{0};
  std::atomic<uint64_t> games{0};
  std::atomic<uint64_t> nodes{0};
  std::atomic<uint32_t> running{0};
  std::atomic<bool> stop{false};
};

// Cuts a game (header and plies) after its n-th scored ply, so that it
// gives n positions: a thread's last game fills its quota exactly, as its
// records do. The result stays the whole game's.
void cutGame(std::vector<uint8_t>& game, size_t n) {
  // Counts the entries kept, unscored ones included. With n = 2 and entries scored, unscored,
  // scored, scored, the loop stops at plies = 3 and the game shrinks to 32 + 3 * 4 = 44 bytes.
  size_t plies = 0;
  for (size_t at = GAME_HEADER_SIZE; at < game.size() && n > 0; at += GAME_PLY_SIZE, plies++)
    if (int16_t(uint16_t(game[at + 2] | game[at + 3] << 8)) != GAME_SCORE_NONE) n--;
  game.resize(GAME_HEADER_SIZE + plies * GAME_PLY_SIZE);
  // The header's ply count must match the entries left, low byte first: a reader finds the next
  // game from it.
  game[24] = uint8_t(plies);
  game[25] = uint8_t(plies >> 8);
}

// Plays games until the quota is filled, a write fails, a stop is asked for or openings keep
// failing. The stop flag is looked at only between games, so a game in play is finished and
// written.
void playThread(Run& run, uint32_t t, uint64_t quota) {
  const DatagenParameters& p = *run.params;
  Rng rng(threadSeed(p.seed, t));
  SearchSession session(p.hash);
  Board board;
  std::vector<PackedRecord> records;
  records.reserve(512);
  std::vector<uint8_t> game;
  game.reserve(4096);
  uint64_t done = 0;
  int failures = 0;
  auto failed = [&] { return run.gameFile ? run.gameWriter.failed() : run.writer.failed(); };
  while (done < quota && !failed() && !run.stop) {
    const char* fen = run.book->empty() ? START_POSITION : (*run.book)[rng.below(uint32_t(run.book->size()))].c_str();
    if (!setUpOpening(board, fen, run.settings.randomPlies, rng)) {
      if (++failures == OPENING_FAILURE_LIMIT) break;
      continue;
    }
    records.clear();
    game.clear();
    const GameSummary g = playGame(board, session, run.settings, records, run.gameFile ? &game : nullptr);
    // Both cases count towards the failure limit, but their nodes are still added to the total. A
    // game that was played out without giving a record counts as a game, though nothing of it is
    // written.
    if (g.openingRejected || records.empty()) {
      run.nodes += g.nodes;
      if (!g.openingRejected) run.games++;
      if (++failures == OPENING_FAILURE_LIMIT) break;
      continue;
    }
    // Only failures in a row count, so one recorded game clears the tally.
    failures = 0;
    // With a quota of 100, 70 done and 45 new records, n is 30: the first 30 are kept and the loop
    // ends.
    const size_t n = size_t(std::min<uint64_t>(records.size(), quota - done));
    if (run.gameFile) {
      if (n < records.size()) cutGame(game, n);
      if (!run.gameWriter.append(game.data(), game.size())) break;
    } else if (!run.writer.append(records.data(), n)) {
      break;
    }
    // Counted only after the append succeeded, so the totals hold no position that the writer
    // refused.
    done += n;
    run.positions += n;
    run.games++;
    run.nodes += g.nodes;
  }
  // Every way out of the loop comes through here. runDatagen waits for this count to reach 0, so a
  // new early return that skipped it would leave the command waiting forever.
  run.running--;
}

}  // namespace

// Starts from the defaults, so nothing carries over from an earlier use of d. A key given twice
// keeps its last value; on failure d may be partly filled.
bool parseDatagenParameters(const char* p, DatagenParameters& d, std::string& error) {
  d = DatagenParameters{};
  for (;;) {
    const std::string key = nextWord(p);
    if (key.empty()) break;
    const bool textValue = key == "out" || key == "book" || key == "format";
    const bool numberValue = key == "positions" || key == "threads" || key == "nodes" || key == "seed" ||
                             key == "randomplies" || key == "hash" || key == "openingbound";
    if (!textValue && !numberValue) {
      error = "datagen: unknown parameter " + key.substr(0, 64);
      return false;
    }
    const std::string value = nextWord(p);
    if (value.empty()) {
      error = "datagen: " + key + " needs a value";
      return false;
    }
    if (key == "out") {
      d.out = value;
      continue;
    }
    if (key == "book") {
      d.book = value;
      continue;
    }
    if (key == "format") {
      if (value != "games" && value != "records") {
        error = "datagen: format is games or records, not " + value.substr(0, 64);
        return false;
      }
      d.format = value;
      continue;
    }
    uint64_t v;
    if (!parseNumber(value, v)) {
      error = "datagen: " + key + " needs a number, not " + value.substr(0, 64);
      return false;
    }
    // A count of nothing is a mistake, not a request for the least.
    const bool count = key == "positions" || key == "threads" || key == "nodes" || key == "hash";
    // seed, randomplies and openingbound may be 0. threads may not, although 0 in the struct means
    // an automatic choice: that is had by leaving the word out.
    if (count && v == 0) {
      error = "datagen: " + key + " must be at least 1";
      return false;
    }
    // Clamps in 64 bits, before the narrowing casts: 4294967297 threads would otherwise be cut to
    // 1 instead of lowered to MAX_THREADS.
    auto limited = [&](uint64_t low, uint64_t high) { return std::clamp(v, low, high); };
    if (key == "positions") d.positions = limited(1, uint64_t(1) << 48);
    else if (key == "threads") d.threads = uint32_t(limited(1, MAX_THREADS));
    else if (key == "nodes") d.nodes = limited(1, 1000000000);
    else if (key == "seed") d.seed = v;
    else if (key == "randomplies") d.randomPlies = int32_t(limited(0, 200));
    else if (key == "openingbound") d.openingBound = int32_t(limited(0, VALUE_MATE));
    else d.hash = uint32_t(limited(1, 4096));
  }
  if (d.out.empty()) {
    error = "datagen needs out <path>";
    return false;
  }
  return true;
}

void datagenCommand(const char* cursor, StopRequest stopRequested) {
  DatagenParameters p;
  std::string error;
  if (!parseDatagenParameters(cursor, p, error)) {
    printLine("error: " + error);
    return;
  }
  runDatagen(p, stopRequested);
}

void runDatagen(const DatagenParameters& params, StopRequest stopRequested) {
  // A copy, because the automatic thread count and random plies are filled in below; the threads
  // read this one through Run.
  DatagenParameters p = params;
  if (p.threads == 0) {
    // hardware_concurrency may not know (0); one thread is left for the rest of the machine.
    const uint32_t processors = std::thread::hardware_concurrency();
    // 8 processors give 7 threads; 1 or 0 give 1, the test also keeping 0 - 1 from wrapping.
    p.threads = processors > 1 ? std::min<uint32_t>(processors - 1, MAX_THREADS) : 1;
  }
  std::vector<std::string> book;
  std::string error;
  if (!p.book.empty() && !loadBook(p.book, book, error)) {
    printLine("error: " + error);
    return;
  }
  // Has to follow loadBook, as the default depends on whether there is a book. An explicit 0 is
  // kept.
  if (p.randomPlies < 0) p.randomPlies = book.empty() ? 8 : 0;

  auto run = std::make_unique<Run>();
  run->params = &p;
  run->book = &book;
  run->settings.nodes = p.nodes;
  run->settings.randomPlies = p.randomPlies;
  run->settings.tablebases = TbMaxPieces > 0;
  run->settings.openingBound = p.openingBound;
  // An existing game file is appended to as one; otherwise the format asked
  // for, records by default.
  run->gameFile = p.format.empty() ? isGameFile(p.out.c_str()) : p.format == "games";
  if (run->gameFile ? !run->gameWriter.open(p.out.c_str(), note) : !run->writer.open(p.out.c_str(), note)) {
    printLine("error: " + (run->gameFile ? run->gameWriter.error() : run->writer.error()));
    return;
  }
  note("datagen out " + p.out + " positions " + std::to_string(p.positions) + " threads " +
       std::to_string(p.threads) + " nodes " + std::to_string(p.nodes) + " seed " + std::to_string(p.seed) +
       " randomplies " + std::to_string(p.randomPlies) + " hash " + std::to_string(p.hash) +
       (book.empty() ? std::string() : " book " + p.book + " (" + std::to_string(book.size()) + " positions)") +
       (p.openingBound ? " openingbound " + std::to_string(p.openingBound) : std::string()) +
       (run->gameFile ? " format games" : std::string()) +
       (run->settings.tablebases ? " tablebases " + std::to_string(TbMaxPieces) + "-piece" : std::string()));
  if (run->gameFile && run->gameWriter.existingGames())
    note("datagen appending to " + p.out + ", which holds " + std::to_string(run->gameWriter.existingGames()) +
         " games");
  if (!run->gameFile && run->writer.existingRecords())
    note("datagen appending to " + p.out + ", which holds " + std::to_string(run->writer.existingRecords()) +
         " records");

  const uint64_t start = millisecondsNow();
  std::vector<std::thread> threads;
  // Set before the first thread starts: a quick thread could otherwise decrement it too early, or
  // the loop below see 0 and end at once.
  run->running = p.threads;
  for (uint32_t t = 0; t < p.threads; t++) {
    // 10 positions on 4 threads give quotas 3, 3, 2 and 2. With more threads than positions some
    // get 0 and play nothing.
    const uint64_t quota = p.positions / p.threads + (t < p.positions % p.threads ? 1 : 0);
    threads.emplace_back(playThread, std::ref(*run), t, quota);
  }
  uint64_t lastReport = start;
  while (run->running.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stopRequested && !run->stop && stopRequested()) run->stop = true;
    const uint64_t now = millisecondsNow();
    if (now - lastReport >= PROGRESS_INTERVAL_MS) {
      lastReport = now;
      note(datagenProgress(run->positions.load(), p.positions, run->games.load(), now - start));
    }
  }
  // A count of 0 only says the threads are about to return. They must be joined before the writers
  // close, and destroying an unjoined std::thread would terminate the program.
  for (std::thread& t : threads) t.join();
  run->writer.close();
  run->gameWriter.close();

  const uint64_t elapsed = millisecondsNow() - start;
  // The write error is tested first because it leaves the total short as well. A short total with
  // neither an error nor a stop means that threads gave up on their openings.
  if (run->gameFile ? run->gameWriter.failed() : run->writer.failed())
    printLine("error: " + (run->gameFile ? run->gameWriter.error() : run->writer.error()));
  else if (run->positions.load() < p.positions && !run->stop)
    printLine("error: datagen stopped: " + std::to_string(OPENING_FAILURE_LIMIT) +
              " openings in a row gave no position to record (decided positions in the book? an openingbound "
              "nothing meets?)");
  note(datagenCounts(run->positions.load(), run->games.load(), elapsed) + " nodes " +
       std::to_string(run->nodes.load()) + (run->stop ? " stopped" : " done"));
}

}  // namespace tarq
