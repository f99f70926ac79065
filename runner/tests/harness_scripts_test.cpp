#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quorvel_runner/harness_scripts.hpp"

namespace {

std::string harness_file(const std::string& name) {
  // The harness sources sit beside the tests directory.
  const auto path = std::filesystem::path(QUORVEL_TEST_DATA).parent_path().parent_path() / "harness" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The embedded scripts are the .py files joined in order, byte for byte.
TEST(HarnessScripts, AreTheirFilesJoinedInOrder) {
  const std::string common = harness_file("common.py");
  ASSERT_FALSE(common.empty());
  EXPECT_EQ(quorvel_runner::harness::function_harness, common + harness_file("function_harness.py"));
  EXPECT_EQ(quorvel_runner::harness::case_harness, common + harness_file("case_harness.py"));
  EXPECT_EQ(quorvel_runner::harness::script_launcher, harness_file("script_launcher.py"));
}
