// The game file writer: what it appends to, what it refuses and leaves as
// it is, and the cut-off game of a killed run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "datagen/encode.h"
#include "datagen/gamefile.h"
#include "datagen/gamerecord.h"
#include "datagen_env.h"

namespace tarq {
namespace {

// Sets up files byte by byte, runs GameWriter on them and compares what is on disk afterwards.
// Each table case gives the bytes before, whether open accepts them, the bytes after one appended
// game and the words expected in the note or the error. Another test holds one path open with two
// writers. The two byte helpers use the plain file calls, so the writer's result is checked
// without its own code.
std::vector<uint8_t> fileBytes(const std::string& path) {
  const FileHandle h = openForRead(path.c_str());
  if (h == INVALID_FILE) return {};
  std::vector<uint8_t> bytes(size_t(fileSize(h)));
  EXPECT_TRUE(readFile(h, bytes.data(), bytes.size()));
  closeFile(h);
  return bytes;
}

// The old file goes first because the handle appends: bytes left by the previous case under the
// same name would otherwise stay in front of the new ones.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  removeFile(path.c_str());
  const FileHandle h = openForAppend(path.c_str());
  ASSERT_NE(h, INVALID_FILE);
  ASSERT_TRUE(writeFile(h, bytes.data(), bytes.size()));
  closeFile(h);
}

// 1. e4 from the start position, scored.
std::vector<uint8_t> oneGame() {
  Board b;
  EXPECT_TRUE(setPosition(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false));
  GameHeader h;
  h.start = gameBoard(b);
  h.plies = 1;
  h.result = RESULT_DRAW;
  std::vector<uint8_t> g(GAME_HEADER_SIZE + GAME_PLY_SIZE);
  packGameHeader(h, g.data());
  // The move keeps its from square above bit 6 and its to square in the low six bits: 12 is e2, 28
  // is e4, together 796.
  packGamePly(uint16_t(12 << 6 | 28), 20, g.data() + GAME_HEADER_SIZE);
  return g;
}

TEST(GameFile, AppendsToGameFilesAndRefusesTheRest) {
  startDatagenTables();
  const std::vector<uint8_t> magic(GAME_FILE_MAGIC, GAME_FILE_MAGIC + GAME_MAGIC_SIZE), game = oneGame();
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* what;
    bool exists;
    std::vector<uint8_t> before;
    bool opens;
    std::vector<uint8_t> after;  // after appending one game (or as it was, when refused)
    const char* words;           // in the error or the note
  };
  const std::vector<uint8_t> cut(game.begin(), game.end() - 1);
  // 20 bytes end inside the header, whose result byte alone lies at offset 26.
  const std::vector<uint8_t> headerOnly(game.begin(), game.begin() + 20);
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
  std::vector<uint8_t> badHeader = join({magic, game});
  badHeader[GAME_MAGIC_SIZE + 26] = 3;  // result out of range
  const Case cases[] = {
      {"a new file", false, {}, true, join({magic, game}), ""},
      {"an empty file", true, {}, true, join({magic, game}), ""},
      {"a game file", true, join({magic, game}), true, join({magic, game, game}), ""},
      {"two files put together", true, join({magic, game, magic, game}), true,
       join({magic, game, magic, game, game}), ""},
      {"a cut-off last game", true, join({magic, game, cut}), true, join({magic, game, game}), "cut-off game"},
      {"a cut-off header", true, join({magic, headerOnly}), true, join({magic, game}), "cut-off game"},
      {"a text file", true, text, false, text, "not a game file"},
      {"a bad header", true, badHeader, false, badHeader, "result out of range"},
  };
  for (const Case& c : cases) {
    const std::string path = scratchPath("gamefile.bin");
    if (c.exists) writeBytes(path, c.before);
    std::string notes;
    GameWriter w;
    const bool opened = w.open(path.c_str(), [&](const std::string& t) { notes += t; });
    EXPECT_EQ(opened, c.opens) << c.what << ": " << w.error();
    if (opened) {
      EXPECT_TRUE(w.append(game.data(), game.size())) << c.what;
      w.close();
    }
    EXPECT_EQ(fileBytes(path), c.after) << c.what;
    // An accepted file explains itself through the note callback, a refused one through error(),
    // so the words are looked for in one or the other.
    EXPECT_NE((opened ? notes : w.error()).find(c.words), std::string::npos) << c.what << ": " << notes << w.error();
    // The kind of a file and its soundness are separate questions: badHeader still starts with the
    // magic, so isGameFile holds although open refused it.
    EXPECT_EQ(isGameFile(path.c_str()), c.opens || c.before == badHeader) << c.what;
  }
}

TEST(GameFile, ASecondWriterIsRefused) {
  startDatagenTables();
  const std::string path = scratchPath("twowriters.bin");
  GameWriter first, second;
  ASSERT_TRUE(first.open(path.c_str(), [](const std::string&) {}));
  // first is still open here and stays in scope to the end, so its hold on the file is in force.
  EXPECT_FALSE(second.open(path.c_str(), [](const std::string&) {}));
  EXPECT_NE(second.error().find("another run"), std::string::npos) << second.error();
}

}  // namespace
}  // namespace tarq
