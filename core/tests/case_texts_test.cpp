/*
 * Checks the cutting functions and bound_case_texts. Markers give the total with commas. Prefix
 * and suffix cuts stay within the budget, start or end on a character boundary, keep every whole
 * character that fits, and cut_in_place agrees with cut_text. bound_case_texts lets long texts in
 * a CaseResult share case_text_budget, while texts within case_text_share stay whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "quorvel_core/models/case_texts.hpp"
#include "quorvel_core/text/cut.hpp"
#include "quorvel_core/text/utf8.hpp"

using namespace quorvel_core::models;
using namespace quorvel_core::text;

namespace {

constexpr std::size_t mib = 1024 * 1024;

// Groups appear only from 1000 upward; 999 and 0 stay bare.
TEST(CutText, MarkerGivesTheWholeLengthInGroupsOfThree) {
  EXPECT_EQ(cut_marker(0), "\u2026 [cut: 0 bytes in all]");
  EXPECT_EQ(cut_marker(999), "\u2026 [cut: 999 bytes in all]");
  EXPECT_EQ(cut_marker(1000), "\u2026 [cut: 1,000 bytes in all]");
  EXPECT_EQ(cut_marker(10485744), "\u2026 [cut: 10,485,744 bytes in all]");
  EXPECT_EQ(cut_marker(123456789012), "\u2026 [cut: 123,456,789,012 bytes in all]");
}

TEST(CutText, KeepsAPrefixEndingAtACharacterBoundary) {
  // Characters of one to four bytes; every budget lands once inside each.
  for (const std::string character : {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    std::string text;
    while (text.size() < 4000) text += character;
    // The text is trimmed to whole characters: 4000 is not a multiple of 3, so the three-byte text
    // has 3999 bytes.
    text.resize(4000 - 4000 % character.size());
    const std::string marker = cut_marker(text.size());
    for (std::size_t budget = 100; budget < 104; ++budget) {
      SCOPED_TRACE(character + " " + std::to_string(budget));
      const std::string cut = cut_text(text, budget);
      ASSERT_TRUE(cut.ends_with(marker));
      const std::string kept = cut.substr(0, cut.size() - marker.size());
      EXPECT_LE(cut.size(), budget);
      // The kept prefix is maximal: one more character would not have fit in the space left after
      // the marker.
      EXPECT_GT(kept.size() + character.size(), budget - marker.size());
      EXPECT_TRUE(is_valid_utf8(kept));
      EXPECT_TRUE(text.starts_with(kept));
      std::string in_place = text;
      cut_in_place(in_place, budget);
      // Both functions share kept_length, so they give the same bytes.
      EXPECT_EQ(in_place, cut);
    }
  }
  EXPECT_EQ(cut_text("short", 5), "short");
  // The marker for 6 bytes is longer than 5, so kept_length returns zero and only the marker is
  // returned.
  EXPECT_EQ(cut_text("longer", 5), cut_marker(6));  // no room for any of it
}

TEST(CutText, FrontCutKeepsASuffixStartingAtACharacterBoundary) {
  for (const std::string character : {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    std::string tail;
    while (tail.size() < 4000) tail += character;
    tail.resize(4000 - 4000 % character.size());
    // total exceeds the tail's size, so every cut here carries a marker.
    const std::size_t total = tail.size() + 5000;  // what came before the tail is gone
    const std::string marker = cut_marker(total);
    for (std::size_t budget = 100; budget < 104; ++budget) {
      SCOPED_TRACE(character + " " + std::to_string(budget));
      const std::string cut = cut_front(tail, total, budget);
      ASSERT_TRUE(cut.starts_with(marker));
      const std::string kept = cut.substr(marker.size());
      EXPECT_LE(cut.size(), budget);
      // As for prefixes, one more character at the front would not have fit.
      EXPECT_GT(kept.size() + character.size(), budget - marker.size());
      EXPECT_TRUE(is_valid_utf8(kept));
      EXPECT_TRUE(tail.ends_with(kept));
    }
  }
  EXPECT_EQ(cut_front("whole", 5, 5), "whole");
  // An empty whole text under a zero budget passes the first check and is returned as is.
  EXPECT_EQ(cut_front("", 0, 0), "");
  EXPECT_EQ(cut_front("le", 7, 1000), cut_marker(7) + "le");  // a tail is marked even when it fits
  // Here too the marker for 6 bytes fills the budget, so no suffix is kept.
  EXPECT_EQ(cut_front("longer", 6, 5), cut_marker(6));        // no room for any of it
}

TEST(BoundCaseTexts, LongTextsShareTheBudgetAndShortOnesStayWhole) {
  const std::string ten_mib(10 * mib, 'x');
  // The actual output and the failure details are both 10 MiB; expected and message are short.
  CaseResult both{.actual = ten_mib, .expected = "3", .failure = FailureDetail{"stdout mismatch", ten_mib}};
  bound_case_texts(both);
  EXPECT_EQ(both.expected, "3");
  EXPECT_EQ(both.failure->message, "stdout mismatch");
  EXPECT_LE(both.actual->size() + both.failure->details.size() + 16, case_text_budget);
  // Each of the two long texts gets close to half the budget.
  EXPECT_GT(both.actual->size(), case_text_budget / 2 - 100);
  EXPECT_TRUE(both.actual->ends_with(cut_marker(ten_mib.size())));
  // Equal long inputs get equal shares, so they are cut to the same text.
  EXPECT_EQ(both.actual, both.failure->details);

  // A text within its share is never cut, however long the others are.
  const std::string share(case_text_share, 'y');
  // Two texts at exactly case_text_share stay whole, and the two long ones share what remains.
  CaseResult four{.actual = ten_mib, .expected = share, .failure = FailureDetail{share, ten_mib}};
  bound_case_texts(four);
  EXPECT_EQ(four.expected, share);
  EXPECT_EQ(four.failure->message, share);
  EXPECT_LE(four.actual->size() + four.expected->size() + four.failure->message.size() + four.failure->details.size(),
            case_text_budget);

  // The texts together stay under the budget, so nothing is cut.
  CaseResult small{.actual = std::string(case_text_budget - 10, 'z'), .failure = FailureDetail{"m", ""}};
  const CaseResult before = small;
  bound_case_texts(small);
  EXPECT_EQ(small.actual, before.actual);
}

}  // namespace
