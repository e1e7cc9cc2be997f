// Finds the multipliers of the slider lookup tables and prints them as C++
// tables for src/board/bitboard.cpp: one per square, for the shift that
// leaves exactly as many index bits as the square's mask has, so that the
// ranges pack into 861 KB. Run once; the output is embedded there, and the
// board tests re-verify every occupancy subset of every square.
//
//   g++ -O2 -std=c++20 -o gen_magics tools/magics/gen_magics.cpp && ./gen_magics
//
// The search is deterministic (fixed seed), so a rerun reproduces the table.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Bitboard = uint64_t;

Bitboard slide(int sq, Bitboard occ, const int (*steps)[2]) {
  Bitboard att = 0;
  for (int d = 0; d < 4; ++d) {
    int f = sq & 7, r = sq >> 3;
    for (;;) {
      f += steps[d][0];
      r += steps[d][1];
      if (f < 0 || f > 7 || r < 0 || r > 7) break;
      att |= Bitboard(1) << (r * 8 + f);
      if (occ & (Bitboard(1) << (r * 8 + f))) break;
    }
  }
  return att;
}

constexpr int ROOK_STEPS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_STEPS[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

Bitboard relevantMask(int sq, const int (*steps)[2]) {
  Bitboard file = 0x0101010101010101ull << (sq & 7), rank = 0xFFull << (8 * (sq >> 3));
  return slide(sq, 0, steps) & (0x7E7E7E7E7E7E7E7Eull | file) & (0x00FFFFFFFFFFFF00ull | rank);
}

uint64_t rngState = 0x2F1C6A3D95B4E807ull;
uint64_t next() {
  rngState ^= rngState >> 12;
  rngState ^= rngState << 25;
  rngState ^= rngState >> 27;
  return rngState * 0x2545F4914F6CDD1Dull;
}

bool works(uint64_t magic, int shift, const std::vector<Bitboard>& subsets,
           const std::vector<Bitboard>& attacks, std::vector<Bitboard>& table,
           std::vector<uint32_t>& stamp, uint32_t epoch) {
  for (size_t i = 0; i < subsets.size(); ++i) {
    size_t idx = size_t((subsets[i] * magic) >> shift);
    if (stamp[idx] != epoch) {
      stamp[idx] = epoch;
      table[idx] = attacks[i];
    } else if (table[idx] != attacks[i]) {
      return false;
    }
  }
  return true;
}

void find(const char* name, const int (*steps)[2]) {
  std::printf("constexpr uint64_t %s[64] = {\n", name);
  for (int sq = 0; sq < 64; ++sq) {
    Bitboard mask = relevantMask(sq, steps);
    const int bits = __builtin_popcountll(mask);
    const int shift = 64 - bits;
    std::vector<Bitboard> table(size_t(1) << bits);
    std::vector<uint32_t> stamp(table.size(), 0);
    uint32_t epoch = 0;
    std::vector<Bitboard> subsets, attacks;
    Bitboard s = 0;
    do {
      subsets.push_back(s);
      attacks.push_back(slide(sq, s, steps));
      s = (s - mask) & mask;
    } while (s);
    uint64_t magic = 0;
    while (!magic) {
      uint64_t m = next() & next() & next();
      if (__builtin_popcountll((mask * m) >> 56) < 6) continue;
      if (works(m, shift, subsets, attacks, table, stamp, ++epoch)) magic = m;
    }
    std::printf("    0x%016llXull,%s", (unsigned long long)magic, sq % 4 == 3 ? "\n" : "");
  }
  std::printf("};\n");
}

}  // namespace

int main() {
  find("ROOK_MULTIPLIERS", ROOK_STEPS);
  find("BISHOP_MULTIPLIERS", BISHOP_STEPS);
  return 0;
}
