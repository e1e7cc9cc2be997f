// Records as the trainer reads them: what a record means to the network
// (features from both sides, bucket, side-to-move score and result), which
// records are refused, FEN input, and reading and splitting files.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "datagen/gamerecord.h"
#include "datagen/record.h"
#include "dataset.h"
#include "synthetic.h"
#include "train_test_util.h"

namespace tarq::train {
namespace {

// Reports a refused FEN together with its text, then returns the record anyway, since a function
// with a return value cannot use ASSERT.
Record fromFen(const std::string& fen) {
  Record r;
  std::string error;
  EXPECT_TRUE(recordFromFen(fen, r, error)) << fen << ": " << error;
  return r;
}

// score and whiteResult are from white's side, as the record stores them, with results 0, 1 and 2
// for a black win, a draw and a white win. The stm fields are what the network should get: with
// black to move the score changes sign and the result is turned round, so -50 and 0 become 50 and
// 1.0.
struct FeatureCase {
  const char* fen;
  int score, whiteResult;
  std::vector<int> us, them;  // in ascending square order of the pieces
  float stmScore, stmResult;
};

TEST(RecordFeatures, IndicesScoreAndResultFromTheSideToMove) {
  // Ra1 (sq 0), Ke1 (4), ke8 (60); pe5 black pawn (36) in the last cases.
  const FeatureCase cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 100, 2, {192, 324, 764}, {632, 764, 324}, 100.0f, 1.0f},
      {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", 100, 2, {632, 764, 324}, {192, 324, 764}, -100.0f, 0.0f},
      {"4k3/8/8/4p3/8/8/8/4K3 w - - 0 1", -50, 1, {324, 384 + 36, 764}, {764, 36 ^ 56, 324}, -50.0f, 0.5f},
      {"4k3/8/8/4p3/8/8/8/4K3 b - - 0 1", -50, 0, {764, 36 ^ 56, 324}, {324, 384 + 36, 764}, 50.0f, 1.0f},
  };
  for (const FeatureCase& c : cases) {
    Record r = fromFen(c.fen);
    // A FEN carries neither score nor result, so both are filled in before decoding.
    r.score = int16_t(c.score);
    r.result = uint8_t(c.whiteResult);
    Sample s;
    decodeRecord(r, 1, s);
    // Has to hold before the comparisons below, which take s.count as the length of both lists.
    ASSERT_EQ(s.count, int(c.us.size())) << c.fen;
    EXPECT_EQ(std::vector<int>(s.us, s.us + s.count), c.us) << c.fen;
    EXPECT_EQ(std::vector<int>(s.them, s.them + s.count), c.them) << c.fen;
    EXPECT_EQ(s.score, c.stmScore) << c.fen;
    EXPECT_EQ(s.result, c.stmResult) << c.fen;
  }
}

// A position and its colour-flipped mirror (board turned upside down,
// colours and side to move swapped) must look the same to the network.
TEST(RecordFeatures, ColourFlippedMirrorLooksTheSame) {
  SyntheticOptions so;
  so.seed = 7;
  for (const Record& r : syntheticRecords(200, so)) {
    PlacedPiece flipped[MAX_PIECES];
    int n = 0;
    uint64_t occ = r.occupancy;
    // Visits the occupied squares from the lowest up: countr_zero finds the lowest set bit, occ &=
    // occ - 1 clears it, and i is the matching index into the piece codes. ^ 56 turns the rank
    // over and ^ 8 changes the colour, so a white rook on a1 (code 3, square 0) becomes a black
    // rook on a8 (code 11, square 56).
    for (int i = 0; occ; ++i, occ &= occ - 1) flipped[n++] = {std::countr_zero(occ) ^ 56, pieceCode(r, i) ^ 8};
    // Score and result are stored from white's side, so swapping the colours negates the one and
    // turns 2 into 0 in the other, while a draw stays 1.
    const Record m = packRecord(flipped, n, r.sideToMove ^ 1, -r.score, 2 - r.result);
    Sample a, b;
    decodeRecord(r, 8, a);
    decodeRecord(m, 8, b);
    std::vector<int> aUs(a.us, a.us + a.count), bUs(b.us, b.us + b.count);
    std::vector<int> aThem(a.them, a.them + a.count), bThem(b.them, b.them + b.count);
    // Turning the board over changes the order in which the pieces are met, so the lists hold the
    // same features in a different order and are sorted before they are compared.
    for (auto* v : {&aUs, &bUs, &aThem, &bThem}) std::sort(v->begin(), v->end());
    EXPECT_EQ(aUs, bUs);
    EXPECT_EQ(aThem, bThem);
    EXPECT_EQ(a.bucket, b.bucket);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.result, b.result);
  }
}

// The a-h mirror: each rank's squares reversed, nothing else changed.
TEST(FileMirror, SwapsTheFilesAndKeepsEverythingElse) {
  const struct {
    const char* fen;
    const char* mirrored;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "3k4/8/8/8/8/8/8/3K3R w - - 0 1"},
      {"r1b1k2r/pp3ppp/2n5/8/3P4/8/PP3PPP/R3K2R b - - 12 40", "r2k1b1r/ppp3pp/5n2/8/4P3/8/PPP3PP/R2K3R b - - 12 40"},
      {"7k/8/8/8/8/8/8/K7 w - - 3 9", "k7/8/8/8/8/8/8/7K w - - 3 9"},
  };
  for (const auto& c : cases) {
    Record r = fromFen(c.fen);
    // Values that must come through unchanged. Unlike the colour flip, this mirror leaves white as
    // white, so the score must not change its sign.
    r.score = -321;
    r.result = 2;
    ASSERT_TRUE(hasFileMirror(r)) << c.fen;
    Record expected = fromFen(c.mirrored);
    expected.score = -321;
    expected.result = 2;
    const Record m = mirrorFiles(r);
    // Compares the whole record as raw bytes, so the clock, the move number, the side to move and
    // the order of the piece codes must match too, not just the squares.
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0) << c.fen;
    // Mirroring twice must give back the very same bytes.
    const Record back = mirrorFiles(m);
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0) << c.fen;
  }
}

// Mirroring puts a king from e1 on d1, where the usual castling rights have no meaning, so a
// position that still has such rights gets no copy. Of the four records the second and third have
// rights, which leaves two copies.
TEST(FileMirror, OnlyPositionsWithoutCastlingRightsGetACopy) {
  std::vector<Record> records = {fromFen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"),
                                 fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"),
                                 fromFen("4k2r/8/8/8/8/8/8/4K3 b k - 0 1"),
                                 fromFen("r1b1k2r/pp3ppp/2n5/8/3P4/8/PP3PPP/R3K2R b - - 12 40")};
  // Taken before the call, because appendFileMirrors adds to the vector it is given. The originals
  // must stay in front, byte for byte.
  const std::vector<Record> originals = records;
  EXPECT_EQ(appendFileMirrors(records), 2u);
  // Stops the test if the size is wrong, since records 4 and 5 are read below.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(std::memcmp(records.data(), originals.data(), 4 * sizeof(Record)), 0);
  // The copies follow the originals in the same order, so record 0's mirror comes at index 4 and
  // record 3's at index 5.
  const Record m0 = mirrorFiles(originals[0]), m3 = mirrorFiles(originals[3]);
  EXPECT_EQ(std::memcmp(&records[4], &m0, sizeof(Record)), 0);
  EXPECT_EQ(std::memcmp(&records[5], &m3, sizeof(Record)), 0);
}

// The net sees the mirror as the same pieces, each on the mirrored square of
// its own perspective's board: feature f becomes f ^ 7, from both sides.
TEST(FileMirror, FeaturesCorrespondSquareBySquare) {
  SyntheticOptions so;
  so.seed = 11;
  for (const Record& r : syntheticRecords(200, so)) {
    Sample a, b;
    decodeRecord(r, 8, a);
    decodeRecord(mirrorFiles(r), 8, b);
    ASSERT_EQ(a.count, b.count);
    std::vector<int> aUs, aThem;
    for (int i = 0; i < a.count; ++i) {
      // The low three bits of a feature are the file, so ^ 7 reverses it and leaves the rank and
      // the kind of piece alone: 192, an own rook on a1, becomes 199, the rook on h1. Black's view
      // changes just the rank bits, so the rule is the same for both lists.
      aUs.push_back(a.us[i] ^ 7);
      aThem.push_back(a.them[i] ^ 7);
    }
    std::vector<int> bUs(b.us, b.us + b.count), bThem(b.them, b.them + b.count);
    for (auto* v : {&aUs, &bUs, &aThem, &bThem}) std::sort(v->begin(), v->end());
    EXPECT_EQ(aUs, bUs);
    EXPECT_EQ(aThem, bThem);
    EXPECT_EQ(a.bucket, b.bucket);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.result, b.result);
  }
}

TEST(RecordFeatures, OutputBucketByPieceCount) {
  // All the rows agree with (pieces - 2) * buckets / 32 rounded down. With 8 buckets, 17 pieces
  // give 120 / 32 = 3 and 18 give 128 / 32 = 4, and the full 32 pieces stay in the last bucket
  // with 240 / 32 = 7.
  struct Case {
    int pieces, buckets, bucket;
  } cases[] = {{2, 1, 0}, {32, 1, 0}, {2, 8, 0}, {5, 8, 0}, {6, 8, 1}, {17, 8, 3}, {18, 8, 4}, {31, 8, 7},
               {32, 8, 7}, {32, 3, 2}, {12, 2, 0}, {18, 2, 1}};
  for (const Case& c : cases) {
    Record r{};
    // Sets as many low bits as there are pieces, so 5 pieces give binary 11111. The piece codes
    // all stay zero; such a record is no legal position, but the bucket depends on the number of
    // pieces alone.
    r.occupancy = c.pieces == 64 ? ~0ull : (uint64_t(1) << c.pieces) - 1;
    EXPECT_EQ(outputBucket(r, c.buckets), c.bucket) << c.pieces << " pieces, " << c.buckets << " buckets";
  }
}

TEST(RecordValidation, RejectsWhatTheFormatForbids) {
  // Codes are packed two to a byte in square order, the earlier piece in the low half. Byte 0
  // holds the rook and white's king, byte 1 the pawn and black's king. White's codes are 0 to 5
  // and black's are the same plus 8, which the damage below relies on: low half 5 makes the rook a
  // second king, and high half 4 makes black's king a white queen.
  const Record good = fromFen("4k3/8/8/4p3/8/8/8/R3K3 w - - 0 1");  // a1 R, e1 K, e5 p, e8 k
  EXPECT_EQ(validateRecord(good), "");
  struct Case {
    const char* label;
    void (*damage)(Record&);
    // A part of the message that must appear, so a record refused for some other reason does not
    // pass the case.
    const char* mentions;
  } cases[] = {
      {"piece code 6", [](Record& r) { r.pieces[0] = uint8_t((r.pieces[0] & 0xF0) | 6); }, "piece code 6"},
      {"piece code 15", [](Record& r) { r.pieces[1] = uint8_t((r.pieces[1] & 0xF0) | 15); }, "piece code 15"},
      {"33 pieces", [](Record& r) { r.occupancy = (uint64_t(1) << 33) - 1; }, "33 pieces"},
      {"two white kings", [](Record& r) { r.pieces[0] = uint8_t((r.pieces[0] & 0xF0) | 5); }, "2 white"},
      {"no black king", [](Record& r) { r.pieces[1] = uint8_t((r.pieces[1] & 0x0F) | 0x40); }, "0 black"},
      {"result 3", [](Record& r) { r.result = 3; }, "result 3"},
      {"side to move 2", [](Record& r) { r.sideToMove = 2; }, "side to move 2"},
      {"castling bit 4", [](Record& r) { r.castling = 16; }, "castling rights 16"},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so one fault at a time reaches the validator.
    Record r = good;
    c.damage(r);
    EXPECT_NE(validateRecord(r).find(c.mentions), std::string::npos) << c.label << ": " << validateRecord(r);
  }
}

TEST(Fen, BadInputIsRefusedWithAReason) {
  const char* bad[] = {
      "",
      "4k3/8/8/8/8/8/8/4K3",            // no side to move
      "4k3/8/8/8/8/8/8/4K3 x - - 0 1",  // bad side
      "4k3/8/8/8/8/8/8/4KX2 w - - 0 1",  // bad letter
      "4k3/8/8/8/8/8/8/4K4 w - - 0 1",  // 9 squares
      "4k3/8/8/8/8/8/4K3 w - - 0 1",    // 7 ranks
      "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",  // 9 ranks
      "8/8/8/8/8/8/8/4K3 w - - 0 1",    // no black king
      "rnbqkbnr/pppppppp/pppppppp/8/8/PPPPPPPP/PPPPPPPP/RNBQKBNR w - - 0 1",  // 48 pieces
  };
  for (const char* fen : bad) {
    Record r;
    std::string error;
    EXPECT_FALSE(recordFromFen(fen, r, error)) << fen;
    EXPECT_FALSE(error.empty()) << fen;
  }
  // A good FEN after the bad ones, with every field in use, including an en passant square that
  // must be accepted.
  const Record r = fromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b Kq e3 7 12");
  EXPECT_EQ(std::popcount(r.occupancy), 32);
  EXPECT_EQ(r.sideToMove, 1);
  // The rights are a bit mask: K is bit 0 with value 1, and q is bit 3 with value 8.
  EXPECT_EQ(r.castling, 1 | 8);
  EXPECT_EQ(r.halfmoveClock, 7);
  EXPECT_EQ(r.fullmove, 12);
}

// The engine's datagen writes records with its own code: both sides must
// agree on every byte and on which records are valid.
TEST(RecordFormat, AgreesWithDatagen) {
  SyntheticOptions so;
  so.seed = 3;
  std::vector<Record> records = syntheticRecords(300, so);
  for (size_t i = 0; i < records.size(); ++i) {
    Record& r = records[i];
    // The casts wrap on purpose over 300 records. The clock takes every byte value and starts
    // again at 256, the castling mask runs through 0 to 15, and the move number passes 65535 at i
    // = 219, where 65700 becomes 164. Both bytes of the move number are thus exercised.
    r.halfmoveClock = uint8_t(i);
    r.castling = uint8_t(i % 16);
    r.fullmove = uint16_t(i * 300);
    PackedRecord packed;
    std::memcpy(packed.bytes, &r, 32);
    TrainingPosition p;
    // unpackRecord returns null when it accepts a record, so a non-null result here is a failure.
    ASSERT_EQ(unpackRecord(packed, p), nullptr);
    const PackedRecord again = packRecord(p);
    ASSERT_EQ(std::memcmp(again.bytes, &r, 32), 0) << "record " << i;
    int white = 0;
    // Empty squares have a code of their own and are left out first; of the rest, codes below 8
    // are white. The count must match the one taken from the packed codes below.
    for (int s = 0; s < 64; ++s) white += p.piece[s] != RECORD_NO_PIECE && p.piece[s] < 8;
    int whiteHere = 0;
    for (int k = 0; k < std::popcount(r.occupancy); ++k) whiteHere += pieceCode(r, k) < 8;
    EXPECT_EQ(white, whiteHere);
    EXPECT_EQ(p.score, r.score);
  }
  // Damaged copies: the same verdict from both readers.
  Rng rng(5);
  for (int i = 0; i < 2000; ++i) {
    // Takes the records in turn, so each of the 300 is damaged 6 or 7 times in 2000 rounds, always
    // from a whole copy.
    Record r = records[size_t(i) % records.size()];
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
    // Flips one random bit among the record's 256. Some flips leave a valid record, such as one in
    // the score, so the readers have to agree on accepting as well as on refusing.
    bytes[rng.below(32)] ^= uint8_t(1 << rng.below(8));
    PackedRecord packed;
    std::memcpy(packed.bytes, &r, 32);
    TrainingPosition p;
    // Just the verdicts are compared; the two readers may give different reasons.
    EXPECT_EQ(unpackRecord(packed, p) == nullptr, validateRecord(r).empty()) << validateRecord(r);
  }
}

// Each test gets its own fixture object, and with it a new temporary directory and the same 100
// synthetic records, so tests can reuse file names and refer to records by index.
class RecordFiles : public testing::Test {
 protected:
  test::TempDir dir;
  std::vector<Record> records = syntheticRecords(100, SyntheticOptions{});

  void write(const std::string& name, const std::vector<Record>& recs, const std::string& tail = "") {
    std::string error;
    ASSERT_TRUE(writeRecordFile(dir.file(name), recs, error)) << error;
    // Appends raw bytes after the last record, to imitate a file cut off in the middle of one. The
    // stream is a temporary, so the file is closed at the end of the statement and can be read at
    // once.
    std::ofstream(dir.file(name), std::ios::app | std::ios::binary) << tail;
  }
};

TEST_F(RecordFiles, TruncatedTailAndInvalidRecordsAreDroppedWithAMessage) {
  std::vector<Record> recs = records;
  recs[17].result = 9;
  recs[42].occupancy = ~0ull;
  // Five bytes, too few for a 32-byte record.
  write("a.bin", recs, "12345");
  std::vector<Record> read;
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(readRecordFile(dir.file("a.bin"), read, log, error)) << error;
  ASSERT_EQ(read.size(), 98u);
  // With record 17 gone, its place is taken by record 18. Record 42 goes too, so everything after
  // it moves up by two and the last one, 99, ends at index 97.
  EXPECT_EQ(std::memcmp(&read[17], &records[18], sizeof(Record)), 0);
  EXPECT_EQ(std::memcmp(&read[97], &records[99], sizeof(Record)), 0);
  EXPECT_NE(log.str().find("truncated"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("record 17 rejected: result 9"), std::string::npos) << log.str();
  // The number is the position in the file, not the index among the records kept, where this one
  // would have been 41.
  EXPECT_NE(log.str().find("record 42 rejected: 64 pieces"), std::string::npos) << log.str();
}

TEST_F(RecordFiles, ManyBadRecordsGiveAFewLinesAndACount) {
  std::vector<Record> recs = records;
  for (Record& r : recs) r.result = 7;
  write("bad.bin", recs);
  std::vector<Record> read;
  std::ostringstream log;
  std::string error;
  // A file without one good record still counts as read: the result is true and the list is empty.
  // The total appears in the log, which must stay within ten lines.
  ASSERT_TRUE(readRecordFile(dir.file("bad.bin"), read, log, error));
  EXPECT_TRUE(read.empty());
  const std::string text = log.str();
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_NE(text.find("100 records rejected"), std::string::npos) << text;
}

TEST_F(RecordFiles, UnreadableInputIsAnError) {
  std::vector<Record> read;
  std::ostringstream log;
  std::string error;
  EXPECT_FALSE(readRecordFile(dir.file("missing.bin"), read, log, error));
  EXPECT_NE(error.find("missing.bin"), std::string::npos);
  // A directory exists but is no file of records, so it must be refused as well.
  EXPECT_FALSE(readRecordFile(dir.path.string(), read, log, error));
  std::vector<std::string> files;
  EXPECT_FALSE(expandInputs({dir.file("*.nothing")}, files, error));
  EXPECT_NE(error.find("no file matches"), std::string::npos);
}

TEST_F(RecordFiles, GlobsAndTheValidationTailOfEachFile) {
  // The records are split into two files of 50, so an index below tells which file a record came
  // from.
  const std::vector<Record> first(records.begin(), records.begin() + 50), second(records.begin() + 50, records.end());
  write("part-1.bin", first);
  write("part-2.bin", second);
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(expandInputs({dir.file("part-*.bin")}, files, error)) << error;
  ASSERT_EQ(files.size(), 2u);

  Dataset data;
  std::ostringstream log;
  // A tenth of each file's 50 records is 5 for validation, and UINT64_MAX sets no practical limit
  // on the number loaded. The checks below also need part-1 to be loaded before part-2.
  ASSERT_TRUE(loadDataset(files, 0.1, UINT64_MAX, data, log, error)) << error;
  ASSERT_EQ(data.train.size(), 90u);
  ASSERT_EQ(data.validation.size(), 10u);
  // Each file's last five records are held out.
  EXPECT_EQ(std::memcmp(&data.train[44], &records[44], sizeof(Record)), 0);
  // Training record 45 is the first of the second file; the five records before it in the input
  // were held out.
  EXPECT_EQ(std::memcmp(&data.train[45], &records[50], sizeof(Record)), 0);
  EXPECT_EQ(std::memcmp(&data.validation[0], &records[45], sizeof(Record)), 0);
  EXPECT_EQ(std::memcmp(&data.validation[5], &records[95], sizeof(Record)), 0);

  Dataset capped;
  // With nothing held out, the limit of 70 is less than the 100 records in the two files, so it
  // decides the size of the training set.
  ASSERT_TRUE(loadDataset(files, 0.0, 70, capped, log, error)) << error;
  EXPECT_EQ(capped.train.size(), 70u);
  EXPECT_TRUE(capped.validation.empty());
}

// The trainer reads datagen's game files with the same decoder; what it
// must add is the file handling: blocks, a cut-off last game, damage.
class GameFiles : public RecordFiles {
 protected:
  // 1. e4 (unscored) e5 2. Nf3 Nc6 3. Bb5 with a score before each but the first.
  std::vector<uint8_t> game() {
    GameHeader h{};
    // Code 0 is a white pawn, so the zeroed header would have one on each of the 64 squares. They
    // must all be marked empty before the pieces are placed.
    for (uint8_t& p : h.start.piece) p = RECORD_NO_PIECE;
    // The back rank from the a-file on: rook 3, knight 1, bishop 2, queen 4, king 5. Black's
    // pieces are the same codes plus 8.
    const uint8_t back[8] = {3, 1, 2, 4, 5, 2, 1, 3};
    for (int f = 0; f < 8; f++) {
      h.start.piece[f] = back[f];
      h.start.piece[8 + f] = 0;
      h.start.piece[48 + f] = 8;
      h.start.piece[56 + f] = uint8_t(8 + back[f]);
    }
    h.start.sideToMove = 0;
    h.start.castling = 15;
    // File 7 is the h-file, for the king-side rook of both colours. Entries 1 and 3 keep the zero
    // from h{}, which is the a-file.
    h.start.rookFile[0] = h.start.rookFile[2] = 7;
    h.start.halfmoveClock = 0;
    h.start.fullmove = 1;
    // Must equal the number of plies appended below, since the games in a file follow each other
    // directly.
    h.plies = 5;
    h.result = RESULT_WHITE_WINS;
    std::vector<uint8_t> bytes(GAME_HEADER_SIZE);
    packGameHeader(h, bytes.data());
    // A move is from * 64 + to, with a1 as 0 and h8 as 63: 12 to 28 is e2-e4, and 5 to 33 is
    // Bf1-b5.
    const uint16_t moves[5] = {12 << 6 | 28, 52 << 6 | 36, 6 << 6 | 21, 57 << 6 | 42, 5 << 6 | 33};
    // Each score belongs to the position before its move. The first ply has none and gives no
    // record, so one game yields four records from five plies.
    const int16_t scores[5] = {GAME_SCORE_NONE, 30, 25, 40, 35};
    for (int i = 0; i < 5; i++) {
      uint8_t e[GAME_PLY_SIZE];
      packGamePly(moves[i], scores[i], e);
      bytes.insert(bytes.end(), e, e + GAME_PLY_SIZE);
    }
    return bytes;
  }
  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
  }
  // The magic bytes stand once at the start, followed by the games with nothing between them.
  std::vector<uint8_t> file(int games) {
    std::vector<uint8_t> bytes(GAME_FILE_MAGIC, GAME_FILE_MAGIC + GAME_MAGIC_SIZE);
    for (int i = 0; i < games; i++) {
      const std::vector<uint8_t> g = game();
      bytes.insert(bytes.end(), g.begin(), g.end());
    }
    return bytes;
  }
};

TEST_F(GameFiles, PositionsAreRebuiltFromTheMoves) {
  // Enough games to cross the reader's block boundary.
  const int games = 30000;
  writeBytes("g.bin", file(games));
  std::vector<Record> read;
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(readRecordFile(dir.file("g.bin"), read, log, error)) << error;
  // Four scored positions from each of the 30000 games, 120000 in all. A game lost or read twice
  // at a block boundary would change the number.
  ASSERT_EQ(read.size(), 4u * games);
  EXPECT_TRUE(log.str().empty()) << log.str();
  // After 1. e4 e5 2. Nf3 Nc6: white to move, move 3, clock 2, 2 knights moved.
  const Record& r = read[3];
  EXPECT_TRUE(validateRecord(r).empty());
  EXPECT_EQ(r.score, 35);
  EXPECT_EQ(r.result, RESULT_WHITE_WINS);
  EXPECT_EQ(r.sideToMove, 0);
  // Black's pawn move e7-e5 set the clock to 0, and the two knight moves after it count one each.
  EXPECT_EQ(r.halfmoveClock, 2);
  EXPECT_EQ(r.fullmove, 3);
  EXPECT_EQ(r.castling, 15);
  // Starts from the full ranks 1, 2, 7 and 8, then clears the four squares moved from and sets the
  // four moved to. The bishop's move is left out because it has not been played yet.
  uint64_t occupancy = 0xFFFF'0000'0000'FFFFull;
  for (int from : {12, 52, 6, 57}) occupancy &= ~(1ull << from);
  for (int to : {28, 36, 21, 42}) occupancy |= 1ull << to;
  EXPECT_EQ(r.occupancy, occupancy);
}

TEST_F(GameFiles, ACutLastGameIsDroppedAndDamageIsAnError) {
  std::vector<uint8_t> bytes = file(3);
  // Removes the end of the third game. That game is dropped whole, including the plies still
  // complete, which leaves 2 * 4 = 8 records.
  bytes.resize(bytes.size() - 6);
  writeBytes("cut.bin", bytes);
  std::vector<Record> read;
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(readRecordFile(dir.file("cut.bin"), read, log, error)) << error;
  EXPECT_EQ(read.size(), 8u);
  EXPECT_NE(log.str().find("cut-off last game"), std::string::npos) << log.str();

  bytes = file(3);
  // The second game begins after the magic and one whole game. The error must name this offset,
  // the start of the damaged game, not the byte that was changed.
  const size_t second = GAME_MAGIC_SIZE + game().size();
  bytes[second + GAME_HEADER_SIZE + 2 * GAME_PLY_SIZE] ^= 0x01;  // 2. Nf3 becomes Ng1-e3, no knight's move
  writeBytes("bad.bin", bytes);
  read.clear();
  // A cut at the end of the file costs one game and a line in the log, but a move that cannot be
  // played makes the whole read fail.
  EXPECT_FALSE(readRecordFile(dir.file("bad.bin"), read, log, error));
  EXPECT_NE(error.find("bad.bin: damaged game at byte " + std::to_string(second)), std::string::npos) << error;
}

}  // namespace
}  // namespace tarq::train
