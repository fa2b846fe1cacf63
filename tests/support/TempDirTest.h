#pragma once
// A test fixture whose test runs inside a fresh temporary directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace support {

class TempDirTest : public ::testing::Test {
 protected:
  // The absolute path of a name inside the test's directory.
  std::string Path(const std::string& name) const { return dir.Path(name); }
  // The names in the directory, sorted.
  std::vector<std::string> Entries() const { return dir.Names(); }

  TempDir dir{TempDir::kEnter};
};

}  // namespace support
