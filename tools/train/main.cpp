// tarq-train: trains the evaluation network from datagen record files and
// writes it as the engine's net file. See `tarq-train --help`.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "checkpoint.h"
#include "dataset.h"
#include "fen.h"
#include "quantised.h"
#include "synthetic.h"
#include "trainer.h"

namespace tarq::train {
namespace {

// Printed as it stands: the defaults in brackets are plain text and have to be changed together
// with the initial values in run and TrainOptions.
const char* USAGE = R"(usage:
  tarq-train [options] DATA...          train on record files (globs allowed)
  tarq-train --quantise CKPT --out NET  write the net file of a checkpoint
  tarq-train --eval-fen FEN --net FILE  float and integer output of a net or checkpoint
  tarq-train --fit-k DATA...            print the K that best maps scores to results
  tarq-train --bench [options]          training speed on made-up positions

training options (default):
  --hidden H          hidden neurons per perspective, a multiple of 32 up to 1024 (256)
  --buckets B         output buckets by piece count, 1-8 (1)
  --king-buckets N    input buckets by the own king's square, mirrored so the king
                      stands on files a-d: 1 (none, the plain net), 4, 8 or 16 (1)
  --factorise         with king buckets: also learn a block shared by all buckets,
                      folded into each bucket in the net file
  --epochs N          passes over the training data (10)
  --batch N           positions per optimiser step (16384)
  --lr X              AdamW learning rate (0.001)
  --schedule S        cosine or step (cosine)
  --lr-final F        cosine: last rate as a fraction of --lr (0.01)
  --step-epochs N     step: epochs between rate drops (4)
  --step-gamma X      step: factor of each drop (0.3)
  --wd X              AdamW weight decay on the weights (0.01)
  --bucket-wd X       with --factorise: weight decay of the bucket blocks, which hold
                      each bucket's difference from the shared block (--wd)
  --lambda X          target = X * sigmoid(score/K) + (1-X) * result (0.75)
  --k X|auto          sigmoid scale in Value units; auto fits it to the data (auto)
  --threads N         (all cores but one)
  --seed N            start weights and shuffles (1)
  --val-fraction F    tail of each file held out for validation (0.01)
  --max-positions N   read at most N records (all)
  --mirror            also train on the a-h mirror of each position without castling
                      rights (not the validation slice); give it again with --resume
  --out PATH          net file, written after every epoch (net.tqnn)
  --checkpoint PATH   float checkpoint, written after every epoch (PATH of --out, .ckpt);
                      beside it .loss.csv and .loss.svg, the loss of every epoch
  --resume CKPT       carry on from a checkpoint (shape, K and seed from it)
  --init NET          start from the weights of a net file or checkpoint (its shape;
                      fresh optimiser, epochs counted from 0): to refine a net on new data.
                      Shape flags beside it grow the net, starting as what it computes:
                      king buckets over a plain net (with --factorise the buckets start
                      at zero), a larger --hidden (new neurons' output weights zero)
  --progress S        seconds between progress lines within an epoch, 0 = none (10)
)";

// A flag given twice keeps its last value. Switches are stored with an empty value, so has() is
// the test for them, and values.at() may be used only after has() has said yes.
struct Args {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;
  bool has(const std::string& k) const { return values.count(k) != 0; }
};

// Flags that stand alone; every other flag takes a value.
bool isSwitch(const std::string& flag) {
  // A new stand-alone flag belongs both here and in KNOWN; in KNOWN alone it would take the next
  // argument as its value.
  return flag == "--bench" || flag == "--help" || flag == "--fit-k" || flag == "--mirror" || flag == "--factorise";
}

const char* KNOWN[] = {"--hidden", "--buckets", "--king-buckets", "--factorise", "--epochs", "--batch", "--lr", "--schedule", "--lr-final",
                       "--step-epochs", "--step-gamma", "--wd", "--bucket-wd", "--lambda", "--k", "--threads", "--seed",
                       "--val-fraction", "--max-positions", "--mirror", "--out", "--checkpoint", "--resume", "--init", "--progress",
                       "--quantise", "--eval-fen", "--net", "--bench", "--help", "--fit-k"};

int fail(const std::string& message) {
  std::cerr << "error: " << message << "\n";
  return 1;
}

// Sorts the arguments without judging values or combinations, which is left to number and run.
// Anything that does not start with "--" is positional, so "-x" counts as a data file.
bool parseArgs(int argc, char** argv, Args& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      args.positional.push_back(a);
      continue;
    }
    bool known = false;
    for (const char* k : KNOWN) known = known || a == k;
    if (!known) {
      error = "unknown option " + a + " (see --help)";
      return false;
    }
    if (isSwitch(a)) {
      args.values[a] = "";
    } else {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      // The next argument is the value whatever it looks like, and the increment keeps it from
      // being read again as an option or data file.
      args.values[a] = argv[++i];
    }
  }
  return true;
}

// An absent flag is a success that leaves out alone, so the value the caller put there is the
// default. out also stays unchanged when the text is refused.
template <class T>
bool number(const Args& args, const std::string& flag, T& out, T lo, T hi, std::string& error) {
  auto it = args.values.find(flag);
  if (it == args.values.end()) return true;
  const std::string& s = it->second;
  T v{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so "10x" is caught by the pointer test.
  // The range test is written as a negation because NaN fails both comparisons and would pass the
  // opposite form.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v >= lo && v <= hi)) {
    error = flag + " " + s + ": expected a number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  out = v;
  return true;
}

// With ".ckpt", "runs/a.ckpt" becomes "runs/a" and "runs/a.bin" stays whole. A path that is
// nothing but the suffix stays too, so the result is not emptied.
std::string withoutSuffix(const std::string& path, const std::string& ext) {
  if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
    return path.substr(0, path.size() - ext.size());
  return path;
}

std::string defaultCheckpointPath(const std::string& net) { return withoutSuffix(net, ".tqnn") + ".ckpt"; }

// A king bucket count of 0 is shown as 1, the way the command line writes a net without them:
// "256x1 net with 1 king bucket(s)".
std::string describe(const NetShape& shape) {
  return std::to_string(shape.hidden) + "x" + std::to_string(shape.buckets) + " net with " +
         std::to_string(std::max(1, shape.kings.count)) + " king bucket(s)" + (shape.factorised ? ", factorised" : "");
}

// A net read from a file fixes the shape; shape flags given beside it must
// agree. Empty when they do, else what the net is and that the flags differ.
std::string shapeContradiction(const Args& args, const NetShape& given, const NetShape& net) {
  // given holds defaults where a flag is absent, so each field counts only when its flag was
  // typed. --factorise can only ask for a factorised net; leaving it out accepts either kind.
  if ((!args.has("--hidden") || net.hidden == given.hidden) && (!args.has("--buckets") || net.buckets == given.buckets) &&
      (!args.has("--king-buckets") || net.kings == given.kings) && (!args.has("--factorise") || net.factorised))
    return "";
  return "a " + describe(net) + ", not the --hidden/--buckets/--king-buckets/--factorise given";
}

struct NamedPath {
  std::string name;  // how messages call it: "--out", "the loss log"
  std::string path;
};

// Every output must be a place a regular file can be written, none may be
// another output or an input: writing the net over the data or over the
// checkpoint being resumed would lose it without a word.
bool checkOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs, std::string& error) {
  // Comparing each output with the earlier ones covers every pair once, and the path test runs
  // first so that a bad path is reported as such.
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (const std::string problem = outputPathProblem(outputs[i].path); !problem.empty()) {
      error = outputs[i].name + " " + problem;
      return false;
    }
    for (size_t j = 0; j < i; ++j)
      if (sameFile(outputs[i].path, outputs[j].path)) {
        error = outputs[j].name + " and " + outputs[i].name + " name the same file (" + outputs[i].path + ")";
        return false;
      }
    for (const NamedPath& in : inputs)
      if (sameFile(outputs[i].path, in.path)) {
        error = outputs[i].name + " " + outputs[i].path + " is " + in.name + " " + in.path;
        return false;
      }
  }
  return true;
}

// Evaluates one position in float and in integers, whichever form the file holds. A checkpoint's
// weights are quantised for the integer line, so the gap between the two outputs shows what
// quantising costs; a net file is turned back into float, so there the float line says nothing
// about the weights before rounding.
int evalFen(const Args& args) {
  if (!args.has("--net")) return fail("--eval-fen needs --net FILE (a net file or a checkpoint)");
  const std::string path = args.values.at("--net");
  Record r;
  std::string error;
  if (!recordFromFen(args.values.at("--eval-fen"), r, error)) return fail("bad FEN: " + error);
  FloatNet net;
  QuantNet q;
  const bool checkpoint = isCheckpointFile(path);
  if (checkpoint) {
    TrainState st;
    if (!loadCheckpoint(path, st, error)) return fail(error);
    net = std::move(st.net);
    q = quantise(net);
  } else {
    if (!readNetFile(path, q, error)) return fail(error);
    net = dequantise(q);
  }
  const int pieces = std::popcount(r.occupancy);
  std::printf("net: %s (%s, hidden %d, buckets %d)\n", path.c_str(), checkpoint ? "checkpoint" : "net file",
              net.shape.hidden, net.shape.buckets);
  std::printf("bucket: %d (%d pieces)\n", outputBucket(r, net.shape.buckets), pieces);
  std::printf("float output: %.3f\n", double(evaluateFloat(net, r)));
  std::printf("quantised output: %d\n", evaluateQuantised(q, r));
  std::printf("(Value units, side to move's view%s)\n", checkpoint ? "" : "; float = the net file's weights in float");
  return 0;
}

int quantiseMode(const Args& args) {
  if (!args.has("--out")) return fail("--quantise needs --out NET");
  TrainState st;
  std::string error;
  // Checked before the checkpoint is loaded, so an --out that names the checkpoint itself is
  // refused while nothing has been written.
  if (!checkOutputs({{"--out", args.values.at("--out")}}, {{"the checkpoint", args.values.at("--quantise")}}, error))
    return fail(error);
  if (!loadCheckpoint(args.values.at("--quantise"), st, error)) return fail(error);
  if (!writeNetFile(args.values.at("--out"), quantise(st.net), error)) return fail(error);
  std::printf("wrote %s (hidden %d, buckets %d, %u epochs)\n", args.values.at("--out").c_str(), st.net.shape.hidden,
              st.net.shape.buckets, st.epochsDone);
  return 0;
}

// Goes from cheap checks to slow work: arguments, the modes that need no data, option ranges,
// output paths, start weights, then the data, K and the training. A mistake on the command line is
// thus reported before minutes of reading. --fit-k leaves once the data is in, and --bench
// replaces the data with made-up records but runs the same trainer.
int run(int argc, char** argv) {
  Args args;
  std::string error;
  if (!parseArgs(argc, argv, args, error)) return fail(error);
  if (args.has("--help") || argc == 1) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  // Both modes return before the training options are parsed, so those options are not
  // range-checked beside them.
  if (args.has("--eval-fen")) return evalFen(args);
  if (args.has("--quantise")) return quantiseMode(args);

  TrainOptions o;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which gives one thread as a
  // single core does; 8 cores give 7.
  o.threads = cores > 1 ? int(cores) - 1 : 1;
  NetShape shape;
  uint64_t seed = 1, maxPositions = UINT64_MAX;
  double valFraction = 0.01;
  // 0 stands for "not chosen". It cannot clash with a given K, as --k accepts nothing below 1.
  float k = 0;
  // The chain stops at the first bad flag, whose message is then in error. Variable and both
  // bounds must have the same type, since number deduces T from all three; that is why the
  // literals are spelled 0.0f or uint64_t(0).
  if (!number(args, "--hidden", shape.hidden, 32, MAX_HIDDEN, error) ||
      !number(args, "--buckets", shape.buckets, 1, 8, error) || !number(args, "--epochs", o.epochs, 1, 100000, error) ||
      !number(args, "--batch", o.batchSize, 1, 1 << 24, error) ||
      !number(args, "--lr", o.learningRate, 0.0f, 10.0f, error) ||
      !number(args, "--lr-final", o.finalRate, 0.0f, 1.0f, error) ||
      !number(args, "--step-epochs", o.stepEpochs, 1, 100000, error) ||
      !number(args, "--step-gamma", o.stepGamma, 0.0f, 1.0f, error) ||
      !number(args, "--wd", o.weightDecay, 0.0f, 1.0f, error) ||
      !number(args, "--bucket-wd", o.bucketDecay, 0.0f, 100.0f, error) ||
      !number(args, "--lambda", o.lambda, 0.0f, 1.0f, error) ||
      !number(args, "--threads", o.threads, 1, 1024, error) ||
      !number(args, "--seed", seed, uint64_t(0), UINT64_MAX, error) ||
      !number(args, "--val-fraction", valFraction, 0.0, 0.5, error) ||
      !number(args, "--max-positions", maxPositions, uint64_t(1), UINT64_MAX, error) ||
      !number(args, "--progress", o.progressSeconds, 0.0, 1e6, error))
    return fail(error);
  if (shape.hidden % 32) return fail("--hidden must be a multiple of 32");
  int kingBuckets = 1;
  if (!number(args, "--king-buckets", kingBuckets, 1, 16, error)) return fail(error);
  // The range test above lets 5 through; the layout lookup is what refuses counts other than those
  // in the message.
  if (!kingBucketLayout(kingBuckets, shape.kings)) return fail("--king-buckets: 1, 4, 8 or 16");
  shape.factorised = args.has("--factorise");
  if (shape.factorised && kingBuckets == 1) return fail("--factorise needs --king-buckets 4, 8 or 16");
  // "auto" leaves k at 0: a fresh run then fits it to the data, a resumed one keeps the
  // checkpoint's K.
  if (args.has("--k") && args.values.at("--k") != "auto" && !number(args, "--k", k, 1.0f, 1e6f, error))
    return fail(error);
  if (args.has("--schedule")) {
    const std::string& s = args.values.at("--schedule");
    if (s == "cosine") o.schedule = Schedule::Cosine;
    else if (s == "step") o.schedule = Schedule::Step;
    else return fail("--schedule " + s + ": cosine or step");
  }

  const bool bench = args.has("--bench");
  const bool fitOnly = args.has("--fit-k");
  std::vector<std::string> files;
  if (!bench) {
    if (args.positional.empty()) return fail("no data files given (see --help)");
    if (!expandInputs(args.positional, files, error)) return fail(error);
  }
  // Output paths are set and checked only for real training; --bench and --fit-k do not look at
  // --out or --checkpoint.
  if (!bench && !fitOnly) {
    o.netPath = args.has("--out") ? args.values.at("--out") : "net.tqnn";
    o.checkpointPath = args.has("--checkpoint") ? args.values.at("--checkpoint") : defaultCheckpointPath(o.netPath);
    // Both loss files follow the checkpoint, not the net: runs/a.ckpt gives runs/a.loss.csv and
    // runs/a.loss.svg.
    const std::string stem = withoutSuffix(o.checkpointPath, ".ckpt");
    o.lossLogPath = stem + ".loss.csv";
    o.lossCurvePath = stem + ".loss.svg";
    std::vector<NamedPath> inputs;
    // These are the files after expandInputs, so an output that a glob has picked up as data is
    // caught as well.
    for (const std::string& f : files) inputs.push_back({"the data file", f});
    if (!checkOutputs({{"--out", o.netPath},
                       {"--checkpoint", o.checkpointPath},
                       {"the loss log", o.lossLogPath},
                       {"the loss curve", o.lossCurvePath}},
                      inputs, error))
      return fail(error);
    // Resuming renews the checkpoint it read, which is the point; the net
    // written over it would lose it.
    if (args.has("--resume") && sameFile(o.netPath, args.values.at("--resume")))
      return fail("--out " + o.netPath + " is the checkpoint to resume " + args.values.at("--resume"));
  }

  // A checkpoint is read before the data, which can take minutes, so that a
  // wrong one is found at once.
  TrainState state;
  // --fit-k needs only the records, so it ignores --resume here and --init below.
  const bool resume = args.has("--resume") && !fitOnly;
  if (resume) {
    if (!loadCheckpoint(args.values.at("--resume"), state, error)) return fail(error);
    if (const std::string d = shapeContradiction(args, shape, state.net.shape); !d.empty())
      return fail("the checkpoint is " + d);
    // seed holds 1 when the flag is absent, so its value cannot tell whether it was given; without
    // this test each resume would overwrite the checkpoint's seed.
    if (args.has("--seed")) state.seed = seed;
    if (k > 0) state.k = k;
    std::printf("resuming %s after %u epochs (%llu steps)\n", args.values.at("--resume").c_str(), state.epochsDone,
                (unsigned long long)state.step);
  }

  // The start weights are read before the data too. A net file stands for
  // exactly the float net its integers mean; from a checkpoint only the
  // weights are taken, so the optimiser and the schedule start afresh.
  FloatNet initial;
  const bool init = args.has("--init") && !fitOnly;
  if (init) {
    const std::string& path = args.values.at("--init");
    if (resume) return fail("--init and --resume exclude each other");
    if (isCheckpointFile(path)) {
      TrainState from;
      if (!loadCheckpoint(path, from, error)) return fail(error);
      initial = std::move(from.net);
    } else {
      QuantNet q;
      if (!readNetFile(path, q, error)) return fail(error);
      initial = dequantise(q);
    }
    // The shape flags given say what the net grows into; those left out
    // keep the source's.
    NetShape target = initial.shape;
    if (args.has("--hidden")) target.hidden = shape.hidden;
    if (args.has("--buckets")) target.buckets = shape.buckets;
    if (args.has("--king-buckets")) target.kings = shape.kings;
    // A factorised source stays so only while the king layout is unchanged. Starting from a
    // factorised net with 8 buckets, --king-buckets 16 without --factorise asks for a plain
    // 16-bucket net.
    target.factorised = shape.factorised || (initial.shape.factorised && target.kings == initial.shape.kings);
    // Refuses before growNetwork is called, so that one sees only targets growthProblem has no
    // objection to.
    if (const std::string why = growthProblem(initial.shape, target); !why.empty())
      return fail("--init " + path + " is " + shapeContradiction(args, shape, initial.shape) + ": " + why);
    std::printf("starting from the weights of %s\n", path.c_str());
    if (!(target == initial.shape)) {
      std::printf("grown from a %s to a %s%s\n", describe(initial.shape).c_str(), describe(target).c_str(),
                  initial.shape.kings.count == 0 && target.kings.count != 0
                      ? " (equal to the source where both kings stand on files a-d: the buckets read the board "
                        "mirrored while their king stands on e-h)"
                      : ", equal to the source");
      initial = growNetwork(initial, target, seed);
    }
    // From here on shape describes the start weights, not the flags; makeTrainState and the
    // --bucket-wd test rely on that.
    shape = target;
  }

  // Waits until now because the factorised shape may come from a file: with --resume or --init the
  // flag need not be repeated.
  if (args.has("--bucket-wd") && !(resume ? state.net.shape : shape).factorised)
    return fail("--bucket-wd needs a factorised net (--factorise)");

  Dataset data;
  if (bench) {
    SyntheticOptions so;
    so.minPieces = 12;
    // 4 << 20 is 4,194,304 positions, unless --max-positions asks for another number.
    const size_t n = maxPositions == UINT64_MAX ? size_t(4) << 20 : size_t(maxPositions);
    data.train = syntheticRecords(n, so);
    if (k == 0) k = float(so.k);
  } else {
    const auto t0 = std::chrono::steady_clock::now();
    if (!loadDataset(files, valFraction, maxPositions, data, std::cerr, error)) return fail(error);
    std::printf("data: %zu files, %zu training and %zu validation positions, read in %.1f s\n", files.size(),
                data.train.size(), data.validation.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (args.has("--mirror")) {
    // Only the training slice grows, so validation losses with and without --mirror are taken over
    // the same positions. It runs before K is fitted, which therefore sees the mirrored records
    // too.
    const size_t added = appendFileMirrors(data.train);
    std::printf("mirror: %zu mirrored positions added (those without castling rights), %zu training positions\n",
                added, data.train.size());
  }
  // Tested after mirroring, which can push a set over the limit that was under it when read.
  if (data.train.size() > UINT32_MAX) return fail("more than 2^32 training records; use --max-positions");

  if (fitOnly) {
    const ScaleFit fit = fitScale(data.train);
    std::printf("K = %.1f (mean squared error %.6f over %zu positions)\n", fit.k, fit.mse, fit.samples);
    return 0;
  }

  // A resumed run already has its weights, K and seed in state; building a new one here would
  // throw them away.
  if (!resume) {
    if (k == 0) {
      const ScaleFit fit = fitScale(data.train);
      k = float(fit.k);
      std::printf("K fitted: %.1f (mean squared error %.6f of sigmoid(score/K) against the results, %zu positions)\n",
                  fit.k, fit.mse, fit.samples);
    }
    state = makeTrainState(shape, seed, k);
    // makeTrainState comes first for a fresh state in the same shape, then its start weights are
    // replaced. initial is moved from and must not be used afterwards.
    if (init) state.net = std::move(initial);
  }

  if (bench) {
    // One epoch past those already done, whatever --epochs says: 1 for a new net, 6 for a
    // checkpoint with 5 behind it.
    o.epochs = int(state.epochsDone) + 1;
    o.progressSeconds = 0;
  }
  std::printf("net 768 x %d king bucket(s)%s -> %d x 2 -> %d bucket(s); K %.1f, lambda %.2f, batch %d, lr %g %s, %d threads\n",
              std::max(1, state.net.shape.kings.count), state.net.shape.factorised ? " (factorised)" : "", state.net.shape.hidden, state.net.shape.buckets, double(state.k), double(o.lambda), o.batchSize,
              double(o.learningRate), o.schedule == Schedule::Cosine ? "cosine" : "step", o.threads);
  std::fflush(stdout);
  // Kept to tell afterwards whether an epoch was finished; a run that had nothing left to do must
  // not claim to have written files.
  const uint32_t epochsBefore = state.epochsDone;
  Trainer trainer(state, o);
  if (!trainer.run(data, std::cout, error)) return fail(error);
  if (!bench && state.epochsDone > epochsBefore)
    std::printf("wrote %s and %s; loss per epoch in %s and %s\n", o.netPath.c_str(), o.checkpointPath.c_str(),
                o.lossLogPath.c_str(), o.lossCurvePath.c_str());
  return 0;
}

}  // namespace
}  // namespace tarq::train

// The exit code is run's: 0 on success, 1 after an error message. Running out of memory is the one
// exception turned into a message, with a hint at the option that shrinks the data; other
// exceptions are not caught here.
int main(int argc, char** argv) {
  try {
    return tarq::train::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "error: out of memory (--max-positions reads fewer records)\n";
    return 1;
  }
}
