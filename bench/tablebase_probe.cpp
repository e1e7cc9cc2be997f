// Tablebase probe speed: the cost of the first probe of a table (mapping and
// header parsing included) and WDL probes per second on random five-piece
// positions once the tables are mapped.
//
//   bench_tablebase_probe [syzygy-dir] [positions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/board.h"
#include "tablebase/tablebase.h"

using namespace tarq;

namespace {

uint64_t rngState = 0x2545F4914F6CDD1Dull;
uint64_t nextRandom() {
  rngState ^= rngState << 13;
  rngState ^= rngState >> 7;
  rngState ^= rngState << 17;
  return rngState;
}

// A legal position with the material of a table name, first side White.
std::string randomFen(const std::string& material) {
  for (;;) {
    char squares[64] = {};
    bool ok = true;
    int side = 0;
    for (char letter : material) {
      if (letter == 'v') {
        side = 1;
        continue;
      }
      int s = int(nextRandom() % 64);
      if (squares[s] || (letter == 'P' && (s < 8 || s >= 56))) ok = false;
      squares[s] = side == 0 ? letter : char(letter - 'A' + 'a');
    }
    if (!ok) continue;
    std::string fen;
    for (int r = 7; r >= 0; --r) {
      int empty = 0;
      for (int f = 0; f < 8; ++f) {
        char c = squares[r * 8 + f];
        if (!c) {
          ++empty;
          continue;
        }
        if (empty) fen += char('0' + empty);
        empty = 0;
        fen += c;
      }
      if (empty) fen += char('0' + empty);
      if (r) fen += '/';
    }
    fen += nextRandom() & 1 ? " b - - 0 1" : " w - - 0 1";
    Board b;
    if (setPosition(b, fen.c_str(), false)) return fen;
  }
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "../shared/syzygy";
  const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
  initBitboards();
  initGeometry();
  initZobrist();
  initTablebases(dir.c_str());
  if (TbMaxPieces < 5) {
    std::printf("no five-piece tables in %s\n", dir.c_str());
    return 1;
  }

  // Positions whose captures lead only to tables that exist here.
  const char* tables[] = {"KBBBvK", "KQRvKR", "KBBvKN", "KRPvKP", "KRPvKR"};
  // A position answered by the table itself (no capture decides it), then
  // a fresh registry so that its first probe maps the file.
  std::printf("first probe of a table (mapping and headers included):\n");
  for (const char* t : tables) {
    Board b;
    int success = 0;
    do {
      setPosition(b, randomFen(t).c_str(), false);
      reserveStates(b, 64);
      probeWdl(b, success);
    } while (success != 1);
    initTablebases(dir.c_str());
    auto start = std::chrono::steady_clock::now();
    probeWdl(b, success);
    const double first = secondsSince(start);
    start = std::chrono::steady_clock::now();
    probeWdl(b, success);
    std::printf("  %-8s first %8.1f us, again %6.2f us\n", t, first * 1e6, secondsSince(start) * 1e6);
  }

  std::vector<std::string> fens;
  for (int i = 0; i < count; ++i) fens.push_back(randomFen(tables[i % 5]));
  std::vector<Board> boards(fens.size());
  for (size_t i = 0; i < fens.size(); ++i) {
    setPosition(boards[i], fens[i].c_str(), false);
    reserveStates(boards[i], 64);
  }
  int ok = 0;
  for (Board& b : boards) {  // maps every table the captures reach
    int success;
    probeWdl(b, success);
    ok += success != 0;
  }

  const int rounds = 5;
  auto start = std::chrono::steady_clock::now();
  long long checksum = 0;
  for (int r = 0; r < rounds; ++r)
    for (Board& b : boards) {
      int success;
      checksum += probeWdl(b, success) + 3 * success;
    }
  const double seconds = secondsSince(start);
  const double probes = double(rounds) * double(boards.size());
  std::printf("WDL probes, tables mapped: %.0f probes in %.3f s = %.0f probes/s (%d of %zu succeed, checksum %lld)\n",
              probes, seconds, probes / seconds, ok, boards.size(), checksum);
  initTablebases(nullptr);
  return 0;
}
