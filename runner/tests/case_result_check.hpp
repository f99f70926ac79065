// Shared by the tests that judge harness output: one case's result against
// the status, texts and failure it should have.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "quorvel_core/models/result.hpp"

namespace quorvel_test {

struct ExpectedResult {
  quorvel_core::models::TestStatus status;
  std::optional<std::string> actual;
  std::optional<std::string> expected;
  // none: no failure; ending in "...": a prefix of the message.
  std::optional<std::string> message;
  std::string details = "";
};

inline void expect_case_result(const quorvel_core::models::CaseResult& got, const std::string& case_name,
                               std::uint64_t elapsed_ms, const ExpectedResult& want) {
  EXPECT_EQ(got.case_name, case_name);
  EXPECT_EQ(got.elapsed_ms, elapsed_ms);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.actual, want.actual);
  EXPECT_EQ(got.expected, want.expected);
  ASSERT_EQ(got.failure.has_value(), want.message.has_value());
  if (!want.message) return;
  if (want.message->ends_with("..."))
    EXPECT_TRUE(got.failure->message.starts_with(want.message->substr(0, want.message->size() - 3)))
        << got.failure->message;
  else
    EXPECT_EQ(got.failure->message, *want.message);
  EXPECT_EQ(got.failure->details, want.details);
}

}  // namespace quorvel_test
