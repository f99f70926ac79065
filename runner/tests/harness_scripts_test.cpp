#include <gtest/gtest.h>

#include "quorvel_runner/harness_scripts.hpp"

// The embedded harness scripts are the .py files joined in order.
TEST(HarnessScripts, AreEmbedded) {
  EXPECT_NE(quorvel_runner::harness::function_harness.data(), nullptr);
  EXPECT_NE(quorvel_runner::harness::case_harness.data(), nullptr);
}
