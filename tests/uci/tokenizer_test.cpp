/*
 * Checks the low-level readers for numbers, keywords, booleans, blanks, echoed words and the end
 * of a FEN. The number, boolean and keyword readers take the cursor by reference and move it past
 * what they accept, so the tests compare the cursor as well as the result. The line feed added by
 * line() marks where the text ends.
 */
#include "uci/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "uci/uci.h"

namespace tarq {
namespace {

// A line as the command loop hands it over: line feed, then zero padding.
std::string line(const std::string& text) { return text + '\n' + std::string(LINE_PADDING, '\0'); }

TEST(Tokenizer, ParseInteger) {
  struct {
    const char* text;
    int64_t value;
    size_t consumed;
  } cases[] = {
      {"42 x", 42, 2},
      {"-17", -17, 3},
      {"+5", 5, 2},
      {"x", 0, 0},
      {"-", 0, 1},            // sign without digits reads 0 after the sign
      {" 5", 0, 0},           // no blanks are skipped
      {"007", 7, 3},
      {"9223372036854775807", INT64_MAX, 19},
      {"18446744073709551617", INT64_MAX, 20},  // saturates
      {"9223372036854775808", INT64_MAX, 19},
      {"-9223372036854775808", INT64_MIN, 20},
      {"-99999999999999999999999", INT64_MIN, 24},
      {"5000000000", 5000000000, 10},
  };
  // The consumed length tells "x", where nothing was read, from a real 0. Digits beyond the limit
  // are still consumed, so the cursor lands after the whole number; 18446744073709551617 is 2^64 +
  // 1 and would wrap to 1.
  for (const auto& c : cases) {
    std::string l = line(c.text);
    const char* p = l.c_str();
    EXPECT_EQ(parseInteger(p), c.value) << c.text;
    EXPECT_EQ(size_t(p - l.c_str()), c.consumed) << c.text;
  }
}

TEST(Tokenizer, Keywords) {
  std::string l = line("gox isready");
  const char* p = l.c_str();
  EXPECT_FALSE(matchKeyword(p, "goo"));
  EXPECT_EQ(p, l.c_str());  // cursor unchanged on failure
  EXPECT_TRUE(matchKeyword(p, "go"));  // prefix only
  EXPECT_EQ(*p, 'x');

  std::string n = line("SyzygyProbeDepth");
  p = n.c_str();
  // Both words agree up to "syzygyp", so the cursor must return to the start for the next match to
  // succeed.
  EXPECT_FALSE(matchKeywordNoCase(p, "syzygypath"));
  EXPECT_TRUE(matchKeywordNoCase(p, "syzygyprobedepth"));
  EXPECT_TRUE(atLineEnd(p));

  std::string shortLine = line("go");
  p = shortLine.c_str();
  EXPECT_FALSE(matchKeyword(p, "gox"));  // the line end never matches
}

// An unrecognised word also returns false; only the unmoved cursor tells it from a real "false".
TEST(Tokenizer, ParseBoolIsCaseSensitive) {
  struct {
    const char* text;
    bool value;
    size_t consumed;
  } cases[] = {{"true", true, 4}, {"false", false, 5}, {"TRUE", false, 0}, {"1", false, 0}, {"trueish", true, 4}};
  for (const auto& c : cases) {
    std::string l = line(c.text);
    const char* p = l.c_str();
    EXPECT_EQ(parseBool(p), c.value) << c.text;
    EXPECT_EQ(size_t(p - l.c_str()), c.consumed) << c.text;
  }
}

TEST(Tokenizer, EchoWordStopsAtLimitAndForeignBytes) {
  struct {
    const char* text;
    size_t limit;
    const char* echo;
  } cases[] = {
      {"e2e4 x", 6, "e2e4"},     {"abcdefghij", 6, "abcdef"}, {"C:\\tt/x:y.bin", 64, "C:\\tt/x:y"},
      {"", 64, ""},              {"\xff\xfe", 64, ""},         {"a-b", 64, "a"},
  };
  for (const auto& c : cases) {
    std::string l = line(c.text);
    char out[128];
    EXPECT_EQ(std::string(out, echoWord(l.c_str(), c.limit, out)), c.echo) << c.text;
  }
}

// A tab is not skipped as a blank, but it does count as a line end.
TEST(Tokenizer, SkipBlanksOnlySkipsSpaces) {
  std::string l = line("  \tx");
  const char* p = l.c_str();
  skipBlanks(p);
  EXPECT_EQ(*p, '\t');
  EXPECT_TRUE(atLineEnd(p));
  std::string high = line("\x80");
  EXPECT_FALSE(atLineEnd(high.c_str()));  // bytes above 0x7f are not line ends
}

TEST(FenEnd, FindsTheTextAfterTheFen) {
  struct {
    const char* text;
    const char* rest;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4", "moves e2e4"},
      {" 8/8/8/8/8/8/8/K6k b - - moves a1a2", "moves a1a2"},  // clocks missing
      {"8/8/8/8/8/8/8/K6k w - e3 5 moves", "moves"},
      {"8/8/8/8/8/8/8/K6k w - - 0 1", ""},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1 foo", "foo"},
  };
  for (const auto& c : cases) {
    std::string l = line(c.text);
    const char* end = fenEnd(l.c_str());
    // fenEnd may stop on the blanks before the next word, so they are skipped before comparing.
    skipBlanks(end);
    const char* stop = end;
    while (!atLineEnd(stop)) ++stop;
    EXPECT_EQ(std::string(end, stop), c.rest) << c.text;
  }
}

}  // namespace
}  // namespace tarq
