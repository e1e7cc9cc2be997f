// Material entries and the endgame registries.
#include <cctype>
#include <string>
#include <utility>

#include "eval_fixture.h"

namespace tarq::test {
namespace {

const MaterialEntry& entryOf(EvalBoard& e) { return probeMaterial(e.board, *e.board.st); }

// Every material configuration of up to two knights, two bishops, two
// rooks, a queen and two pawns a side: where materialIsPlain says the table
// entry holds nothing but the phase, computeMaterial must agree, so that
// the network's evaluation may skip the table.
TEST(MaterialEntry, PlainMaterialNeedsNoEntry) {
  EvalBoard e;
  int plainCount = 0;
  std::string fen;
  const auto side = [](int code, bool white) {
    // Pieces on the back rank beside the king, pawns in front on a and b:
    // no piece ever attacks either king.
    const int pawns = code % 3, knights = code / 3 % 3, bishops = code / 9 % 3, rooks = code / 27 % 3,
              queens = code / 81;
    char back[9] = "....K...", front[9] = "........";
    const char order[] = {'Q', 'R', 'R', 'B', 'B', 'N', 'N'};
    const int wanted[] = {queens, rooks > 0, rooks > 1, bishops > 0, bishops > 1, knights > 0, knights > 1};
    const int squares[] = {3, 0, 7, 2, 5, 1, 6};
    for (int i = 0; i < 7; ++i)
      if (wanted[i]) back[squares[i]] = order[i];
    for (int i = 0; i < pawns; ++i) front[i] = 'P';
    std::string b = back, f = front;
    if (!white)
      for (std::string* s : {&b, &f})
        for (char& c : *s) c = char(std::tolower(c));
    return std::make_pair(b, f);
  };
  const auto rank = [](const std::string& r) {
    std::string out;
    int gap = 0;
    for (char c : r) {
      if (c == '.') {
        ++gap;
        continue;
      }
      if (gap) out += char('0' + gap);
      gap = 0;
      out += c;
    }
    if (gap) out += char('0' + gap);
    return out;
  };
  for (int w = 0; w < 162; ++w)
    for (int k = 0; k < 162; ++k) {
      const auto [wb, wf] = side(w, true);
      const auto [kb, kf] = side(k, false);
      fen = rank(kb) + "/" + rank(kf) + "/8/8/8/8/" + rank(wf) + "/" + rank(wb) + " w - - 0 1";
      e.set(fen);
      const Board& b = e.board;
      if (!materialIsPlain(b, *b.st)) continue;
      ++plainCount;
      MaterialEntry m;
      computeMaterial(b, *b.st, m);
      ASSERT_EQ(m.evalFunction, 0) << fen;
      ASSERT_EQ(m.scaleFunction[WHITE], 0) << fen;
      ASSERT_EQ(m.scaleFunction[BLACK], 0) << fen;
      ASSERT_EQ(m.scaleFactor[WHITE], SCALE_NORMAL) << fen;
      ASSERT_EQ(m.scaleFactor[BLACK], SCALE_NORMAL) << fen;
      ASSERT_EQ(m.phase, materialPhase(b.st->nonPawnMaterial[WHITE], b.st->nonPawnMaterial[BLACK])) << fen;
    }
  EXPECT_GT(plainCount, 0);
  // The borders: rook and two pawns against rook and pawn has its own rule.
  e.set("r3k3/p7/8/8/8/8/PP6/R3K3 w - - 0 1");
  EXPECT_FALSE(materialIsPlain(e.board, *e.board.st));
  e.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_TRUE(materialIsPlain(e.board, *e.board.st));
}

TEST(MaterialEntry, Configurations) {
  struct Case {
    const char* fen;
    int evalFunction, scaleWhite, scaleBlack, factorWhite, factorBlack, phase;
  };
  const Case cases[] = {
      // Start position: full middle game, nothing special.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0, 0, 64, 64, 128},
      // Bare kings: no winning chances for either side.
      {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 0, 0},
      // KRK by the general rule (1282 >= 1282), both colourings.
      {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", 2 * EG_KXK, 0, 0, 64, 64, 0},
      {"r7/8/8/4k3/8/8/8/4K3 w - - 0 1", 2 * EG_KXK + 1, 0, 0, 64, 64, 0},
      // KBK: no function, White's factor 0.
      {"8/8/8/4k3/8/8/8/2B1K3 w - - 0 1", 0, 0, 0, 0, 0, 0},
      // Registry hits.
      {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 2 * EG_KPK, 0, 0, 64, 64, 0},
      {"8/8/8/4k3/8/4p3/8/4K3 w - - 0 1", 2 * EG_KPK + 1, 0, 0, 64, 64, 0},
      {"r7/8/8/4k3/8/8/4P3/R3K3 w - - 0 1", 0, 2 * SC_KRPKR, 0, 64, 64, 0},
      {"r7/4p3/8/4k3/8/8/8/R3K3 w - - 0 1", 0, 0, 2 * SC_KRPKR + 1, 64, 64, 0},
      // Lone bishop and three pawns against a bishop: the bishop-and-pawns rule.
      {"2b5/8/8/4k3/8/8/PPP5/2B1K3 w - - 0 1", 0, 2 * SC_KBPSK, 0, 64, 0, 0},
      // ... with one pawn the registry (KBPKB) decides.
      {"2b5/8/8/4k3/8/8/P7/2B1K3 w - - 0 1", 0, 2 * SC_KBPKB, 0, 64, 64, 0},
      // Queen against rook and pawns.
      {"r7/5ppp/8/4k3/8/8/8/3QK3 w - - 0 1", 0, 2 * SC_KQKRPS, 0, 64, 64, 0},
      // Pawn endings.
      {"8/8/8/4k3/8/8/PP6/4K3 w - - 0 1", 0, 2 * SC_KPSK, 0, 64, 0, 0},
      {"8/pp6/8/4k3/8/8/8/4K3 w - - 0 1", 0, 0, 2 * SC_KPSK + 1, 0, 64, 0},
      {"8/p7/8/4k3/8/8/P7/4K3 w - - 0 1", 0, 2 * SC_KPKP, 2 * SC_KPKP + 1, 64, 64, 0},
      {"8/pp6/8/4k3/8/8/P7/4K3 w - - 0 1", 0, 0, 0, 64, 64, 0},
      // Pawnless small edges: two bishops against one gives 4, a rook and a
      // knight against two knights 14 for both, a minor against a minor 0.
      {"8/8/8/4k1b1/8/8/8/2B1KB2 w - - 0 1", 0, 0, 0, 4, 0, 0},
      {"8/8/8/4k1nn/8/8/8/R2NK3 w - - 0 1", 0, 0, 0, 14, 14, 0},
      {"8/8/8/4k2n/8/8/8/4K1N1 w - - 0 1", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    const MaterialEntry& m = entryOf(e);
    EXPECT_EQ(m.key, e.board.st->materialKey) << c.fen;
    EXPECT_EQ(m.evalFunction, c.evalFunction) << c.fen;
    EXPECT_EQ(m.scaleFunction[WHITE], c.scaleWhite) << c.fen;
    EXPECT_EQ(m.scaleFunction[BLACK], c.scaleBlack) << c.fen;
    if (!c.evalFunction) {
      EXPECT_EQ(m.scaleFactor[WHITE], c.factorWhite) << c.fen;
      EXPECT_EQ(m.scaleFactor[BLACK], c.factorBlack) << c.fen;
    }
    EXPECT_EQ(m.phase, c.phase) << c.fen;
  }
}

TEST(MaterialEntry, ImbalanceIsZeroForEqualArmiesAndForRegistryHits) {
  EvalBoard start("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(entryOf(start).imbalance, 0);
  EvalBoard krpkr("r7/8/8/4k3/8/8/4P3/R3K3 w - - 0 1");
  EXPECT_EQ(entryOf(krpkr).imbalance, 0);
}

TEST(MaterialEntry, ImbalanceWorkedExamples) {
  struct Case {
    const char* fen;
    int imbalance;
  };
  // Bishop pair and a pawn against a rook: White's counts pair 1, bishops 2,
  // pawns 1; Black's rooks 1. bonus(W) = 1 x 1667 + 1 x (40 + 36 x 0)
  //   + 2 x (0 x 1 + 104 x 1 + 4 x 0 + 0 x 2 + 59 x 0 + 65 x 0 + 42 x 0)
  //   = 1667 + 40 + 208 = 1915; bonus(B) = 1 x (-26 x 0 - 2 x 0 + 47 x 0
  //   + 105 x 0 - 149 x 1 + 46 x 1 + 39 x 1 + 24 x 0 - 24 x 2) = -112.
  //   (1915 + 112) / 16 = 126.
  const Case cases[] = {
      {"4k3/8/8/8/8/8/4P3/2B1KB1r w - - 0 1", 126},
      {"2b1kb1R/4p3/8/8/8/8/8/4K3 w - - 0 1", -126},  // colours exchanged
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    EXPECT_EQ(entryOf(e).imbalance, c.imbalance) << c.fen;
  }
}

TEST(MaterialEntry, RecomputedOnKeyMismatchAndReplaced) {
  EvalBoard e("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1");
  MaterialEntry& m = probeMaterial(e.board, *e.board.st);
  m.key ^= 1;  // a different configuration on the same slot
  m.evalFunction = 99;
  const MaterialEntry& again = probeMaterial(e.board, *e.board.st);
  EXPECT_EQ(&again, &m);
  EXPECT_EQ(again.key, e.board.st->materialKey);
  EXPECT_EQ(again.evalFunction, 2 * EG_KPK);
}

TEST(EndgameRegistry, SixteenSortedSlotsWithBothColourings) {
  initTablesOnce();
  for (const RegistrySlot* table : {EvalRegistry, ScaleRegistry}) {
    for (int i = 0; i < 16; ++i) {
      EXPECT_NE(table[i].code, 0u) << i;
      if (i) {
        EXPECT_LT(table[i - 1].key, table[i].key) << i;
      }
    }
  }
  struct Signature {
    const char* text;
    int number;
    bool eval;
  };
  const Signature signatures[] = {
      {"KPK", EG_KPK, true},         {"KNNK", EG_KNNK, true},       {"KBNK", EG_KBNK, true},
      {"KRKP", EG_KRKP, true},       {"KRKB", EG_KRKB, true},       {"KRKN", EG_KRKN, true},
      {"KQKP", EG_KQKP, true},       {"KQKR", EG_KQKR, true},       {"KNPK", SC_KNPK, false},
      {"KNPKB", SC_KNPKB, false},    {"KRPKR", SC_KRPKR, false},    {"KRPKB", SC_KRPKB, false},
      {"KBPKB", SC_KBPKB, false},    {"KBPKN", SC_KBPKN, false},    {"KBPPKB", SC_KBPPKB, false},
      {"KRPPKRP", SC_KRPPKRP, false},
  };
  for (const Signature& s : signatures) {
    for (int strong = WHITE; strong <= BLACK; ++strong) {
      const uint64_t key = signatureKey(s.text, strong);
      const uint32_t expected = uint32_t(2 * s.number + strong);
      EXPECT_EQ(s.eval ? lookupEvalFunction(key) : lookupScaleFunction(key), expected) << s.text;
      EXPECT_EQ(s.eval ? lookupScaleFunction(key) : lookupEvalFunction(key), 0u) << s.text;
    }
  }
  // A real position's key is the signature's key.
  EvalBoard e("2r5/8/8/4k3/8/8/pp6/4K3 w - - 0 1");
  EXPECT_EQ(e.board.st->materialKey, signatureKey("KRPPK", BLACK));
}

}  // namespace
}  // namespace tarq::test
