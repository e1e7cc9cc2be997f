// Start-up shared by the datagen tests: the engine's read-only tables once
// per test binary, and fresh file names under the test's TMPDIR.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/engine.h"
#include "platform/platform.h"
#include "tablebase/tablebase.h"

namespace tarq {

inline void startDatagenTables() {
  static bool up = false;
  if (up) return;
  up = true;
  initPlatform();
  initTables();
  initTablebases(nullptr);
}

inline std::string scratchPath(const std::string& name) {
  const std::string path = testing::TempDir() + "tarq_datagen_" + name;
  removeFile(path.c_str());
  return path;
}

}  // namespace tarq
