// Where a test finds the programs of its build and the files of its source tree.
// Found when the test runs, from the test program's own place: a path of one
// clone compiled into a test would make every test a compiler-cache miss in any
// other clone (CI's fresh clone among them), since the path is part of what the
// cache hashes.
//
// TEST_BIN_DIR and TEST_FIXTURES_DIR are std::string expressions here; write
// std::string(TEST_BIN_DIR) + "/name" or std::filesystem::path(TEST_BIN_DIR) /
// "name", which also work where they are string literals (tests/designer).
#pragma once

#include <string>

namespace testpaths {

// bin/ of the build: beside tests-bin/, where test programs run from, and the
// folder of a program that runs from bin/ itself (a benchmark).
const std::string& BinDir();
// The source folder of the build, as configuring wrote it into the build folder.
const std::string& SourceDir();
// tests/fixtures of the source folder.
const std::string& FixturesDir();

}  // namespace testpaths
