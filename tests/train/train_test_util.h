// Shared helpers of the trainer tests: scratch directories, real positions
// from the shared tuning set, and nets with random weights.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fen.h"
#include "network.h"
#include "rng.h"

namespace tarq::train::test {

// A fresh directory under the system temp dir, removed with its content.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarq-train-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made) path = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string labeledEpdPath() { return std::string(TARQ_SHARED_DIR) + "/tuning/labeled.epd"; }

// Up to `count` positions of the shared labeled set, spread through it, with
// their game results (score 0). Empty when the file is absent.
inline std::vector<Record> labeledRecords(size_t count) {
  std::ifstream in(labeledEpdPath());
  std::vector<Record> out;
  std::string line;
  size_t lineNo = 0;
  while (out.size() < count && std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || lineNo++ % 97 != 0) continue;
    const size_t semi = line.find(';');
    const size_t r = line.find(" r ", semi == std::string::npos ? 0 : semi);
    if (semi == std::string::npos || r == std::string::npos) continue;
    Record rec;
    std::string error;
    if (!recordFromFen(line.substr(0, semi), rec, error)) continue;
    const double result = std::atof(line.c_str() + r + 3);
    rec.result = uint8_t(result > 0.75 ? 2 : result > 0.25 ? 1 : 0);
    out.push_back(rec);
  }
  return out;
}

#define REQUIRE_LABELED_SET(records)                                                                  \
  do {                                                                                                \
    if ((records).empty()) GTEST_SKIP() << "no positions: " << ::tarq::train::test::labeledEpdPath() \
                                        << " is missing or unreadable";                               \
  } while (0)

// Uniform weights in +-featureRange and +-outputRange, biases likewise.
inline FloatNet randomNet(NetShape shape, uint64_t seed, float featureRange, float outputRange,
                          float featureBiasCentre = 0.3f) {
  FloatNet net;
  net.shape = shape;
  net.params.assign(shape.size(), 0.0f);
  Rng rng(seed);
  auto u = [&](float range) { return range * (2.0f * rng.uniform() - 1.0f); };
  for (size_t i = 0; i < shape.featureBias(); ++i) net.params[i] = u(featureRange);
  for (int j = 0; j < shape.hidden; ++j) net.featureBias()[j] = featureBiasCentre + u(featureRange);
  for (size_t i = shape.outputWeights(); i < shape.outputBias(); ++i) net.params[i] = u(outputRange);
  for (int b = 0; b < shape.buckets; ++b) net.outputBias()[b] = u(0.5f);
  refreshCombined(net);
  return net;
}

}  // namespace tarq::train::test
