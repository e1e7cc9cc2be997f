/*
 * Checks message formatting and output emission byte by byte. The formatting tests write into a
 * local buffer and compare the text up to the returned end pointer with a literal. The emission
 * tests swap file descriptor 1 for a temporary file, drive the log and console functions, then
 * compare what reached each side. The log is set through a global call, so each test that sets one
 * ends by passing nullptr.
 */
#include "io/format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "board/board.h"

namespace tarq {
namespace {

// Builds the string from the start and end pointers, so the result does not depend on a
// terminating zero.
std::string format(const char* fmt, const uint64_t* args = nullptr, const Board* b = nullptr) {
  char buffer[OUTPUT_BUFFER_SIZE];
  char* end = formatMessage(fmt, args, buffer, b);
  return std::string(buffer, end);
}

struct FormatCase {
  const char* fmt;
  uint64_t arg;
  const char* expected;
};

TEST(FormatMessage, Directives) {
  // Lower-case u, i and x use the low 32 bits of the argument, upper-case the full 64: 0xFFFFFFFF
  // is -1 under %i but 4294967295 under %I.
  const FormatCase cases[] = {
      {"%u0", 0xFFFFFFFF00000005ull, "5"},
      {"%U0", 0xFFFFFFFF00000005ull, "18446744069414584325"},
      {"%i0", 0x00000000FFFFFFFFull, "-1"},
      {"%I0", 0x00000000FFFFFFFFull, "4294967295"},
      {"%I0", uint64_t(-42), "-42"},
      {"%X0", 0x100000, "0000000000100000"},
      {"%x0", 0x100000, "00100000"},
      {"%x0", 0xABCDEF0123456789ull, "23456789"},
      {"%u0", 0, "0"},
      {"a%s0b", 7, "ab"},          // unknown letter eats its number only
      {"%q12x", 7, "x"},
      {"1: %a8x", 0, "1:      x"},  // pad to column 8
      {"0123456789%a8x", 0, "0123456789x"},
      {"ab%nc%a3d", 0, "ab\r\nc  d"},  // %n restarts the column count
      {"%a-5x", 0, "x"},
      {"%u+0", 9, "9"},
      {"%u", 9, "9"},               // no digits reads argument 0
      {"100%", 0, "100"},           // a trailing lone '%' writes nothing
      {"plain text", 0, "plain text"},
  };
  for (const FormatCase& c : cases) {
    uint64_t args[1] = {c.arg};
    EXPECT_EQ(format(c.fmt, args), c.expected) << "format " << c.fmt;
  }
}

TEST(FormatMessage, NumberedArgumentsAndColumns) {
  uint64_t args[4] = {3, 20000, 2857, 7};
  // Columns count from the start of the line: "nodes: 20000" ends at column 20, so %a32 adds 12
  // spaces; "2857 knps" ends at 41, so %a48 adds 7.
  EXPECT_EQ(format("%U0: %a8nodes: %U1 %a32%U2 knps %a48%U3 ms%n", args),
            "3:      nodes: 20000            2857 knps       7 ms\r\n");
  uint64_t two[2] = {1, 2};
  EXPECT_EQ(format("%u1 %u0 %u1", two), "2 1 2");
}

TEST(FormatMessage, Moves) {
  struct {
    Move move;
    const char* text;
  } cases[] = {
      {MOVE_NONE, "NONE"},
      {NULL_MOVE, "NULL"},
      {makeMove(12, 28), "e2e4"},
      {makeMove(52, 60, MT_PROMOTE_QUEEN), "e7e8q"},
      {makeMove(49, 56, MT_PROMOTE_KNIGHT), "b7a8n"},
      {makeMove(4, 7, MT_CASTLING), "e1g1"},
      {makeMove(60, 56, MT_CASTLING), "e8c8"},
      {makeMove(36, 43, MT_EN_PASSANT), "e5d6"},
  };
  // Castling moves hold the rook's square as the target (4 to 7), yet the text shows the king's
  // destination, e1g1.
  for (const auto& c : cases) {
    uint64_t args[1] = {c.move};
    EXPECT_EQ(format("%m0", args), c.text);
  }
}

// Centipawns are v * 100 / 240 truncated toward zero, so -1 gives 0. From 31872 up the score is a
// mate: 32000 - 31997 = 3 plies rounds up to 2 moves.
TEST(AppendScore, CentipawnsAndMates) {
  struct {
    Value v;
    const char* text;
  } cases[] = {
      {240, "cp 100"},     {-1, "cp 0"},         {31871, "cp 13279"}, {-31871, "cp -13279"},
      {31999, "mate 1"},   {31998, "mate 1"},    {31997, "mate 2"},   {31872, "mate 64"},
      {-31998, "mate -1"}, {-32000, "mate 0"},   {-31872, "mate -64"}, {0, "cp 0"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    EXPECT_EQ(std::string(buffer, appendScore(c.v, buffer)), c.text) << c.v;
  }
}

TEST(AppendNumbers, Extremes) {
  char buffer[64];
  EXPECT_EQ(std::string(buffer, appendSigned(INT64_MIN, buffer)), "-9223372036854775808");
  EXPECT_EQ(std::string(buffer, appendUnsigned(UINT64_MAX, buffer)), "18446744073709551615");
  EXPECT_EQ(std::string(buffer, appendHex32(0xdeadbeef, buffer)), "deadbeef");
}

// Redirects stdout into a file for the lifetime of the object.
class StdoutCapture {
 public:
  StdoutCapture() : path_(testing::TempDir() + "tarq_stdout_capture") {
    // Keeps a duplicate of the real stdout so that restore() can put it back.
    saved_ = dup(STDOUT_FILENO);
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StdoutCapture() { restore(); }
  // Ends the capture before reading, so later output, including a failed expectation's message,
  // goes to the real stdout.
  std::string text() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void restore() {
    // Makes a second call harmless, since the destructor runs after text() has already restored.
    if (saved_ < 0) return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_;
};

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Emission, LogGetsPrefixedRecordsAndStdoutOnlyOutput) {
  const std::string log = testing::TempDir() + "tarq_format_log.txt";
  std::string console;
  {
    StdoutCapture capture;
    printMessage("before%n");  // no log open yet
    setLogFile(log.c_str());
    const char in[] = "isready\r\n";
    // The - 1 leaves out the literal's terminating zero.
    logInput(in, in + sizeof in - 1);
    printMessage("readyok%n");
    const char two[] = "a\r\nb\r\n";
    emitOutput(two, two + sizeof two - 1);  // one prefix for several lines
    const char quiet[] = "table\r\n";
    emitConsole(quiet, quiet + sizeof quiet - 1);
    setLogFile(nullptr);
    printMessage("after%n");
    console = capture.text();
  }
  EXPECT_EQ(console, "before\r\nreadyok\r\na\r\nb\r\ntable\r\nafter\r\n");
  // The number after each prefix varies, hence a pattern. The whole file must match, so "before",
  // "table" and "after" must be absent from the log.
  std::regex record("<<[0-9]+: isready\r\n>>[0-9]+: readyok\r\n>>[0-9]+: a\r\nb\r\n");
  EXPECT_TRUE(std::regex_match(readFileText(log), record)) << readFileText(log);

  // Reopening starts an empty file.
  setLogFile(log.c_str());
  setLogFile(nullptr);
  EXPECT_EQ(readFileText(log), "");
  std::remove(log.c_str());
}

TEST(Emission, UncreatableLogLeavesLoggingOff) {
  StdoutCapture capture;
  setLogFile("/nonexistent-dir/sub/log.txt");
  // Output must still reach stdout when the log cannot be opened.
  printMessage("x%n");
  setLogFile(nullptr);
  EXPECT_EQ(capture.text(), "x\r\n");
}

}  // namespace
}  // namespace tarq
