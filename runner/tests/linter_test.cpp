/*
 * Tests lint_score, which maps a warning count to a score out of 100, and run_lint. run_lint runs
 * a command with {file} replaced by a path, shows its standard output and error, counts warnings
 * from standard output alone, and reports a command that cannot start or fails silently. The
 * linters here are cat on a prepared report or small Python scripts in a ScratchDir.
 */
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
  // The score drops with each warning and stops at zero: 3 of 10 gives 70 and 25 of 10 gives 0.
  // With a bound of 0, no warnings gives 100 and one gives 0.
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
    // deep_report(999) nests 1000 levels, counting the outer bracket, so its 3 elements are
    // counted. deep_report(1000) nests 1001 levels and counts as one line.
    return "[" + std::string(depth, '[') + std::string(depth, ']') + ",1,2]";
  };
  // A JSON array counts its elements, even when padded with whitespace, and an object counts 1.
  // Other text counts its lines that are not blank, so a whitespace-only line or a CRLF ending
  // adds nothing, and empty text gives 0.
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
  // Standard error follows standard output in the shown text, yet only "w1" is counted: 1 warning
  // of at most 4 gives 75.
  EXPECT_EQ(outcome.output, "w1\ne1\ne2\n");
  EXPECT_EQ(outcome.warnings, 1u);
  EXPECT_DOUBLE_EQ(outcome.score, 75);
}

TEST(RunLint, PathStaysOneArgumentAndCommandIsSplitAtUnicodeSpace) {
  quorvel_test::ScratchDir dir;
  const auto file = dir.write("my file.py", "x = 1\n");
  const auto script = dir.write("args.py", "import sys\nfor a in sys.argv[1:]: print(repr(a))\n");
  // Leading blanks, a Unicode space, a tab and the trailing newline all separate words. {file} is
  // replaced inside a word and twice in one, and the path keeps its space, so the script prints
  // two arguments: two warnings.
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
  // With no {file} in it, the command gets no path added: echo prints one line, giving one
  // warning.
  const auto outcome = run_lint(LintConfig{.command = "echo hello", .max_warnings = 10}, "/tmp/x.py");
  EXPECT_EQ(outcome.output, "hello\n");
  EXPECT_EQ(outcome.warnings, 1u);
}

TEST(RunLint, CommandThatCannotRunScoresFull) {
  // A command that cannot start scores 100 even with a bound of 0, and its warning quotes the
  // command with {file} unexpanded.
  const auto missing = run_lint(LintConfig{.command = "quorvel-no-such-linter {file}", .max_warnings = 0}, "a.py");
  EXPECT_EQ(missing.output, "Failed to run lint: No such file or directory (os error 2)");
  EXPECT_EQ(missing.warnings, 0u);
  EXPECT_DOUBLE_EQ(missing.score, 100);
  EXPECT_EQ(missing.failure_warning, "[WARN] Lint command 'quorvel-no-such-linter {file}' cannot start: "
                                     "No such file or directory (os error 2)");

  const auto empty = run_lint(LintConfig{.command = " \t\n", .max_warnings = 0}, "a.py");
  EXPECT_EQ(empty.output, "empty lint command");
  EXPECT_DOUBLE_EQ(empty.score, 100);
  // The command is quoted with its tab and newline escaped.
  EXPECT_EQ(empty.failure_warning, "[WARN] Lint command ' \\t\\n' cannot start: it is empty");
}

// A command that fails prints nothing on standard output: its score stays
// what the count gives, and the warning names its status and first error line.
TEST(RunLint, FailingCommandThatPrintsNothingGivesAWarning) {
  quorvel_test::ScratchDir dir;
  struct Case {
    std::string script, warning_end;
    std::uint64_t warnings;
  };
  // Only a nonzero status with nothing on standard output gives a warning, and the first error
  // line is appended without its carriage return. A script that prints a warning, or only writes
  // to standard error, gets none.
  for (const Case& c : {
           Case{"import sys\nsys.stderr.write('first\\r\\nsecond\\n')\nsys.exit(2)",
                "ended with exit status: 2 and printed nothing: first", 0},
           Case{"import sys\nsys.exit(1)", "ended with exit status: 1 and printed nothing", 0},
           Case{"import os\nos.kill(os.getpid(), 9)", "ended with signal: 9 (SIGKILL) and printed nothing", 0},
           Case{"import sys\nprint('w1')\nsys.exit(1)", "", 1},
           Case{"import sys\nsys.stderr.write('only a note')", "", 0},
       }) {
    SCOPED_TRACE(c.script);
    const std::string command = quorvel_test::test_python() + " " + dir.write("lint.py", c.script).string();
    const auto outcome = run_lint(LintConfig{.command = command, .max_warnings = 4}, "x.py");
    EXPECT_EQ(outcome.warnings, c.warnings);
    EXPECT_DOUBLE_EQ(outcome.score, lint_score(c.warnings, 4));
    if (c.warning_end.empty()) {
      EXPECT_EQ(outcome.failure_warning, std::nullopt);
    } else {
      EXPECT_EQ(outcome.failure_warning, "[WARN] Lint command '" + command + "' " + c.warning_end);
    }
  }
  // A missing script, as the interpreter reports it.
  const std::string misspelt = quorvel_test::test_python() + " " + (dir.path() / "lnit.py").string() + " {file}";
  const auto outcome = run_lint(LintConfig{.command = misspelt, .max_warnings = 4}, "x.py");
  EXPECT_DOUBLE_EQ(outcome.score, 100);
  ASSERT_TRUE(outcome.failure_warning.has_value());
  EXPECT_TRUE(outcome.failure_warning->starts_with("[WARN] Lint command '" + misspelt +
                                                   "' ended with exit status: 2 and printed nothing: "))
      << *outcome.failure_warning;
  EXPECT_NE(outcome.failure_warning->find("can't open file"), std::string::npos) << *outcome.failure_warning;
}

}  // namespace
