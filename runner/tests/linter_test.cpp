#include <gtest/gtest.h>

#include "child_test_support.hpp"
#include "quorvel_runner/linter.hpp"

namespace {

using quorvel_core::models::LintConfig;
using quorvel_runner::linter::lint_score;
using quorvel_runner::linter::run_lint;

TEST(LintScore, Formula) {
  struct Case {
    std::uint64_t warnings, max_warnings;
    double score;
  };
  for (const Case& c : {Case{0, 10, 100}, Case{3, 10, 70}, Case{10, 10, 0}, Case{25, 10, 0}, Case{0, 0, 100},
                        Case{1, 0, 0}}) {
    EXPECT_DOUBLE_EQ(lint_score(c.warnings, c.max_warnings), c.score) << c.warnings << "/" << c.max_warnings;
  }
}

// "cat {file}" makes the file's text the linter's report.
TEST(RunLint, CountsWarningsFromStandardOutput) {
  quorvel_test::ScratchDir dir;
  struct Case {
    std::string report;
    std::uint64_t warnings;
  };
  // An array three elements long whose first element opens `depth` levels:
  // past 1000 levels in all it is no longer read as JSON but as one line.
  const auto deep_report = [](std::size_t depth) {
    return "[" + std::string(depth, '[') + std::string(depth, ']') + ",1,2]";
  };
  for (const Case& c : {Case{"[]", 0}, Case{" [{}, {}, 1, \"x\"]\n", 4}, Case{"{\"a\": 1}", 1},
                        Case{"one\n   \t\nthree", 2}, Case{"a\r\nb\r\n\r\n", 2}, Case{"", 0},
                        Case{deep_report(999), 3}, Case{deep_report(1000), 1}, Case{deep_report(200000), 1}}) {
    const auto file = dir.write("report.txt", c.report);
    const auto outcome = run_lint(LintConfig{.command = "cat {file}", .max_warnings = 10}, file);
    EXPECT_EQ(outcome.warnings, c.warnings) << c.report;
    EXPECT_EQ(outcome.output, c.report);
    EXPECT_DOUBLE_EQ(outcome.score, lint_score(c.warnings, 10));
  }
}

TEST(RunLint, StandardErrorIsShownButNotCounted) {
  quorvel_test::ScratchDir dir;
  const auto script = dir.write("lint.py", "import sys\nprint('w1')\nprint('e1\\ne2', file=sys.stderr)\n");
  const auto outcome =
      run_lint(LintConfig{.command = quorvel_test::test_python() + " " + script.string(), .max_warnings = 4}, "x.py");
  EXPECT_EQ(outcome.output, "w1\ne1\ne2\n");
  EXPECT_EQ(outcome.warnings, 1u);
  EXPECT_DOUBLE_EQ(outcome.score, 75);
}

TEST(RunLint, PathStaysOneArgumentAndCommandIsSplitAtUnicodeSpace) {
  quorvel_test::ScratchDir dir;
  const auto file = dir.write("my file.py", "x = 1\n");
  const auto script = dir.write("args.py", "import sys\nfor a in sys.argv[1:]: print(repr(a))\n");
  const auto outcome = run_lint(
      LintConfig{.command = "  " + quorvel_test::test_python() + "\xE3\x80\x80" + script.string() +
                            "\t --path={file}  {file}{file}\n",
                 .max_warnings = 10},
      file);
  const std::string path = file.string();
  EXPECT_EQ(outcome.output, "'--path=" + path + "'\n'" + path + path + "'\n");
  EXPECT_EQ(outcome.warnings, 2u);
}

TEST(RunLint, CommandWithoutPlaceholderRunsUnchanged) {
  const auto outcome = run_lint(LintConfig{.command = "echo hello", .max_warnings = 10}, "/tmp/x.py");
  EXPECT_EQ(outcome.output, "hello\n");
  EXPECT_EQ(outcome.warnings, 1u);
}

TEST(RunLint, CommandThatCannotRunScoresFull) {
  const auto missing = run_lint(LintConfig{.command = "quorvel-no-such-linter {file}", .max_warnings = 0}, "a.py");
  EXPECT_EQ(missing.output, "Failed to run lint: No such file or directory (os error 2)");
  EXPECT_EQ(missing.warnings, 0u);
  EXPECT_DOUBLE_EQ(missing.score, 100);

  const auto empty = run_lint(LintConfig{.command = " \t\n", .max_warnings = 0}, "a.py");
  EXPECT_EQ(empty.output, "empty lint command");
  EXPECT_DOUBLE_EQ(empty.score, 100);
}

}  // namespace
