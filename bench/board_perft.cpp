// Move-generation speed: leaf nodes per second of perft 6 from the start
// position and perft 5 of Kiwipete, single-threaded. Leaves at depth 1 are
// counted from the legal list, not made.
#include <chrono>
#include <cstdio>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/perft.h"

namespace {

void measure(const char* name, const char* fen, int depth, uint64_t expected) {
  tarq::Board b;
  if (!tarq::setPosition(b, fen, false)) {
    std::printf("%s: bad FEN\n", name);
    return;
  }
  auto start = std::chrono::steady_clock::now();
  uint64_t nodes = tarq::perft(b, depth);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-10s perft %d: %llu nodes%s in %.3f s = %.1f M nodes/s\n", name, depth,
              static_cast<unsigned long long>(nodes), nodes == expected ? "" : " (WRONG COUNT)", seconds,
              double(nodes) / seconds / 1e6);
}

}  // namespace

int main() {
  tarq::initBitboards();
  tarq::initGeometry();
  tarq::initZobrist();
  measure("startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324);
  measure("kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690);
  return 0;
}
