/*
 * Answers "uci" with the list of options and carries out "setoption". The answer is fixed text,
 * while setoption looks the name up in OPTION_TABLE, whose entry says how the value is read and
 * what range it is held to. The checked value then goes to one of three places: the front end's
 * Options, the search's EngineSettings, or a hook or platform call that acts at once. Table size,
 * page kind and thread count are only recorded here, with a flag for applyReconfiguration. Parsers
 * get the end of the output so far and return the new end, so an unchanged end means nothing was
 * added.
 */
#include <cstddef>
#include <string>

#include "io/format.h"
#include "nnue/evalchoice.h"
#include "platform/platform.h"
#include "search/settings.h"
#include "search/strength.h"
#include "search/tunables.h"
#include "uci/hooks.h"
#include "uci/options.h"
#include "uci/tokenizer.h"
#include "uci/uci.h"

namespace tarq {

namespace {

// The ranges here are written a second time in OPTION_TABLE, which does the clamping, and the
// defaults of Hash, Threads and LargePages a second time in EngineOptions. This text is only sent,
// never parsed, so a change on one side does not reach the other.
const char UCI_BLOCK[] =
    "id name Tarq 2.00 x64\r\n"
    "id author Tarq\r\n"
    "option name Hash type spin default 16 min 1 max 131071\r\n"
    "option name LargePages type check default false\r\n"
    "option name Threads type spin default 1 min 1 max 256\r\n"
    "option name NodeAffinity type string default all\r\n"
    "option name Priority type combo default none var none var normal var low var idle\r\n"
    "option name LogFile type string default <empty>\r\n"
    "option name TTFile type string default <empty>\r\n"
    "option name TTSave type button\r\n"
    "option name TTLoad type button\r\n"
    "option name Clear Hash type button\r\n"
    "option name Ponder type check default false\r\n"
    "option name UCI_Chess960 type check default false\r\n"
    "option name MultiPV type spin default 1 min 1 max 224\r\n"
    "option name Contempt type spin default 12 min -100 max 100\r\n"
    "option name MoveOverhead type spin default 30 min 0 max 5000\r\n"
    "option name MinThinkTime type spin default 20 min 0 max 5000\r\n"
    "option name SlowMover type spin default 84 min 10 max 1000\r\n"
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100\r\n"
    "option name SyzygyProbeLimit type spin default 6 min 0 max 6\r\n"
    "option name Syzygy50MoveRule type check default true\r\n"
    "option name SyzygyPath type string default <empty>\r\n"
    "option name OwnBook type check default false\r\n"
    "option name BookFile type string default <empty>\r\n"
    "option name BestBookMove type check default false\r\n"
    "option name BookDepth type spin default 100 min -10 max 100\r\n"
    "option name EvalFile type string default <empty>\r\n";
// The advertised default follows the engine's.
constexpr const char* CLASSICAL_EVAL_LINE = CLASSICAL_EVAL_DEFAULT
                                                ? "option name ClassicalEval type check default true\r\n"
                                                : "option name ClassicalEval type check default false\r\n";
// Options added after ClassicalEval.
constexpr const char UCI_BLOCK_TAIL[] =
    "option name UCI_ShowWDL type check default false\r\n"
    "option name UCI_LimitStrength type check default false\r\n"
    "option name UCI_Elo type spin default 1500 min 1300 max 2850\r\n";

// A quoted path must leave room in the output buffer for the message text.
constexpr size_t MAX_QUOTED_PATH = OUTPUT_BUFFER_SIZE - 64;

// Decides how the rest of the line is read: the two integer kinds and Bool must fill it
// completely, Text takes it as it stands, Word is compared with fixed words, and Button takes no
// value. The integer kinds differ in the type the clamped number is stored as.
enum class Kind { UnsignedInt, SignedInt, Bool, Text, Word, Button };

// Selects the destination in setoptionCommand. The order carries no meaning and differs from that
// of the text sent to the GUI, since lookup goes through the keywords.
enum class Id {
  Threads, Hash, LargePages, NodeAffinity, Priority, ClearHash, Ponder, Contempt, MultiPV,
  MoveOverhead, MinThinkTime, Chess960, LogFile, SlowMover, SyzygyPath, SyzygyProbeDepth,
  Syzygy50MoveRule, SyzygyProbeLimit, TTFile, TTSave, TTLoad, BookFile, OwnBook, BestBookMove,
  BookDepth, EvalFile, ClassicalEval, ShowWDL, LimitStrength, Elo
};

// One option as setoption knows it. The keyword may contain a blank, as "clear hash" does, because
// matching runs over the line's bytes and not over words.
struct OptionEntry {
  const char* keyword;  // lowercase; matched as a prefix of the given name
  Id id;
  Kind kind;
  // Inclusive, and read only for the two integer kinds; the other entries hold 0, 0.
  int64_t min, max;
};

// Tried in this order; an earlier keyword must never be a prefix of a later
// option's name ("ponder" before nothing that starts with it, and so on).
const OptionEntry OPTION_TABLE[] = {
    {"threads", Id::Threads, Kind::UnsignedInt, 1, 256},
    {"hash", Id::Hash, Kind::UnsignedInt, 1, 131071},
    {"largepages", Id::LargePages, Kind::Bool, 0, 0},
    {"nodeaffinity", Id::NodeAffinity, Kind::Text, 0, 0},
    {"priority", Id::Priority, Kind::Word, 0, 0},
    {"clear hash", Id::ClearHash, Kind::Button, 0, 0},
    {"ponder", Id::Ponder, Kind::Bool, 0, 0},
    {"contempt", Id::Contempt, Kind::SignedInt, -100, 100},
    {"multipv", Id::MultiPV, Kind::UnsignedInt, 1, 224},
    {"moveoverhead", Id::MoveOverhead, Kind::UnsignedInt, 0, 5000},
    {"minthinktime", Id::MinThinkTime, Kind::UnsignedInt, 0, 5000},
    {"uci_chess960", Id::Chess960, Kind::Bool, 0, 0},
    {"logfile", Id::LogFile, Kind::Text, 0, 0},
    {"slowmover", Id::SlowMover, Kind::UnsignedInt, 10, 1000},
    {"syzygypath", Id::SyzygyPath, Kind::Text, 0, 0},
    {"syzygyprobedepth", Id::SyzygyProbeDepth, Kind::UnsignedInt, 1, 100},
    {"syzygy50moverule", Id::Syzygy50MoveRule, Kind::Bool, 0, 0},
    {"syzygyprobelimit", Id::SyzygyProbeLimit, Kind::UnsignedInt, 0, 6},
    {"ttfile", Id::TTFile, Kind::Text, 0, 0},
    {"ttsave", Id::TTSave, Kind::Button, 0, 0},
    {"ttload", Id::TTLoad, Kind::Button, 0, 0},
    {"bookfile", Id::BookFile, Kind::Text, 0, 0},
    {"ownbook", Id::OwnBook, Kind::Bool, 0, 0},
    {"bestbookmove", Id::BestBookMove, Kind::Bool, 0, 0},
    {"bookdepth", Id::BookDepth, Kind::SignedInt, -10, 100},
    {"evalfile", Id::EvalFile, Kind::Text, 0, 0},
    {"classicaleval", Id::ClassicalEval, Kind::Bool, 0, 0},
    {"uci_showwdl", Id::ShowWDL, Kind::Bool, 0, 0},
    {"uci_limitstrength", Id::LimitStrength, Kind::Bool, 0, 0},
    {"uci_elo", Id::Elo, Kind::SignedInt, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX},
};

// Copies the value because the line ends in a control byte and not necessarily in a zero, while
// the hooks take zero-terminated text.
std::string textToLineEnd(const char* p) {
  const char* q = p;
  while (!atLineEnd(q)) ++q;
  return std::string(p, size_t(q - p));
}

char* errorLine(const char* text, char* end) { return appendNewline(appendText(text, end)); }

// A message that ends with a path, clipped to fit the output buffer.
char* quotedPath(const char* text, const std::string& path, char* end) {
  end = appendText(text, end);
  // The longest message text used with this, the one about the logfile pipe, has 37 characters, so
  // it and the newline fit in the 64 bytes that MAX_QUOTED_PATH leaves free.
  const size_t shown = path.size() < MAX_QUOTED_PATH ? path.size() : MAX_QUOTED_PATH;
  return appendNewline(appendBytes(path.data(), shown, end));
}

// The value as written, up to 64 bytes and escaped (it may hold any byte).
char* badValue(const char* p, char* end) {
  end = appendText("error: bad value ", end);
  const char* last = p;
  while (!atLineEnd(last) && last - p < 64) ++last;
  while (last > p && last[-1] == ' ') --last;
  // echoEscaped stops at a blank, so it is given one byte at a time and blanks are copied here. A
  // value of several words is thus shown whole: "3 x" is echoed as "3 x", not as "3".
  for (const char* q = p; q < last; ++q) end = *q == ' ' ? (*end = ' ', end + 1) : echoEscaped(q, 1, end);
  return appendNewline(end);
}

// A number is the whole rest of the line: "3x" is not 3.
bool wholeInteger(const char* p, int64_t& number) {
  const char* q = p;
  // Points past an optional sign. parseInteger reads a lone "-" or an empty value as 0, so the
  // test for a first digit is what refuses them. "-5 " passes, as trailing blanks are skipped, and
  // "5 6" fails at the 6.
  const char* digits = q + (*q == '-' || *q == '+');
  number = parseInteger(q);
  skipBlanks(q);
  return q != p && digits[0] >= '0' && digits[0] <= '9' && atLineEnd(q);
}

#ifdef TARQ_TUNING
// The search's constants: one spin option each, after the others. They do
// not fit the output buffer with the rest, so the lines so far go out
// first whenever it fills (the caller's lines start at outputBuffer()).
char* tunableOptions(char* end) {
  for (const Tunable* t = tunablesBegin(); t != tunablesEnd(); ++t) {
    // Checked before each line, so a line may take up to 160 bytes, name and three numbers
    // included. The cast keeps the comparison signed.
    if (end - outputBuffer() > ptrdiff_t(OUTPUT_BUFFER_SIZE) - 160) {
      emitOutput(outputBuffer(), end);
      end = outputBuffer();
    }
    // Nested appends run from the inside out: "option name ", then the name, then the type. The
    // line with the range works the same way and writes min before max.
    end = appendText(" type spin default ", appendText(t->name, appendText("option name ", end)));
    end = appendSigned(t->defaultValue, end);
    end = appendSigned(t->max, appendText(" max ", appendSigned(t->min, appendText(" min ", end))));
    end = appendNewline(end);
  }
  return end;
}

// "setoption name NAME value N" for a tunable: out-of-range values are
// clamped, as for the other spin options.
char* setTunableOption(const Tunable& t, const char* p, char* end) {
  skipBlanks(p);
  if (!matchKeyword(p, "value")) return errorLine("error: setoption has no value", end);
  skipBlanks(p);
  int64_t number;
  // wholeInteger works on its own copy of the cursor, so badValue still starts at the first byte
  // of the value.
  if (!wholeInteger(p, number)) return badValue(p, end);
  setTunable(t, int(clampInteger(number, t.min, t.max)));
  return end;
}
#endif

}  // namespace

char* uciCommand(char* end) {
  // The length leaves out the terminating zero of the array, which must not end up in the output.
  end = appendBytes(UCI_BLOCK, sizeof UCI_BLOCK - 1, end);
  end = appendText(CLASSICAL_EVAL_LINE, end);
  end = appendBytes(UCI_BLOCK_TAIL, sizeof UCI_BLOCK_TAIL - 1, end);
#ifdef TARQ_TUNING
  end = tunableOptions(end);
#endif
  // Must come last: "uciok" tells the GUI that the list of options is complete.
  return appendText("uciok\r\n", end);
}

char* setoptionCommand(const char* p, char* end) {
  // The settings below are plain variables that a running search may read, and some options clear
  // or replace what it works with, so nothing is changed until it has ended.
  if (hookIsSearching()) return errorLine("error: setoption called while thinking", end);
  skipBlanks(p);
  if (!matchKeyword(p, "name")) return errorLine("error: setoption has no name", end);
  skipBlanks(p);

#ifdef TARQ_TUNING
  // A tunable's name must match whole: the prefix rule below would let one
  // name stand for another.
  {
    // Finds the end of the name without moving p, so that when no tunable has this name the table
    // lookup starts from the same place.
    const char* q = p;
    while (*q != ' ' && !atLineEnd(q)) ++q;
    if (const Tunable* t = findTunable(p, int(q - p))) return setTunableOption(*t, q, end);
  }
#endif

  const OptionEntry* option = nullptr;
  for (const OptionEntry& o : OPTION_TABLE) {
    // A failed match leaves p alone, so each keyword is tried at the start of the name; a hit
    // moves p behind the keyword. With "HashX value 5" the entry "hash" matches, p stands on the
    // X, and the missing "value" is reported.
    if (matchKeywordNoCase(p, o.keyword)) {
      option = &o;
      break;
    }
  }
  if (!option) return appendNewline(echoWord(p, 64, appendText("error: unknown option ", end)));

  // Handled before "value" is looked for, since a button is sent without one.
  if (option->kind == Kind::Button) {
    switch (option->id) {
      case Id::ClearHash:
        hookClearAll();
        return errorLine("info string hash cleared", end);
      case Id::TTSave: hookTTSave(); break;
      case Id::TTLoad: hookTTLoad(); break;
      default: break;
    }
    return end;
  }

  skipBlanks(p);
  if (!matchKeyword(p, "value")) return errorLine("error: setoption has no value", end);
  skipBlanks(p);

  EngineOptions& o = Options;
  SearchSettings& s = EngineSettings;
  // A number or a truth value is the whole rest of the line: "3x" is not 3,
  // "maybe" not false. Such a value changes nothing.
  int64_t number = 0;
  bool truth = false;
  if (option->kind == Kind::UnsignedInt || option->kind == Kind::SignedInt) {
    if (!wholeInteger(p, number)) return badValue(p, end);
  } else if (option->kind == Kind::Bool) {
    // Matched on a copy, so that an error can quote the value from its start. "TRUE" is accepted,
    // while "truest" matches the prefix and then fails the line-end test.
    const char* q = p;
    if (matchKeywordNoCase(q, "true")) truth = true;
    else if (!matchKeywordNoCase(q, "false")) return badValue(p, end);
    skipBlanks(q);
    if (!atLineEnd(q)) return badValue(p, end);
  }
  switch (option->kind) {
    case Kind::UnsignedInt: {
      // The ranges are those the "uci" answer advertises: below goes to the
      // minimum, above to the maximum.
      const uint32_t v = uint32_t(clampInteger(number, option->min, option->max));
      switch (option->id) {
        // Only noted here, so several such changes in a row are applied together, once, by
        // applyReconfiguration. Hash 0 arrives as 1 and Hash 200000 as 131071; a negative number
        // is clamped before the cast and cannot wrap.
        case Id::Threads: o.threads = v; o.reconfigurePending = true; break;
        case Id::Hash: o.hash = v; o.reconfigurePending = true; break;
        case Id::MultiPV: s.multiPV = v; break;
        case Id::MoveOverhead: s.moveOverhead = v; break;
        case Id::MinThinkTime: s.minThinkTime = v; break;
        case Id::SlowMover: s.slowMover = v; break;
        case Id::SyzygyProbeDepth: s.syzygyProbeDepth = v; break;
        case Id::SyzygyProbeLimit: s.syzygyProbeLimit = v; break;
        default: break;
      }
      return end;
    }
    case Kind::SignedInt: {
      // Kept signed because Contempt and BookDepth may be negative: Contempt -150 becomes -100.
      const int32_t v = int32_t(clampInteger(number, option->min, option->max));
      if (option->id == Id::Contempt) s.contempt = v;
      if (option->id == Id::BookDepth) s.bookDepth = v;
      if (option->id == Id::Elo) s.elo = v;
      return end;
    }
    case Kind::Bool: {
      const bool v = truth;
      switch (option->id) {
        case Id::LargePages: o.largePages = v; o.reconfigurePending = true; break;
        case Id::Ponder: s.ponder = v; break;
        case Id::Chess960: o.chess960 = v; break;
        case Id::Syzygy50MoveRule: s.syzygy50MoveRule = v; break;
        case Id::OwnBook: s.ownBook = v; break;
        case Id::BestBookMove: s.bestBookMove = v; break;
        case Id::ClassicalEval:
          // Must be stored before the call, which reads it back from Options through
          // classicalEvalInUse.
          o.classicalEval = v;
          applyEvalChoice(s.limitStrength);
          break;
        case Id::ShowWDL: s.showWDL = v; break;
        case Id::LimitStrength:
          s.limitStrength = v;
          applyEvalChoice(s.limitStrength);
          break;
        default: break;
      }
      return end;
    }
    case Kind::Word: {  // Priority
      // Leaves the process's present class and the recorded one as they are; it does not undo an
      // earlier choice.
      if (matchKeywordNoCase(p, "none")) return end;
      uint32_t priority;
      if (matchKeywordNoCase(p, "normal")) priority = PRIORITY_NORMAL;
      else if (matchKeywordNoCase(p, "low")) priority = PRIORITY_BELOW_NORMAL;
      else if (matchKeywordNoCase(p, "idle")) priority = PRIORITY_IDLE;
      else return appendNewline(echoWord(p, 64, appendText("error: unknown priority ", end)));
      setPriorityClass(priority);
      Options.priorityClass = priority;  // perft returns to it
      return end;
    }
    case Kind::Text: {
      const char* q = p;
      // Tested on a copy, so text still receives the whole value. Where the flag is used,
      // "<empty>" reaches the callee as a null pointer instead of as a path.
      bool empty = matchKeyword(q, "<empty>");
      std::string text = textToLineEnd(p);
      // Paths lose trailing blanks (a GUI's field padding, a pasted line);
      // blanks inside a path stay.
      if (option->id != Id::NodeAffinity)
        while (!text.empty() && text.back() == ' ') text.pop_back();
      switch (option->id) {
        case Id::NodeAffinity: hookNodeAffinity(text.c_str()); break;
        case Id::LogFile:
          switch (setLogFile(empty ? nullptr : text.c_str())) {
            case LogOpen::NoReader: return quotedPath("error: no one reads the logfile pipe ", text, end);
            case LogOpen::Failed: return quotedPath("error: could not open logfile ", text, end);
            default: break;
          }
          break;
        case Id::SyzygyPath: hookSyzygyPath(empty ? nullptr : text.c_str()); break;
        case Id::BookFile: hookBookFile(empty ? nullptr : text.c_str()); break;
        case Id::EvalFile: hookEvalFile(empty ? nullptr : text.c_str()); break;
        case Id::TTFile: {
          hookTTFile(text.c_str());
          return quotedPath("info string path set to ", text, end);
        }
        default: break;
      }
      return end;
    }
    // Buttons have already returned above; the case only completes the switch.
    case Kind::Button: break;
  }
  return end;
}

void applyEvalChoice(bool limitStrength) {
  const bool classical = classicalEvalInUse(limitStrength);
  // Compared before the assignment, while UseClassicalEval still names the evaluation that filled
  // the table. Turning UCI_LimitStrength on with ClassicalEval already true changes nothing in
  // use, so the table is kept.
  if (classical != UseClassicalEval) hookClearAll();
  UseClassicalEval = classical;
}

}  // namespace tarq
