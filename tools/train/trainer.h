// Training: the loss, its gradient, AdamW and the epoch loop.
//
// Loss per position, with s and r the record's score and result from the
// side to move's view: (sigmoid(out / K) - target)^2 where
//   target = lambda * sigmoid(s / K) + (1 - lambda) * r.
//
// Threads: a batch is cut into one contiguous chunk per thread; each thread
// adds its chunk's gradient into its own buffers (touching only the rows of
// the features that occur), then every thread sums one slice of the
// parameters over all buffers, in thread order, and updates that slice. No
// two threads write the same value and the sums have a fixed order, so a
// run is repeatable for a given seed, data and thread count.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "dataset.h"

namespace tarq::train {

enum class Schedule { Cosine, Step };

struct TrainOptions {
  int threads = 1;
  int batchSize = 16384;
  int epochs = 10;
  float learningRate = 0.001f;
  Schedule schedule = Schedule::Cosine;
  float finalRate = 0.01f;  // cosine: the last rate, as a fraction of learningRate
  int stepEpochs = 4;       // step: multiply the rate by stepGamma every stepEpochs epochs
  float stepGamma = 0.3f;
  float weightDecay = 0.01f;  // AdamW, on the weights (not the biases)
  // Factorised nets: the decay of the bucket blocks, which hold only their
  // bucket's difference from the shared block; below 0, weightDecay.
  float bucketDecay = -1.0f;
  float lambda = 0.75f;
  double progressSeconds = 10.0;  // 0: no lines within an epoch
  std::string netPath;            // written after each epoch when not empty
  std::string checkpointPath;     // likewise
  std::string lossLogPath;        // likewise: every epoch's loss so far (losslog.h)
  std::string lossCurvePath;      // likewise: the picture of it
};

// epoch counted from 0; fraction in [0, 1) of the way through it.
float learningRate(const TrainOptions& options, uint32_t epoch, double fraction);

struct ScaleFit {
  double k = 0;
  double mse = 0;  // of sigmoid(score / k) against the result
  size_t samples = 0;
};
// The K for which sigmoid(score / K) best predicts the results (least
// squares), over at most maxSamples records spread through the set.
ScaleFit fitScale(const std::vector<Record>& records, size_t maxSamples = size_t(1) << 21);

class Trainer {
 public:
  Trainer(TrainState& state, const TrainOptions& options);

  // Mean loss over the records (forward only, on the options' threads).
  double meanLoss(const std::vector<Record>& records) const;

  // Mean loss over n records and its gradient (same layout as the network's
  // parameters, overwritten), on one thread.
  double lossAndGradient(const Record* records, size_t n, FloatVector& gradient) const;

  // The state's next epoch: one pass over the records in that epoch's
  // shuffled order, one AdamW step per batch. Returns the mean training
  // loss; progress lines (share done, loss, speed, time left in the epoch)
  // go to `log` when given.
  double trainEpoch(const std::vector<Record>& records, std::ostream* log);

  // Epochs from the state's count up to options.epochs; after each, the
  // validation loss, a line on `log`, the checkpoint, the net, the loss log
  // and its picture.
  bool run(const Dataset& data, std::ostream& log, std::string& error);

 private:
  TrainState& state_;
  TrainOptions options_;
};

}  // namespace tarq::train
