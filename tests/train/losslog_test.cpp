// What a run leaves to watch it by: the loss log and its picture after each
// epoch (kept across a resume), and the progress line within an epoch.
#include <cmath>
#include <regex>
#include <sstream>

#include "files.h"
#include "losslog.h"
#include "synthetic.h"
#include "train_test_util.h"
#include "trainer.h"

namespace tarq::train {
namespace {

// A failed read is recorded as a non-fatal failure, so the calling test goes on and its later
// checks run on whatever bytes then holds.
std::string fileText(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(readWholeFile(path, bytes, error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// Every element closed in order, nothing after the root: what a browser
// needs to show the picture at all.
bool wellFormed(const std::string& xml, std::string& why) {
  // Names of the elements still waiting for their closing tag, innermost last. A closing tag must
  // match the last one; when that empties the stack the root is done, and a further tag counts as
  // content after it.
  std::vector<std::string> open;
  bool rootClosed = false;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) return why = "unterminated tag", false;
    // After the last tag find returns npos, which is greater than end, so that tag passes.
    if (xml.find('<', at + 1) < end) return why = "'<' inside a tag at " + std::to_string(at), false;
    if (rootClosed) return why = "content after the root element", false;
    const std::string tag = xml.substr(at + 1, end - at - 1);
    // The search for the name's end starts at 1 to step over a leading slash. "g class=..." gives
    // "g"; for "/svg" nothing is found, and the huge count that results makes substr run to the
    // end, giving "svg".
    const std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" />", 1) - (tag[0] == '/' ? 1 : 0));
    if (tag[0] == '/') {
      if (open.empty() || open.back() != name) return why = "</" + name + "> closes nothing open", false;
      open.pop_back();
      rootClosed = open.empty();
    } else if (tag.back() != '/') {
      open.push_back(name);
    }
  }
  // The stack can be empty here when no root was ever closed, for instance in a text without tags.
  // The fixed name then stands in, because back() on an empty vector is undefined.
  if (!open.empty() || !rootClosed) return why = "unclosed <" + (open.empty() ? "svg" : open.back()) + ">", false;
  return true;
}

// Counts the points of one curve by their commas, one to each "x,y" pair: "0,5 10,7" gives 2. The
// polyline must come straight after the opening tag of the curve's group; without such a pair the
// answer is 0.
size_t pointsOf(const std::string& svg, const std::string& curve) {
  const std::regex group("<g class=\"" + curve + "\"[^>]*>\\s*<polyline[^>]* points=\"([^\"]*)\"");
  std::smatch m;
  if (!std::regex_search(svg, m, group)) return 0;
  const std::string points = m[1];
  return size_t(std::count(points.begin(), points.end(), ','));
}

class LossLog : public testing::Test {
 protected:
  test::TempDir dir;
  Dataset data;
  TrainOptions options;

  void SetUp() override {
    SyntheticOptions so;
    data.train = syntheticRecords(1500, so);
    // Set after the training records are drawn, so this seed applies to the validation records
    // alone.
    so.seed = 2;
    data.validation = syntheticRecords(200, so);
    options.threads = 2;
    options.batchSize = 100;
    options.learningRate = 0.01f;
    options.progressSeconds = 0;
    options.lossLogPath = dir.file("run.loss.csv");
    options.lossCurvePath = dir.file("run.loss.svg");
  }
};

TEST_F(LossLog, EveryEpochAddsALineAndRedrawsBothCurves) {
  options.epochs = 3;
  TrainState st = makeTrainState({32, 1}, 3, 400.0f);
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(Trainer(st, options).run(data, log, error)) << error;

  const std::string csv = fileText(options.lossLogPath);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "epoch,train_loss,validation_loss,learning_rate,seconds");
  const std::vector<EpochLoss> rows = parseLossLog(csv);
  ASSERT_EQ(rows.size(), 3u) << csv;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].epoch, i + 1);
    EXPECT_GT(rows[i].train, 0.0);
    EXPECT_GT(rows[i].validation, 0.0);
    // Rows count epochs from 1 but the schedule counts from 0, so row 1 is held against the rate
    // at index 0.
    EXPECT_NEAR(rows[i].learningRate, double(learningRate(options, i, 0.0)), 1e-9);
  }
  // The numbers of the log are the ones the epoch lines printed.
  char line[64];
  // The loss read back from the log is printed again with six decimals, so the log has to carry
  // enough digits to round to the same text.
  std::snprintf(line, sizeof line, "epoch 3/3: train loss %.6f", rows[2].train);
  EXPECT_NE(log.str().find(line), std::string::npos) << log.str();

  const std::string svg = fileText(options.lossCurvePath);
  std::string why;
  EXPECT_TRUE(wellFormed(svg, why)) << why << "\n" << svg;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(pointsOf(svg, "training"), 3u) << svg;
  EXPECT_EQ(pointsOf(svg, "validation"), 3u) << svg;
  // The brackets around each label make it the whole text of its element, so an axis label such as
  // 10 or 0.1 does not pass for the 1.
  for (const char* label : {">epoch</text>", ">loss</text>", ">training</text>", ">validation</text>", ">1</text>",
                            ">3</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

// A run resumed from the checkpoint of epoch 2 keeps the lines of epochs 1
// and 2 and replaces what a later, abandoned continuation had written.
TEST_F(LossLog, ResumingKeepsTheHistoryTheCheckpointHolds) {
  std::vector<EpochLoss> earlier;
  // Each value names its epoch and column: training losses run from 11 to 15, validation losses
  // from 21 to 25. A kept line can thus be told from a rewritten one.
  for (uint32_t e = 1; e <= 5; ++e) earlier.push_back({e, 10.0 + e, 20.0 + e, 0.001, 1.0});  // no real loss
  const std::string text = lossLogText(earlier);
  std::string error;
  ASSERT_TRUE(writeFileAtomically(options.lossLogPath, std::vector<uint8_t>(text.begin(), text.end()), error));

  TrainState st = makeTrainState({32, 1}, 3, 400.0f);
  // Stands for the loaded checkpoint. The epochs option is a total, so with 2 done and 3 asked for
  // just one more is trained.
  st.epochsDone = 2;
  options.epochs = 3;
  std::ostringstream log;
  ASSERT_TRUE(Trainer(st, options).run(data, log, error)) << error;
  const std::vector<EpochLoss> rows = parseLossLog(fileText(options.lossLogPath));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_DOUBLE_EQ(rows[0].train, 11.0);
  EXPECT_DOUBLE_EQ(rows[1].validation, 22.0);
  EXPECT_EQ(rows[2].epoch, 3u);
  EXPECT_LT(rows[2].train, 1.0);  // this run's, not the abandoned one's
  // The picture is drawn from the kept lines as well as the new one.
  EXPECT_EQ(pointsOf(fileText(options.lossCurvePath), "training"), 3u);
}

TEST_F(LossLog, WithoutAValidationSliceOnlyTheTrainingCurveIsDrawn) {
  data.validation.clear();
  options.epochs = 1;
  TrainState st = makeTrainState({32, 1}, 3, 400.0f);
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(Trainer(st, options).run(data, log, error)) << error;
  const std::string csv = fileText(options.lossLogPath);
  // The leading newline steps past the header, and the two adjacent commas are the empty
  // validation field.
  EXPECT_TRUE(std::regex_search(csv, std::regex("\n1,0\\.[0-9]+,,"))) << csv;
  const std::string svg = fileText(options.lossCurvePath);
  std::string why;
  EXPECT_TRUE(wellFormed(svg, why)) << why;
  EXPECT_EQ(pointsOf(svg, "training"), 1u);
  EXPECT_EQ(svg.find("validation"), std::string::npos);
}

// Two of the five data lines survive. A carriage return at the end is accepted and an empty
// validation field reads as a negative loss, while a word for the epoch, missing fields or epoch 0
// drop the line.
TEST(LossLogText, ReadsBackAndSkipsLinesThatDoNotParse) {
  const std::string text =
      "epoch,train_loss,validation_loss,learning_rate,seconds\n"
      "1,0.25,0.3,0.001,12.5\r\n"
      "two,0.2,0.3,0.001,1\n"
      "3,0.2,,0.0005,2\n"
      "4,0.1,0.2\n"
      "0,0.1,0.2,0.1,1\n";
  const std::vector<EpochLoss> rows = parseLossLog(text);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].epoch, 1u);
  EXPECT_DOUBLE_EQ(rows[0].seconds, 12.5);
  EXPECT_EQ(rows[1].epoch, 3u);
  EXPECT_LT(rows[1].validation, 0.0);
  // The row without a validation loss must also survive being written and parsed again.
  EXPECT_EQ(parseLossLog(lossLogText(rows)).size(), 2u);
}

// A run that diverged still gets a picture, without its NaN.
TEST(LossCurve, LeavesOutLossesThatAreNoNumbers) {
  const std::vector<EpochLoss> rows = {{1, 0.2, 0.25, 0.001, 1}, {2, std::nan(""), std::nan(""), 0.001, 1},
                                       {3, 0.1, 0.15, 0.001, 1}};
  const std::string svg = lossCurveSvg(rows);
  std::string why;
  EXPECT_TRUE(wellFormed(svg, why)) << why;
  EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
  // Three epochs went in, but the middle one has no number to plot, so each curve keeps two
  // points.
  EXPECT_EQ(pointsOf(svg, "training"), 2u);
  EXPECT_EQ(pointsOf(svg, "validation"), 2u);
}

TEST(TrainingProgress, ShowsShareSpeedAndTimeLeft) {
  Dataset data;
  data.train = syntheticRecords(2000, SyntheticOptions{});
  TrainOptions o;
  o.threads = 2;
  o.batchSize = 50;
  o.epochs = 1;
  o.progressSeconds = 1e-9;  // a line after every batch
  TrainState st = makeTrainState({32, 1}, 3, 400.0f);
  std::ostringstream log;
  Trainer(st, o).trainEpoch(data.train, &log);
  const std::string text = log.str();
  // Time left may read like 45s, 3m05s or 1h02m: the smaller unit has two digits whenever a larger
  // one stands before it.
  const std::regex line("  epoch 1: +([0-9.]+)%, [0-9,]+ positions, loss 0\\.[0-9]+, [0-9,]+ pos/s, "
                        "([0-9]+s|[0-9]+m[0-9]{2}s|[0-9]+h[0-9]{2}m) left\n");
  size_t lines = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) lines++;
  // 2000 records in batches of 50 make 40 batches, with one line for each.
  EXPECT_EQ(lines, 40u) << text;
  EXPECT_NE(text.find("100.0%, 2,000 positions"), std::string::npos) << text;
  // Excluding newlines between the two parts ties the zero time left to the line that shows
  // 100.0%.
  EXPECT_TRUE(std::regex_search(text, std::regex("100\\.0%[^\n]* 0s left\n"))) << text;
}

}  // namespace
}  // namespace tarq::train
