// Reading of the table file formats: headers, piece orders, index factors,
// the index of a position and the decompression of one stored value.
#include <algorithm>
#include <cstring>

#include "tablebase/tb_internal.h"

namespace tarq::tb {

namespace {

// ---- square tables (a1 = 0, rank by rank) ----

constexpr int8_t TRIANGLE[64] = {
    6, 0, 1, 2, 2, 1, 0, 6,  //
    0, 7, 3, 4, 4, 3, 7, 0,  //
    1, 3, 8, 5, 5, 8, 3, 1,  //
    2, 4, 5, 9, 9, 5, 4, 2,  //
    2, 4, 5, 9, 9, 5, 4, 2,  //
    1, 3, 8, 5, 5, 8, 3, 1,  //
    0, 7, 3, 4, 4, 3, 7, 0,  //
    6, 0, 1, 2, 2, 1, 0, 6};

// Folds the board along a1-h8: mirrored squares share a number, 0 to 27 off the diagonal (b1 and
// a2 both give 0), and the diagonal squares follow as 28 to 35.
constexpr int8_t LOWER_INDEX[64] = {
    28, 0,  1,  2,  3,  4,  5,  6,   //
    0,  29, 7,  8,  9,  10, 11, 12,  //
    1,  7,  30, 13, 14, 15, 16, 17,  //
    2,  8,  13, 31, 18, 19, 20, 21,  //
    3,  9,  14, 18, 32, 22, 23, 24,  //
    4,  10, 15, 19, 22, 33, 25, 26,  //
    5,  11, 16, 20, 23, 25, 34, 27,  //
    6,  12, 17, 21, 24, 26, 27, 35};

// Ranks pawn squares from the edge files inward and from the second rank up: a2 is 47, h2 46, a3
// 45, e7 0. With the leading pawn on a square of value v, the other pawns of its group lie on the
// v squares of lower value, which is what PawnIndex counts.
constexpr int8_t PAWN_TWIST[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,   //
    47, 35, 23, 11, 10, 22, 34, 46,  //
    45, 33, 21, 9,  8,  20, 32, 44,  //
    43, 31, 19, 7,  6,  18, 30, 42,  //
    41, 29, 17, 5,  4,  16, 28, 40,  //
    39, 27, 15, 3,  2,  14, 26, 38,  //
    37, 25, 13, 1,  0,  12, 24, 36,  //
    0,  0,  0,  0,  0,  0,  0,  0};

// Inverse of PawnFlap on files a to d: 0 gives a2 (square 8), 6 gives b2 (square 9).
constexpr int8_t INV_FLAP[24] = {8,  16, 24, 32, 40, 48, 9,  17, 25, 33, 41, 49,
                                 10, 18, 26, 34, 42, 50, 11, 19, 27, 35, 43, 51};

constexpr int8_t FILE_TO_FILE[8] = {0, 1, 2, 3, 3, 2, 1, 0};
// Number of placements of the leading group, by encType: entry 0 counts the values encodePiece
// gives three leading pieces, entry 2 the king pairs in KKIndex.
constexpr uint64_t PIVOT_FACTOR[3] = {31332, 28056, 462};

// Zero until initDecodingTables fills them. Parsing a pawn table already needs that, because
// PawnFactor goes into its factors.
int8_t DiagIndex[64];
int8_t PawnFlap[64];
int8_t OffDiag[64];
// Binomial[k][n] is C(n, k + 1), not C(n, k): the first subscript is a piece's 0-based place
// within its group.
uint64_t Binomial[5][64];
// First subscript here and in PawnFactor: the number of leading pawns less one.
uint64_t PawnIndex[5][24];
uint64_t PawnFactor[5][4];
// Row: the TRIANGLE code of the first king's square; column: the second king's square; -1 where
// the pair has no number.
int16_t KKIndex[10][64];
bool tablesBuilt = false;

// Swaps file and rank; the mask drops the rank bits shifted out at the top. c2 (10) becomes b3
// (17).
int flipDiag(int s) { return ((s >> 3) | (s << 3)) & 63; }

bool adjacentOrSame(int a, int b) {
  int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
  return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

// ---- little- and big-endian reads that tolerate any alignment ----

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// memcpy keeps the unaligned read defined. The bytes are taken as they lie, so the host must be
// little-endian, as the unconditional swaps in the big-endian readers also require.
inline uint32_t readLe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t readBe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t readBe64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Bounded view of a mapped file. Offsets are relative to the file start,
// which is page aligned, so alignment rules of the format apply to them.
struct FileView {
  const uint8_t* base;
  size_t size;
  // Subtracts instead of adding pos and count, so a huge count read from a header cannot wrap
  // around and pass.
  bool has(size_t pos, uint64_t count) const { return pos <= size && count <= size - pos; }
};

// Piece codes of one side's descriptor must be exactly the table's material,
// with equal codes adjacent, or the index fill would not put one square per
// slot.
bool orderMatchesMaterial(const TbEntry& e, const uint8_t* order) {
  uint8_t seen[16] = {};
  for (int i = 0; i < e.numPieces; ++i) {
    int c = order[i];
    // The low three bits are the piece type, 1 to 6, and bit 3 the colour, so 0, 7, 8 and 15 are
    // no pieces.
    if (c > 15 || (c & 7) == 0 || (c & 7) == 7) return false;
    // A code that returns after a different one would split its group into two runs.
    if (i > 0 && order[i - 1] != c && seen[c]) return false;
    ++seen[c];
  }
  for (int c = 0; c < 16; ++c)
    if (seen[c] != e.pieceCount[c]) return false;
  return true;
}

// Group sizes: the leading group first, then runs of equal piece codes.
void setNorm(const TbEntry& e, SideData& sd) {
  // Only the first slot of a group gets a nonzero size, which lets loops step by i += norm[i]. Two
  // leading pawns, one opposing pawn and two kings give {2, 0, 1, 1, 1}.
  std::fill(std::begin(sd.norm), std::end(sd.norm), uint8_t(0));
  int i;
  if (e.hasPawns) {
    sd.norm[0] = e.pawns[0];
    if (e.pawns[1]) sd.norm[e.pawns[0]] = e.pawns[1];
    i = e.pawns[0] + e.pawns[1];
  } else {
    sd.norm[0] = e.encType == 0 ? 3 : e.encType == 2 ? 2 : uint8_t(e.encType - 1);
    i = sd.norm[0];
  }
  while (i < e.numPieces) {
    int j = i;
    while (j < e.numPieces && sd.pieceOrder[j] == sd.pieceOrder[i]) ++j;
    sd.norm[i] = uint8_t(j - i);
    i = j;
  }
}

// Number of groups after the leading one(s): the largest order the file may
// name for the leading group's place among them.
int groupCount(const TbEntry& e, const SideData& sd, int first) {
  int groups = 0;
  for (int i = first; i < e.numPieces; i += sd.norm[i]) ++groups;
  return groups;
}

uint64_t choose(int n, int k) {
  if (k < 0 || n < k) return 0;
  uint64_t r = 1;
  // The division is exact at every step, because r is then C(n - k + i, i): choose(5, 2) goes 4,
  // then 4 * 5 / 2 = 10.
  for (int i = 1; i <= k; ++i) r = r * uint64_t(n - k + i) / uint64_t(i);
  return r;
}

// False if the order nibble names a place the groups do not have.
bool calcFactorsPiece(const TbEntry& e, SideData& sd, int order) {
  if (sd.norm[0] == 0 || order > groupCount(e, sd, sd.norm[0])) return false;
  int n = 64 - sd.norm[0];
  uint64_t f = 1;
  // Builds a mixed-radix number: a group's factor is the product of the sizes of the groups placed
  // before it, and `order` is the leading group's place. For group sizes 3 and 1, order 0 gives
  // factors[0] = 1 and factors[3] = 31332; order 1 gives 61 and 1. The size is 31332 * 61 either
  // way. The `k == order` half of the condition keeps the loop going when the leading group comes
  // last.
  for (int i = sd.norm[0], k = 0; i < e.numPieces || k == order; ++k) {
    if (k == order) {
      sd.factors[0] = f;
      f *= PIVOT_FACTOR[e.encType <= 2 ? e.encType : 0];
    } else {
      sd.factors[i] = f;
      f *= choose(n, sd.norm[i]);
      n -= sd.norm[i];
      i += sd.norm[i];
    }
  }
  sd.tbSize = f;
  return true;
}

bool calcFactorsPawn(const TbEntry& e, SideData& sd, int order, int order2, int fileSection) {
  int i = sd.norm[0];
  // An order2 of 15 means that only one side has pawns; otherwise both pawn groups are placed by
  // name and the loop below handles just the rest.
  if (order2 < 15) i += sd.norm[i];
  if ((e.pawns[1] > 0) != (order2 < 15)) return false;
  int places = groupCount(e, sd, i) + (order2 < 15 ? 1 : 0);
  // With equal places the else-if below would take the leading group only and leave the second
  // pawn group without a factor.
  if (order > places || (order2 < 15 && (order2 > places || order2 == order))) return false;
  int n = 64 - i;
  uint64_t f = 1;
  for (int k = 0; i < e.numPieces || k == order || k == order2; ++k) {
    if (k == order) {
      sd.factors[0] = f;
      // The leading pawns' count depends on the file section, so the four sections of one table
      // differ in size.
      f *= PawnFactor[sd.norm[0] - 1][fileSection];
    } else if (k == order2) {
      sd.factors[sd.norm[0]] = f;
      // The other side's pawns choose among the 48 squares of ranks 2 to 7 less those the leading
      // pawns hold; encodePawn numbers them to match.
      f *= choose(48 - sd.norm[0], sd.norm[sd.norm[0]]);
    } else {
      sd.factors[i] = f;
      f *= choose(n, sd.norm[i]);
      n -= sd.norm[i];
      i += sd.norm[i];
    }
  }
  sd.tbSize = f;
  return true;
}

// Symbol lengths, children first, by an explicit stack so that a corrupt
// tree (cycles, deep chains) neither recurses without bound nor loops.
// Children may have higher numbers than their parent and may be shared.
bool computeSymbolLengths(PairsData& d) {
  const uint32_t n = d.numSyms;
  // Each symbol is opened once and leaves at most two pending children on
  // the stack, so 3n entries always suffice.
  const uint32_t capacity = 3 * n + 2;
  // A symbol is met twice: first it is opened and its children go on top of it, then, with both
  // done, its own length is summed. symLen holds the number of values the symbol expands to, less
  // one.
  std::unique_ptr<uint8_t[]> state(new uint8_t[n]());  // 0 new, 1 open, 2 done
  std::unique_ptr<uint16_t[]> stack(new uint16_t[capacity]);
  for (uint32_t root = 0; root < n; ++root) {
    if (state[root] == 2) continue;
    uint32_t top = 0;
    stack[top++] = uint16_t(root);
    while (top > 0) {
      const uint32_t s = stack[top - 1];
      const uint8_t* w = d.symPat + 3 * s;
      const uint32_t right = (uint32_t(w[2]) << 4) | (w[1] >> 4);
      // A 3-byte entry packs two 12-bit numbers, left in the low bits: 05 20 01 is left 5, right
      // 18. A right of 0xFFF marks a leaf, so this test must come before the range check, which
      // would refuse it.
      if (right == 0xFFF) {
        d.symLen[s] = 0;
        state[s] = 2;
        --top;
        continue;
      }
      const uint32_t left = ((uint32_t(w[1]) & 15) << 8) | w[0];
      if (left >= n || right >= n) return false;
      if (state[s] == 0) {
        state[s] = 1;
        if (state[left] == 1 || state[right] == 1) return false;  // cycle
        if (top + 2 > capacity) return false;
        if (state[left] == 0) stack[top++] = uint16_t(left);
        if (state[right] == 0 && right != left) stack[top++] = uint16_t(right);
        continue;
      }
      if (state[s] == 1) {
        if (state[left] != 2 || state[right] != 2) return false;
        const uint32_t len = uint32_t(d.symLen[left]) + d.symLen[right] + 1;
        // symLen has 16 bits; a truncated length would break the descent in decompressPairs.
        if (len > 0xFFFF) return false;
        d.symLen[s] = uint16_t(len);
        state[s] = 2;
      }
      // Also drops a second copy of a shared child, pushed before the first copy was finished.
      --top;
    }
  }
  return true;
}

// Reads one section header at pos; sizes[] receives the index, size-table
// and data area sizes. Returns the position after the header, or 0 when the
// header does not fit the file or makes no sense.
size_t setupPairs(const FileView& f, size_t pos, uint64_t tbSize, bool wdl, PairsData& d,
                  uint8_t& flags, uint64_t sizes[3]) {
  // Clears what an earlier parse left, including the constant mark.
  d = PairsData();
  if (!f.has(pos, 2)) return 0;
  const uint8_t* p = f.base + pos;
  flags = p[0];
  // The whole section has one value: two header bytes and no tables. The zero sizes let placeAreas
  // treat it like the others.
  if (p[0] & 0x80) {
    d.constant = true;
    d.constValue = wdl ? p[1] : 0;
    sizes[0] = sizes[1] = sizes[2] = 0;
    return pos + 2;
  }
  if (!f.has(pos, 12)) return 0;
  d.blockExp = p[1];
  d.indexBits = p[2];
  d.realBlocks = readLe32(p + 4);
  // The extra p[3] blocks have size-table entries but no data; decompressPairs refuses to read
  // from them.
  d.numBlocks = d.realBlocks + p[3];
  d.maxLen = p[8];
  d.minLen = p[9];
  // A block of at least 2^3 bytes holds the 8 bytes that decompressPairs loads first.
  if (d.blockExp < 3 || d.blockExp > 30 || d.indexBits < 1 || d.indexBits > 40) return 0;
  // The decoder's 64-bit window can fall to 33 unread bits before a refill, so codes of up to 32
  // bits fit. A minimum of 1 keeps its shifts below 64.
  if (d.minLen < 1 || d.maxLen < d.minLen || d.maxLen > 32) return 0;
  // The 32-bit sum above may have wrapped, so it is checked again in 64 bits.
  if (uint64_t(d.realBlocks) + p[3] > 0xFFFFFFFFull) return 0;
  const int h = d.maxLen - d.minLen + 1;
  if (!f.has(pos, 12 + 2 * uint64_t(h))) return 0;
  d.offsets = p + 10;
  d.numSyms = readLe16(p + 10 + 2 * h);
  // At most 4095 symbols, so that no symbol has the number 0xFFF, the leaf mark.
  if (d.numSyms == 0 || d.numSyms > 4095) return 0;
  // An odd number of 3-byte entries is followed by one padding byte, which keeps the header's size
  // even.
  uint64_t headerSize = 12 + 2 * uint64_t(h) + 3 * uint64_t(d.numSyms) + (d.numSyms & 1);
  if (!f.has(pos, headerSize)) return 0;
  d.symPat = p + 12 + 2 * h;

  // Rounds up, so a last partial span has an entry too: 1000 positions with 8 index bits need 4.
  // Each entry takes 6 bytes, a block number and a 16-bit offset.
  d.numIndices = (tbSize + (uint64_t(1) << d.indexBits) - 1) >> d.indexBits;
  sizes[0] = 6 * d.numIndices;
  sizes[1] = 2 * uint64_t(d.numBlocks);
  sizes[2] = uint64_t(d.realBlocks) << d.blockExp;

  // base[i] is the lowest code of length minLen + i, worked out from the longest length down. With
  // lengths 1 to 3 and first symbols 3, 2, 0 the bases are 1, 1, 0: the codes are 1, 01, and 000
  // with 001.
  d.base.reset(new uint64_t[h]);
  d.base[h - 1] = 0;
  for (int i = h - 2; i >= 0; --i)
    d.base[i] = (d.base[i + 1] + readLe16(d.offsets + 2 * i) - readLe16(d.offsets + 2 * (i + 1))) / 2;
  // Moves each base to the top of 64 bits, so the decoder compares it with the bit stream
  // directly.
  for (int i = 0; i < h; ++i) d.base[i] <<= 64 - (d.minLen + i);

  d.symLen.reset(new uint16_t[d.numSyms]);
  // Must follow the setting of symPat and numSyms, which it reads.
  if (!computeSymbolLengths(d)) return 0;
  return pos + headerSize;
}

// Places the index tables, size tables and data areas of `count` sections
// (in order) from pos on; false if any of them lies outside the file.
bool placeAreas(const FileView& f, size_t pos, PairsData* const* sections, const uint64_t (*sizes)[3],
                int count) {
  for (int i = 0; i < count; ++i) {
    if (!f.has(pos, sizes[i][0])) return false;
    sections[i]->indexTable = f.base + pos;
    pos += sizes[i][0];
  }
  for (int i = 0; i < count; ++i) {
    if (!f.has(pos, sizes[i][1])) return false;
    sections[i]->sizeTable = f.base + pos;
    pos += sizes[i][1];
  }
  for (int i = 0; i < count; ++i) {
    // Each data area starts at a multiple of 64 in the file, so 130 becomes 192; the range check
    // comes after the rounding and covers the skipped bytes.
    pos = (pos + 63) & ~size_t(63);
    if (!f.has(pos, sizes[i][2])) return false;
    sections[i]->data = f.base + pos;
    pos += sizes[i][2];
  }
  return true;
}

}  // namespace

void initDecodingTables() {
  if (tablesBuilt) return;
  for (int s = 0; s < 64; ++s) {
    int file = s & 7, rank = s >> 3;
    OffDiag[s] = int8_t(rank > file ? 1 : rank < file ? -1 : 0);
    DiagIndex[s] = int8_t(file == rank ? file : file + rank == 7 ? 8 + (7 - file) : 0);
    PawnFlap[s] = int8_t(rank == 0 || rank == 7 ? 0 : 6 * FILE_TO_FILE[file] + rank - 1);
  }
  for (int k = 0; k < 5; ++k)
    for (int n = 0; n < 64; ++n) Binomial[k][n] = choose(n, k + 1);
  for (int k = 0; k < 5; ++k)
    for (int f = 0; f < 4; ++f) {
      // The count restarts at 0 for each file, because each file has a section of its own.
      uint64_t s = 0;
      for (int j = 6 * f; j < 6 * f + 6; ++j) {
        PawnIndex[k][j] = s;
        // Adds the ways to place the k other pawns once the leading one stands at j. For two pawns
        // a2 leaves 47, so the indices for a3 start at 47 and those for a4 at 47 + 45 = 92.
        s += k == 0 ? 1 : Binomial[k - 1][PAWN_TWIST[int(INV_FLAP[j])]];
      }
      PawnFactor[k][f] = s;
    }
  // Placements of two kings with the first in the a1-d1-d4 triangle.
  static const int FIRST_KING[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
  for (auto& row : KKIndex)
    for (auto& v : row) v = -1;
  int next = 0;
  // A first king off the diagonal leaves no symmetry, so each square not touching it counts.
  for (int t = 0; t < 6; ++t)
    for (int s = 0; s < 64; ++s)
      if (!adjacentOrSame(FIRST_KING[t], s)) KKIndex[t][s] = int16_t(next++);
  // With the first king on the diagonal a reflection is still free, so the second king is taken
  // below it only. Numbers up to 440 are used by then.
  for (int t = 6; t < 10; ++t)
    for (int s = 0; s < 64; ++s)
      if (!adjacentOrSame(FIRST_KING[t], s) && (s & 7) > (s >> 3)) KKIndex[t][s] = int16_t(next++);
  // Pairs with both kings on the diagonal come last, as 441 to 461.
  for (int t = 6; t < 10; ++t)
    for (int s = 0; s < 64; ++s)
      if (!adjacentOrSame(FIRST_KING[t], s) && (s & 7) == (s >> 3)) KKIndex[t][s] = int16_t(next++);
  tablesBuilt = true;
}

int kkIndexForTest(int t, int s) { return KKIndex[t][s]; }

// Needs the material fields of e (numPieces, pieceCount, pawns, hasPawns, encType) filled in
// beforehand. The sections keep pointers into data, which must therefore outlive e. A false return
// can leave e partly filled.
bool parseWdl(TbEntry& e, const uint8_t* data, size_t size) {
  FileView f{data, size};
  if (!f.has(0, 6)) return false;
  const bool split = data[4] & 1;
  const bool fileSections = data[4] & 2;
  if (fileSections != e.hasPawns) return false;
  e.split = split;
  e.numSections = e.hasPawns ? 4 : 1;
  const int n = e.numPieces;
  if (n < 2 || n > MAX_TB_PIECES) return false;
  size_t pos = 5;

  int order[4][2], order2[4][2];
  for (int fs = 0; fs < e.numSections; ++fs) {
    const int extra = e.hasPawns && e.pawns[1] > 0 ? 1 : 0;
    if (!f.has(pos, 1 + extra + uint64_t(n))) return false;
    // Each descriptor byte serves both sides, side 0 in the low nibble and side 1 in the high one:
    // 0xE6 is code 6 for side 0 and 14 for side 1.
    order[fs][0] = data[pos] & 15;
    order[fs][1] = data[pos] >> 4;
    // 15 stands for no second pawn group, the value calcFactorsPawn tests for.
    order2[fs][0] = extra ? data[pos + 1] & 15 : 15;
    order2[fs][1] = extra ? data[pos + 1] >> 4 : 15;
    for (int i = 0; i < MAX_TB_PIECES; ++i) {
      const uint8_t byte = i < n ? data[pos + 1 + extra + i] : 0;
      e.sides[fs][0].pieceOrder[i] = byte & 15;
      e.sides[fs][1].pieceOrder[i] = byte >> 4;
    }
    pos += 1 + extra + n;
    for (int side = 0; side < 2; ++side) {
      SideData& sd = e.sides[fs][side];
      // An unsplit table stores side 0 only, so side 1 gets no factors and no data.
      if (!split && side == 1) continue;
      if (!orderMatchesMaterial(e, sd.pieceOrder)) return false;
      setNorm(e, sd);
      bool ok = e.hasPawns ? calcFactorsPawn(e, sd, order[fs][side], order2[fs][side], fs)
                           : calcFactorsPiece(e, sd, order[fs][side]);
      if (!ok) return false;
    }
  }
  // The leading pawns are looked up by section 0's code; every section must
  // agree on it and keep the pawn groups in front.
  if (e.hasPawns) {
    for (int fs = 0; fs < 4; ++fs)
      for (int side = 0; side < (split ? 2 : 1); ++side) {
        const uint8_t* po = e.sides[fs][side].pieceOrder;
        int lead = e.sides[0][side].pieceOrder[0];
        if ((lead & 7) != 1) return false;
        for (int i = 0; i < e.pawns[0]; ++i)
          if (po[i] != lead) return false;
        for (int i = e.pawns[0]; i < e.pawns[0] + e.pawns[1]; ++i)
          if (po[i] != (lead ^ 8)) return false;
      }
    // Side 1's lead must be the same pawns as side 0's (probes take the
    // colour from side 0).
    if (split && e.sides[0][1].pieceOrder[0] != e.sides[0][0].pieceOrder[0]) return false;
  }
  // The section headers start at an even offset.
  pos += pos & 1;

  PairsData* sections[8];
  uint64_t sizes[8][3];
  int count = 0;
  for (int fs = 0; fs < e.numSections; ++fs)
    for (int side = 0; side < (split ? 2 : 1); ++side) {
      uint8_t flags;
      SideData& sd = e.sides[fs][side];
      // Headers follow one another in the file, and all tables and data come after the last one,
      // so the areas can be placed only when every size is known.
      pos = setupPairs(f, pos, sd.tbSize, true, sd.pairs, flags, sizes[count]);
      if (pos == 0) return false;
      sections[count++] = &sd.pairs;
    }
  return placeAreas(f, pos, sections, sizes, count);
}

// Works like parseWdl, but a section has one side, read from the low nibbles. d keeps a pointer to
// e as well as pointers into data, so both must outlive it.
bool parseDtz(DtzEntry& d, const TbEntry& e, const uint8_t* data, size_t size) {
  FileView f{data, size};
  if (!f.has(0, 6)) return false;
  if (bool(data[4] & 2) != e.hasPawns) return false;
  d.wdl = &e;
  d.numSections = e.hasPawns ? 4 : 1;
  const int n = e.numPieces;
  if (n < 2 || n > MAX_TB_PIECES) return false;
  size_t pos = 5;
  int order[4], order2[4];
  const int numSections = e.hasPawns ? 4 : 1;
  for (int fs = 0; fs < numSections; ++fs) {
    const int extra = e.hasPawns && e.pawns[1] > 0 ? 1 : 0;
    if (!f.has(pos, 1 + extra + uint64_t(n))) return false;
    order[fs] = data[pos] & 15;
    order2[fs] = extra ? data[pos + 1] & 15 : 15;
    SideData& sd = d.sections[fs];
    for (int i = 0; i < MAX_TB_PIECES; ++i) sd.pieceOrder[i] = i < n ? data[pos + 1 + extra + i] & 15 : 0;
    pos += 1 + extra + n;
    if (!orderMatchesMaterial(e, sd.pieceOrder)) return false;
    setNorm(e, sd);
    bool ok = e.hasPawns ? calcFactorsPawn(e, sd, order[fs], order2[fs], fs)
                         : calcFactorsPiece(e, sd, order[fs]);
    if (!ok) return false;
  }
  if (e.hasPawns) {
    int lead = d.sections[0].pieceOrder[0];
    if ((lead & 7) != 1) return false;
    for (int fs = 0; fs < 4; ++fs) {
      const uint8_t* po = d.sections[fs].pieceOrder;
      for (int i = 0; i < e.pawns[0]; ++i)
        if (po[i] != lead) return false;
      for (int i = e.pawns[0]; i < e.pawns[0] + e.pawns[1]; ++i)
        if (po[i] != (lead ^ 8)) return false;
    }
  }
  pos += pos & 1;

  PairsData* sections[4];
  uint64_t sizes[4][3];
  for (int fs = 0; fs < d.numSections; ++fs) {
    // Passing false for wdl makes a constant section's value 0; the flags are kept per section for
    // the value maps below.
    pos = setupPairs(f, pos, d.sections[fs].tbSize, false, d.sections[fs].pairs, d.flags[fs], sizes[fs]);
    if (pos == 0) return false;
    sections[fs] = &d.sections[fs].pairs;
  }
  // Sections with flag 2 have four value lists here, each a length byte and then its entries.
  // mapIdx points past the length byte: if the first list has 3 entries, it starts at 1 and the
  // second at 5.
  d.map = data + pos;
  for (int fs = 0; fs < d.numSections; ++fs) {
    if (!(d.flags[fs] & 2)) continue;
    for (int i = 0; i < 4; ++i) {
      if (!f.has(pos, 1) || !f.has(pos + 1, data[pos])) return false;
      size_t idx = pos + 1 - size_t(d.map - data);
      // Offsets are stored in 16 bits.
      if (idx > 0xFFFF) return false;
      d.mapIdx[fs][i] = uint16_t(idx);
      pos += 1 + data[pos];
    }
  }
  pos += pos & 1;
  return placeAreas(f, pos, sections, sizes, d.numSections);
}

// Takes the squares in the order of sd.pieceOrder, and mirrors and sorts them in place, so the
// caller's array is changed.
uint64_t encodePiece(const TbEntry& e, const SideData& sd, int* pos) {
  const int n = e.numPieces;
  // Three reflections bring the first piece into the a1-d1-d4 triangle: left to right, top to
  // bottom, then along the diagonal. All pieces move together, so the position stays equivalent.
  if (pos[0] & 4)
    for (int i = 0; i < n; ++i) pos[i] ^= 7;
  if (pos[0] & 32)
    for (int i = 0; i < n; ++i) pos[i] ^= 56;
  // While pieces stand on the diagonal the reflection is undecided; the first one off it decides,
  // but only if it belongs to the leading group.
  int i = 0;
  while (i < n && OffDiag[pos[i]] == 0) ++i;
  if (i < (e.encType == 0 ? 3 : 2) && i < n && OffDiag[pos[i]] > 0)
    for (int j = 0; j < n; ++j) pos[j] = flipDiag(pos[j]);

  uint64_t idx;
  if (e.encType == 0) {
    // a and b count earlier leading pieces on lower squares; subtracting them closes the gaps,
    // leaving 63 and then 62 numbers.
    int a = pos[1] > pos[0];
    int b = (pos[2] > pos[0]) + (pos[2] > pos[1]);
    // Four blocks, by which piece is first off the diagonal. They hold 6 * 63 * 62 = 23436, 4 * 28
    // * 62 = 6944, 4 * 7 * 28 = 784 and 4 * 7 * 6 = 168 placements, so they start at 0, 23436,
    // 30380 and 31164 and end at 31332.
    if (OffDiag[pos[0]])
      idx = uint64_t(TRIANGLE[pos[0]]) * 3906 + uint64_t(pos[1] - a) * 62 + uint64_t(pos[2] - b);
    else if (OffDiag[pos[1]])
      idx = 23436 + uint64_t(DiagIndex[pos[0]]) * 1736 + uint64_t(LOWER_INDEX[pos[1]]) * 62 +
            uint64_t(pos[2] - b);
    else if (OffDiag[pos[2]])
      idx = 30380 + uint64_t(DiagIndex[pos[0]]) * 196 + uint64_t(DiagIndex[pos[1]] - a) * 28 +
            uint64_t(LOWER_INDEX[pos[2]]);
    else
      idx = 31164 + uint64_t(DiagIndex[pos[0]]) * 42 + uint64_t(DiagIndex[pos[1]] - a) * 6 +
            uint64_t(DiagIndex[pos[2]] - b);
    i = 3;
  } else if (e.encType == 1) {
    int b = (pos[2] > pos[0]) + (pos[2] > pos[1]);
    idx = uint64_t(KKIndex[TRIANGLE[pos[0]]][pos[1]]);
    if (idx < 441)
      idx += 441 * uint64_t(pos[2] - b);
    else
      idx = 26901 + idx + 21 * uint64_t(LOWER_INDEX[pos[2]]) - (OffDiag[pos[2]] ? 0 : 21 * uint64_t(b));
    i = 3;
  } else {
    idx = uint64_t(KKIndex[TRIANGLE[pos[0]]][pos[1]]);
    i = 2;
  }
  idx *= sd.factors[0];

  while (i < n) {
    const int t = sd.norm[i];
    // Pieces of a group are alike, so sorting gives every arrangement of them the same index.
    std::sort(pos + i, pos + i + t);
    uint64_t s = 0;
    for (int m = i; m < i + t; ++m) {
      // Skips squares taken by earlier groups. With 4 and 9 left for a pair, the sum is C(4, 1) +
      // C(9, 2) = 40, a number no other pair has.
      int below = 0;
      for (int l = 0; l < i; ++l) below += pos[l] < pos[m];
      s += Binomial[m - i][pos[m] - below];
    }
    idx += s * sd.factors[i];
    i += t;
  }
  return idx;
}

// Moves the leading pawn nearest the edge, and of those the least advanced, to pos[0] and returns
// its file section. With d4 and g2 the flaps are 20 and 6, so g2 leads and the section is 1.
// encodePawn relies on this order.
int pawnFile(const TbEntry& e, int* pos) {
  for (int i = 1; i < e.pawns[0]; ++i)
    if (PawnFlap[pos[0]] > PawnFlap[pos[i]]) std::swap(pos[0], pos[i]);
  return FILE_TO_FILE[pos[0] & 7];
}

uint64_t encodePawn(const TbEntry& e, const SideData& sd, int* pos) {
  const int n = e.numPieces;
  // Only the left-right mirror applies, since pawns move one way.
  if (pos[0] & 4)
    for (int i = 0; i < n; ++i) pos[i] ^= 7;
  const int lead = e.pawns[0];
  // Descending order pairs each pawn with the right binomial below. With a2 leading and the other
  // pawn on h2 the index is 0 + 46, the last of the 47 placements for a2.
  std::sort(pos + 1, pos + lead, [](int a, int b) { return PAWN_TWIST[a] > PAWN_TWIST[b]; });

  int t = lead - 1;
  uint64_t idx = PawnIndex[t][PawnFlap[pos[0]]];
  for (int i = t; i > 0; --i) idx += Binomial[t - i][PAWN_TWIST[pos[i]]];
  idx *= sd.factors[0];

  int i = lead;
  if (e.pawns[1] > 0) {
    const int end = i + e.pawns[1];
    std::sort(pos + i, pos + end);
    uint64_t s = 0;
    for (int m = i; m < end; ++m) {
      int below = 0;
      for (int l = 0; l < i; ++l) below += pos[l] < pos[m];
      // The further 8 removes the first rank, where no pawn can stand.
      s += Binomial[m - i][pos[m] - below - 8];
    }
    idx += s * sd.factors[i];
    i = end;
  }
  // The remaining groups are numbered as in encodePiece.
  while (i < n) {
    const int g = sd.norm[i];
    std::sort(pos + i, pos + i + g);
    uint64_t s = 0;
    for (int m = i; m < i + g; ++m) {
      int below = 0;
      for (int l = 0; l < i; ++l) below += pos[l] < pos[m];
      s += Binomial[m - i][pos[m] - below];
    }
    idx += s * sd.factors[i];
    i += g;
  }
  return idx;
}

// Returns the stored byte for position idx, or -1 when the tables contradict each other. It finds
// the block, skips whole symbols in it, then descends into the symbol that covers the position.
int decompressPairs(const PairsData& d, uint64_t idx) {
  if (d.constant) return d.constValue;

  // Each index entry describes the middle of its span, hence the half span subtracted below. With
  // 4 index bits, idx 35 is entry 2 at 3 - 8 = -5; a stored offset of 2 makes lit -3, three values
  // before the block named.
  const uint64_t mainIdx = idx >> d.indexBits;
  if (mainIdx >= d.numIndices) return -1;
  const uint8_t* entry = d.indexTable + 6 * mainIdx;
  int64_t lit = int64_t(idx & ((uint64_t(1) << d.indexBits) - 1)) - (int64_t(1) << (d.indexBits - 1)) +
                readLe16(entry + 4);
  uint32_t block = readLe32(entry);
  if (block >= d.numBlocks) return -1;

  if (lit < 0) {
    while (lit < 0) {
      if (block == 0) return -1;
      --block;
      // The size table stores each block's number of values less one. From lit -3, a preceding
      // entry of 99 gives 97.
      lit += int64_t(readLe16(d.sizeTable + 2 * uint64_t(block))) + 1;
    }
  } else {
    while (lit > readLe16(d.sizeTable + 2 * uint64_t(block))) {
      lit -= int64_t(readLe16(d.sizeTable + 2 * uint64_t(block))) + 1;
      if (++block >= d.numBlocks) return -1;
    }
  }
  if (block >= d.realBlocks) return -1;

  const uint8_t* const blockStart = d.data + (uint64_t(block) << d.blockExp);
  const uint64_t blockSize = uint64_t(1) << d.blockExp;
  // The window holds the next code at its top bit, in line with the shifted bases.
  uint64_t code = readBe64(blockStart);
  uint64_t next = 8;
  int bitsUsed = 0;
  const int m = d.minLen;
  uint32_t sym;
  for (;;) {
    int l = m;
    while (code < d.base[l - m]) ++l;  // base of the longest length is 0
    sym = readLe16(d.offsets + 2 * (l - m)) + uint32_t((code - d.base[l - m]) >> (64 - l));
    if (sym >= d.numSyms) return -1;
    // Here lit falls inside this symbol; otherwise the symbol's symLen + 1 values are skipped at
    // once.
    if (lit <= d.symLen[sym]) break;
    lit -= int64_t(d.symLen[sym]) + 1;
    code <<= l;
    bitsUsed += l;
    if (bitsUsed >= 32) {
      // Half the window is spent, so the next 32 bits go right below the unread ones: after 40
      // bits, 24 remain and the new word is shifted up by 8.
      bitsUsed -= 32;
      // Past the block's last word only bits a sound file never uses remain;
      // they stay zero instead of being read from outside the block.
      if (next + 4 <= blockSize) code |= uint64_t(readBe32(blockStart + next)) << bitsUsed;
      next += 4;
    }
  }
  // Lengths strictly decrease from parent to child (checked at load), so the
  // descent ends at a leaf.
  while (d.symLen[sym] != 0) {
    const uint8_t* w = d.symPat + 3 * sym;
    uint32_t left = ((uint32_t(w[1]) & 15) << 8) | w[0];
    // The left child covers the first symLen + 1 values; a later position is counted from the
    // start of the right child.
    if (lit <= d.symLen[left]) {
      sym = left;
    } else {
      lit -= int64_t(d.symLen[left]) + 1;
      sym = (uint32_t(w[2]) << 4) | (w[1] >> 4);
    }
  }
  // A leaf keeps its value in the first byte of its entry.
  return d.symPat[3 * sym];
}

}  // namespace tarq::tb
