// The loss of every epoch, kept beside the checkpoint as a CSV file and
// drawn as an SVG picture: what a person looks at to decide whether to stop,
// carry on or change the learning rate.
//
// CSV: a header line, then one line per epoch:
//   epoch,train_loss,validation_loss,learning_rate,seconds
// validation_loss is empty when no positions were held out. A resumed run
// keeps the lines of the epochs its checkpoint holds and drops later ones
// (those of a run that went on from the same checkpoint and was abandoned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarq::train {

struct EpochLoss {
  uint32_t epoch = 0;  // counted from 1
  double train = 0;
  double validation = -1;  // negative: none
  double learningRate = 0;
  double seconds = 0;
};

std::string lossLogText(const std::vector<EpochLoss>& epochs);
// The lines of lossLogText that parse, in file order; others are skipped.
std::vector<EpochLoss> parseLossLog(const std::string& text);

// Both curves against the epoch, axes labelled with their values; a
// standalone SVG document.
std::string lossCurveSvg(const std::vector<EpochLoss>& epochs);

}  // namespace tarq::train
