// Record files in and out. A data set is every valid record of the given
// files held in memory (32 bytes each: 100 million records are 3.2 GB), with
// the last part of each file set aside as the validation slice. Taking it
// from the end rather than at random keeps most games whole on one side, so
// the validation loss is not flattered by near-copies of training positions.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "record.h"

namespace tarq::train {

// Expands each argument as a glob pattern (a plain path matches itself).
// Fails on a pattern that matches nothing.
bool expandInputs(const std::vector<std::string>& patterns, std::vector<std::string>& files, std::string& error);

// Appends the valid records of one file. Invalid records are dropped with a
// message on `log` (the first few, then a count), and so is a truncated last
// record. Fails only when the file cannot be read.
bool readRecordFile(const std::string& path, std::vector<Record>& out, std::ostream& log, std::string& error,
                    uint64_t limit = UINT64_MAX);

bool writeRecordFile(const std::string& path, const std::vector<Record>& records, std::string& error);

struct Dataset {
  std::vector<Record> train;
  std::vector<Record> validation;
};

// Loads the files in order, at most maxRecords in all, the last
// validationFraction of each file's valid records going to validation.
bool loadDataset(const std::vector<std::string>& files, double validationFraction, uint64_t maxRecords,
                 Dataset& out, std::ostream& log, std::string& error);

// Appends the file-mirrored copy of every record that has one (see
// hasFileMirror); returns how many. The copies go after the originals, so the
// set stays the same for the same input and a resumed run sees what the
// first one saw.
size_t appendFileMirrors(std::vector<Record>& records);

}  // namespace tarq::train
