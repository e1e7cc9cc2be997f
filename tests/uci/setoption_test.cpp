/*
 * Checks how the words after "setoption" change the engine's settings and what is answered. Each
 * command goes through the setoption() helper, which returns the output, empty when the option is
 * taken silently; the stored value is then read from Options, EngineSettings or TableFilePath.
 * These outlive a test, so the fixture calls resetOptions before and after each one. Numbers
 * outside an option's range move to the nearest limit without a message, while malformed values
 * are refused and leave the option as it was. The last test reads the block that uciCommand prints
 * and needs no fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/format.h"
#include "search/settings.h"
#include "tt/ttfile.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace tarq {
namespace {

// The argument starts with the blank that follows "setoption" on a real command line; the line
// feed and the zero padding are added here.
std::string setoption(const std::string& rest) {
  std::string l = rest + '\n' + std::string(LINE_PADDING, '\0');
  char out[OUTPUT_BUFFER_SIZE];
  return std::string(out, setoptionCommand(l.c_str(), out));
}

class SetOption : public testing::Test {
 protected:
  void SetUp() override { resetOptions(); }
  // Resetting afterwards as well leaves default options for tests outside this fixture that run in
  // the same process.
  void TearDown() override { resetOptions(); }
};

TEST_F(SetOption, NumbersAreLimitedSilently) {
  struct {
    const char* command;
    // The pointer lets one table cover both settings structs. It stays valid across resetOptions,
    // which refills the same objects.
    const uint32_t* field;  // where the option is kept
    uint32_t expected;
  } cases[] = {
      {" name Hash value 0", &Options.hash, 1},
      {" name Hash value -5", &Options.hash, 1},  // negative: the minimum
      {" name Hash value 200000", &Options.hash, 131071},
      {" name Hash value 64", &Options.hash, 64},
      {" name hash value 4294967360", &Options.hash, 131071},  // not cut to 32 bits
      {" name Hash value 99999999999999999999999", &Options.hash, 131071},
      {" name threads value 4", &Options.threads, 4},
      {" name Threads value 0", &Options.threads, 1},
      {" name Threads value 1000", &Options.threads, 256},
      {" name Threads value -1", &Options.threads, 1},
      {" name Threads value 4294967297", &Options.threads, 256},
      {" name MultiPV value -1", &EngineSettings.multiPV, 1},
      {" name MultiPV value 0", &EngineSettings.multiPV, 1},
      {" name MoveOverhead value 0", &EngineSettings.moveOverhead, 0},
      {" name MoveOverhead value -1", &EngineSettings.moveOverhead, 0},
      {" name MinThinkTime value 6000", &EngineSettings.minThinkTime, 5000},
      {" name SlowMover value 5", &EngineSettings.slowMover, 10},  // the advertised minimum
      {" name SlowMover value 0", &EngineSettings.slowMover, 10},
      {" name SlowMover value 2000", &EngineSettings.slowMover, 1000},
      {" name SyzygyProbeDepth value 0", &EngineSettings.syzygyProbeDepth, 1},
      {" name SyzygyProbeDepth value 101", &EngineSettings.syzygyProbeDepth, 100},
      {" name SyzygyProbeLimit value 0", &EngineSettings.syzygyProbeLimit, 0},
      {" name SyzygyProbeLimit value 7", &EngineSettings.syzygyProbeLimit, 6},
      {" name SyzygyProbeLimit value -3", &EngineSettings.syzygyProbeLimit, 0},
  };
  for (const auto& c : cases) {
    // Neighbouring rows can expect the same number, such as 131071 for two hash sizes in a row, so
    // without a reset a command that did nothing could pass. The value 4294967360 is 2^32 + 64:
    // cut to 32 bits it would give 64, a valid size.
    resetOptions();
    EXPECT_EQ(setoption(c.command), "") << c.command;
    EXPECT_EQ(*c.field, c.expected) << c.command;
  }
}

TEST_F(SetOption, SignedLimitsAndFlags) {
  setoption(" name Contempt value -500");
  EXPECT_EQ(EngineSettings.contempt, -100);
  setoption(" name Contempt value 101");
  EXPECT_EQ(EngineSettings.contempt, 100);
  setoption(" name Contempt value -7");
  EXPECT_EQ(EngineSettings.contempt, -7);
  setoption(" name Contempt value 4294967297");  // not cut to 32 bits (that would be 1)
  EXPECT_EQ(EngineSettings.contempt, 100);
  setoption(" name BookDepth value -11");
  EXPECT_EQ(EngineSettings.bookDepth, -10);
  // Cut to 32 bits this would be 1, which is above the minimum and would not be limited to -10.
  setoption(" name BookDepth value -4294967295");
  EXPECT_EQ(EngineSettings.bookDepth, -10);

  // The flag is set before it is cleared, so the false result has to come from the second command
  // and not from the default.
  setoption(" name UCI_Chess960 value true");
  EXPECT_TRUE(Options.chess960);
  setoption(" name UCI_Chess960 value false");
  EXPECT_FALSE(Options.chess960);
  setoption(" name UCI_Chess960 value TRUE");  // any case
  EXPECT_TRUE(Options.chess960);
  setoption(" name UCI_Chess960 value False  ");
  EXPECT_FALSE(Options.chess960);
  setoption(" name Ponder value true");
  EXPECT_TRUE(EngineSettings.ponder);
  setoption(" name Syzygy50MoveRule value false");
  EXPECT_FALSE(EngineSettings.syzygy50MoveRule);
  setoption(" name OwnBook value true");
  setoption(" name BestBookMove value true");
  EXPECT_TRUE(EngineSettings.ownBook && EngineSettings.bestBookMove);
}

// The command stores the new value at once but only raises reconfigurePending for the work that
// follows from it. MultiPV needs no such work and leaves the flag down.
TEST_F(SetOption, ReconfigurationIsOnlyMarked) {
  setoption(" name MultiPV value 3");
  EXPECT_FALSE(Options.reconfigurePending);
  setoption(" name LargePages value true");
  EXPECT_TRUE(Options.largePages);
  EXPECT_TRUE(Options.reconfigurePending);
}

// The words "name" and "value" must be in lower case, while option names and priorities match in
// any case. An unknown name is reported before a missing value, as "ClearHash" shows. The echoed
// name stops at the first character that cannot belong to a word, so "Bogus-Option" is quoted as
// "Bogus".
TEST_F(SetOption, Messages) {
  struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"", "error: setoption has no name\r\n"},
      {" Hash value 3", "error: setoption has no name\r\n"},
      {" NAME Hash value 3", "error: setoption has no name\r\n"},
      {" name Hash 64", "error: setoption has no value\r\n"},
      {" name Hash Value 64", "error: setoption has no value\r\n"},
      {" name ClearHash", "error: unknown option ClearHash\r\n"},
      {" name Clear  Hash", "error: unknown option Clear\r\n"},
      {" name Clear Hash", "info string hash cleared\r\n"},
      {" name clear hash value 5", "info string hash cleared\r\n"},
      {" name Bogus-Option value 1", "error: unknown option Bogus\r\n"},
      {" name", "error: unknown option \r\n"},
      {" name Priority value high", "error: unknown priority high\r\n"},
      {" name Priority value NONE", ""},
      {" name Priority value", "error: unknown priority \r\n"},
      // The button's answer comes from the table file code, not from here;
      // run it while the path still names no file, so nothing is written.
      {" name TTSave", ""},
      {" name TTFile value C:\\tt\\my table.bin  ", "info string path set to C:\\tt\\my table.bin\r\n"},
  };
  // The rows run in order with no reset between them, which the TTSave row depends on: it has to
  // come before the row that sets a path.
  for (const auto& c : cases) EXPECT_EQ(setoption(c.command), c.answer) << c.command;
}

// A value that is not a whole number (spin) or true/false (check) is
// refused, and the option keeps its value.
TEST_F(SetOption, BadValuesAreRefused) {
  // The error quotes everything after "value", inner blanks included, and writes a byte such as
  // 0xff as the four characters \xff. A lone sign is refused here, although parseInteger reads it
  // as 0.
  struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {" name Hash value abc", "error: bad value abc\r\n"},
      {" name Hash value", "error: bad value \r\n"},
      {" name Hash value -", "error: bad value -\r\n"},
      {" name Hash value 64 MB", "error: bad value 64 MB\r\n"},
      {" name MultiPV value 3x", "error: bad value 3x\r\n"},
      {" name Threads value 2.5", "error: bad value 2.5\r\n"},
      {" name UCI_Elo value abc", "error: bad value abc\r\n"},
      {" name Contempt value +", "error: bad value +\r\n"},
      {" name UCI_ShowWDL value maybe", "error: bad value maybe\r\n"},
      {" name UCI_ShowWDL value", "error: bad value \r\n"},
      {" name Ponder value truely", "error: bad value truely\r\n"},
      {" name Ponder value 1", "error: bad value 1\r\n"},
      {" name OwnBook value true false", "error: bad value true false\r\n"},
      {" name OwnBook value \xff", "error: bad value \\xff\r\n"},
  };
  for (const auto& c : cases) {
    resetOptions();
    // Both structs are copied before the command, so the checks compare with the real previous
    // state and need not repeat the defaults.
    const EngineOptions before = Options;
    const SearchSettings settingsBefore = EngineSettings;
    EXPECT_EQ(setoption(c.command), c.answer) << c.command;
    EXPECT_EQ(Options.hash, before.hash) << c.command;
    EXPECT_EQ(Options.threads, before.threads) << c.command;
    // A refused hash or thread count must not start a reconfiguration either.
    EXPECT_FALSE(Options.reconfigurePending) << c.command;
    EXPECT_EQ(EngineSettings.multiPV, settingsBefore.multiPV) << c.command;
    EXPECT_EQ(EngineSettings.elo, settingsBefore.elo) << c.command;
    EXPECT_EQ(EngineSettings.contempt, settingsBefore.contempt) << c.command;
    EXPECT_EQ(EngineSettings.showWDL, settingsBefore.showWDL) << c.command;
    EXPECT_EQ(EngineSettings.ponder, settingsBefore.ponder) << c.command;
    EXPECT_EQ(EngineSettings.ownBook, settingsBefore.ownBook) << c.command;
  }
  // The same words with a valid value are taken; blanks after it do not count.
  EXPECT_EQ(setoption(" name Hash value 64  "), "");
  EXPECT_EQ(Options.hash, 64u);
  EXPECT_EQ(setoption(" name UCI_ShowWDL value TRUE"), "");
  EXPECT_TRUE(EngineSettings.showWDL);
  // A plus sign is accepted when digits follow it; the "+" alone in the table above is refused.
  EXPECT_EQ(setoption(" name Contempt value +7"), "");
  EXPECT_EQ(EngineSettings.contempt, 7);
}

TEST_F(SetOption, FailedCommandsChangeNothing) {
  setoption(" name Hash 64");
  setoption(" name Contempt");
  // Both commands lack the word "value". 16 and 12 are the defaults from resetOptions, so neither
  // the 64 nor a zero was stored.
  EXPECT_EQ(Options.hash, 16u);
  EXPECT_EQ(EngineSettings.contempt, 12);
  EXPECT_FALSE(Options.reconfigurePending);
}

TEST_F(SetOption, TTFilePathKeepsInnerBlanksAndLongPaths) {
  // Blanks around the path are dropped, the one inside it is kept.
  setoption(" name ttfile value  /tmp/a b  ");
  EXPECT_EQ(TableFilePath, "/tmp/a b");
  std::string longPath(10000, 'p');
  std::string answer = setoption(" name TTFile value " + longPath);
  EXPECT_EQ(TableFilePath, longPath);  // stored whole
  EXPECT_LT(answer.size(), OUTPUT_BUFFER_SIZE);  // quoted within the buffer
  // The line ending must survive even when the quoted path has to be shortened.
  EXPECT_EQ(answer.substr(answer.size() - 2), "\r\n");
}

TEST(UciBlock, ListsEveryOptionAndEndsWithUciok) {
  char out[OUTPUT_BUFFER_SIZE];
  std::string block(out, uciCommand(out));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(block.rfind("id name Tarq 2.00 x64\r\nid author Tarq\r\n", 0), 0u);
  EXPECT_EQ(block.substr(block.size() - 7), "uciok\r\n");
  size_t options = 0;
  for (size_t at = block.find("option name "); at != std::string::npos; at = block.find("option name ", at + 1))
    ++options;
  // This count has to change together with the list of options that uciCommand prints.
  EXPECT_EQ(options, 30u);
}

}  // namespace
}  // namespace tarq
