// One student's run: what the setup steps put into the context, what a
// failing step stops, and which lint table scores which file.
#include <gtest/gtest.h>

#include "child_test_support.hpp"
#include "quorvel_runner/orchestrator/setup_steps.hpp"
#include "quorvel_runner/orchestrator/student_run.hpp"

using namespace quorvel_runner;
using namespace quorvel_runner::orchestrator;
using namespace quorvel_core::models;
using quorvel_core::Json;
using quorvel_test::ScratchDir;
using quorvel_test::test_python;

namespace {

// Parses a TOML specification and prints the parse report on failure. It falls back to a default
// TestSpec, so a bad spec fails the test's expectations instead of throwing.
TestSpec spec_from(const std::string& toml) {
  auto spec = TestSpec::deserialize(toml);
  EXPECT_TRUE(spec.has_value()) << (spec ? "" : spec.error().report);
  return spec.value_or(TestSpec{});
}

// Shared meta table: the Python student file calc.py, with twice as the function its cases call.
const std::string calc_meta = R"(
[meta]
name = "calc"
file = "calc.py"
language = "python"
function = "twice"
)";

// For specifications without any case; the key must precede the tables.
const std::string no_cases = "cases = []\n";

// five and echo give values, boom raises, twice doubles its argument, and quits calls sys.exit(0),
// ending the process before any value comes back.
const char* calc_source =
    "def five():\n    return 5\n"
    "def echo(x):\n    return x\n"
    "def boom():\n    raise ValueError('no')\n"
    "def twice(x):\n    return 2 * x\n"
    "def quits():\n    import sys\n    sys.exit(0)\n";

class StudentRun : public testing::Test {
 protected:
  ScratchDir dir;
  python::PythonExecutor executor = python::PythonExecutor::create(test_python());
  std::vector<StudentFile> files{{dir.write("calc.py", calc_source), "python"}};
  // One OnceWarnings per test, shared by every run_student call in it, so a warning said in one
  // run is not said again in the next.
  OnceWarnings run_warnings;
};

TEST_F(StudentRun, SetupStepValuesGoUnderTheirIds) {
  const auto spec = spec_from(no_cases + calc_meta + R"(
[vars]
seed = 1
kept = "v"

[[setup]]
id = "seed"
function = "five"

[[setup]]
id = "copy"
function = "echo"
args = ["$seed"]

[[setup]]
id = "copy"
function = "echo"
args = [["$kept"]]

[[setup]]
id = "raised"
function = "boom"

[[setup]]
id = "nothing"
)");
  const SetupOutcome outcome = run_setup_steps(executor, files, spec, 10);
  EXPECT_FALSE(outcome.failed);
  // five() fails its own comparison with the missing expectation, yet its
  // value replaces the variable of the same name for every later step.
  const resolve::SetupContext expected{{"seed", 5},         {"kept", "v"},         {"copy", Json::array({"v"})},
                                       {"raised", nullptr}, {"nothing", nullptr}};
  // With the duplicate id copy, the later step's value wins, so copy holds the array of v rather
  // than 5; the nested $kept is resolved inside the inner array. A step that raises and a step
  // with no function both map to null without marking the outcome failed.
  EXPECT_EQ(outcome.context, expected);
}

TEST_F(StudentRun, FailingStepMapsToNullAndStopsTheRest) {
  const auto spec = spec_from(no_cases + calc_meta + R"(
[vars]
later = 1

[[setup]]
id = "first"
function = "five"

[[setup]]
id = "gone"
function = "quits"

[[setup]]
id = "later"
function = "five"

[[setup]]
id = "never"
function = "five"
)");
  // quits ends the process, so gone gets no value and the setup counts as failed.
  const SetupOutcome outcome = run_setup_steps(executor, files, spec, 10);
  EXPECT_TRUE(outcome.failed);
  const resolve::SetupContext expected{{"first", 5}, {"gone", nullptr}, {"later", 1}};
  // later keeps its [vars] value 1 because its step never ran, and never does not appear at all.
  EXPECT_EQ(outcome.context, expected);
}

TEST_F(StudentRun, StudentWithoutFilesFailsFunctionSteps) {
  const auto spec = spec_from(no_cases + calc_meta + "[[setup]]\nid = \"a\"\nfunction = \"five\"\n");
  // With no student files a function step cannot run, so the outcome fails and its id maps to
  // null.
  const SetupOutcome outcome = run_setup_steps(executor, {}, spec, 10);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.context, (resolve::SetupContext{{"a", nullptr}}));
}

// Script steps: empty output and plain text both give null, while JSON padded with spaces is
// parsed. None of them fails the setup or prints a warning.
TEST_F(StudentRun, SetupScriptOutputThatIsNotJsonIsNullWithoutFailing) {
  const auto silent = dir.write("silent.py", "");
  const auto chatty = dir.write("chatty.py", "print('hello there')\n");
  const auto data = dir.write("data.py", "print('  {\"n\": 2}  ')\n");
  const auto spec = spec_from(no_cases + calc_meta + "[[setup]]\nid = \"a\"\nfile = \"" + silent.string() +
                              "\"\n[[setup]]\nid = \"b\"\nfile = \"" + chatty.string() +
                              "\"\n[[setup]]\nid = \"c\"\nfile = \"" + data.string() + "\"\n");
  testing::internal::CaptureStderr();
  const SetupOutcome outcome = run_setup_steps(executor, files, spec, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(outcome.failed);
  const resolve::SetupContext expected{{"a", nullptr}, {"b", nullptr}, {"c", Json{{"n", 2}}}};
  EXPECT_EQ(outcome.context, expected);
}

TEST_F(StudentRun, FailedSetupSkipsEveryCaseOfItsSpecificationOnly) {
  const auto broken = spec_from(calc_meta + R"(
[[setup]]
id = "gone"
function = "quits"

[[cases]]
name = "one"
args = [1]
expect = 2

[[cases]]
name = "two"
args = [2]
expect = 4
)");
  // The same specification without its setup, run alongside the broken one, shows that the skip
  // stays within the specification whose setup failed.
  auto fine = broken;
  fine.setup.clear();
  const StudentReport report = run_student(executor, "s1", files, {broken, fine}, 10, run_warnings);
  ASSERT_EQ(report.test_results.size(), 2u);
  // Every skipped case is an Error with this fixed message, empty details, zero elapsed time and
  // neither an actual nor an expected value.
  for (const auto& skipped : report.test_results[0].cases) {
    EXPECT_EQ(skipped.status, TestStatus::Error);
    ASSERT_TRUE(skipped.failure.has_value());
    EXPECT_EQ(skipped.failure->message, "Skipped: setup step failed");
    EXPECT_EQ(skipped.failure->details, "");
    EXPECT_EQ(skipped.elapsed_ms, 0u);
    EXPECT_FALSE(skipped.actual.has_value() || skipped.expected.has_value());
  }
  // Skipped cases keep their names and their order.
  EXPECT_EQ(report.test_results[0].cases[1].case_name, "two");
  for (const auto& ran : report.test_results[1].cases) EXPECT_EQ(ran.status, TestStatus::Passed);
}

// A reference or an expression that gives no value makes errors of the cases
// that needed it, one by one or in a chain, and is said once for the whole
// run; a case with an expectation of its own is judged on it.
TEST_F(StudentRun, OracleWithoutValueMakesErrorsOfTheCasesThatNeedIt) {
  // A path inside the scratch directory where no file is ever written, so the reference solution
  // is never found.
  const std::string missing = (dir.path() / "powr.py").string();
  const std::string cases = R"toml(
[[cases]]
name = "gen"
[cases.parametrize]
count = 3
args = { x = "int(1, 9)" }
oracle = { reference = ")toml" + missing + R"toml(" }

[[cases]]
name = "gen_own"
args = [4]
expect = 8

[[cases]]
name = "lua"
[cases.parametrize]
count = 2
args = { x = "int(1, 9)" }
oracle = { script = "x +" }
)toml";
  // gen gives three generated cases named gen [0] to gen [2], gen_own is one plain case, and lua
  // gives two cases whose oracle expression does not parse, six in all.
  const auto per_case = spec_from(calc_meta + cases);
  auto chain = per_case;
  // The second specification differs only by gen_own naming its function itself, and is expected
  // to give the same six results.
  chain.cases[1].function = "twice";
  const std::string message = "No expected value: reference solution '" + missing + "' was not found";
  const std::string lua_message = "No expected value: oracle expression 'x +' failed: ";

  testing::internal::CaptureStderr();
  // Two students share one run_warnings, so each of the two missing-value messages reaches stderr
  // once across both students and both specifications, hence exactly two lines.
  for (const auto& student : {"s1", "s2"}) {
    const StudentReport report = run_student(executor, student, files, {per_case, chain}, 10, run_warnings);
    for (const auto& result : report.test_results) {
      ASSERT_EQ(result.cases.size(), 6u);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.cases[i].status, TestStatus::Error);
        EXPECT_EQ(result.cases[i].case_name, "gen [" + std::to_string(i) + "]");
        ASSERT_TRUE(result.cases[i].failure.has_value());
        EXPECT_EQ(result.cases[i].failure->message, message);
      }
      // gen_own has its own expect of 8 for argument 4, so it passes without the failed oracle.
      EXPECT_EQ(result.cases[3].status, TestStatus::Passed);
      for (std::size_t i = 4; i < 6; ++i) {
        EXPECT_EQ(result.cases[i].status, TestStatus::Error);
        ASSERT_TRUE(result.cases[i].failure.has_value());
        EXPECT_TRUE(result.cases[i].failure->message.starts_with(lua_message)) << result.cases[i].failure->message;
      }
    }
  }
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(warnings.starts_with("[WARN] " + message + "\n[WARN] " + lua_message)) << warnings;
  EXPECT_EQ(std::ranges::count(warnings, '\n'), 2);
}

// An oracle that fails only on a case with an expectation of its own (a plain
// case its name puts under a parametrised one) takes nothing from it.
TEST_F(StudentRun, OracleFailingOnACaseWithItsOwnExpectationSaysNothing) {
  // count 0 generates no cases, and sum_own, which its name places under sum, is judged on its own
  // expectation. The broken oracle is never evaluated, so nothing is warned and the single case
  // passes.
  const auto spec = spec_from(calc_meta + R"toml(
[[cases]]
name = "sum"
[cases.parametrize]
count = 0
args = { x = "int(1, 9)" }
oracle = { script = "x .. nil" }

[[cases]]
name = "sum_own"
args = [4]
expect = 8
)toml");
  testing::internal::CaptureStderr();
  const StudentReport report = run_student(executor, "s1", files, {spec}, 10, run_warnings);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(report.test_results[0].cases.size(), 1u);
  EXPECT_EQ(report.test_results[0].cases[0].status, TestStatus::Passed);
}

// The lint commands print a fixed number of warnings, five more when handed
// any file but calc.py, so the score shows which table ran on which file.
std::string lint_table(const ScratchDir& dir, const std::string& name, int warnings) {
  // The lint script prints one line per warning, adding five more unless its argument ends with
  // /calc.py. Its command gets the path in place of {file}, with max_warnings 10.
  const auto script = dir.write(name, "import sys\nextra = 0 if sys.argv[1].endswith('/calc.py') else 5\n"
                                      "print('w\\n' * (" + std::to_string(warnings) + " + extra), end='')\n");
  return "\n[lint]\ncommand = \"" + test_python() + " " + script.string() + " {file}\"\nmax_warnings = 10\n";
}

TEST_F(StudentRun, LintComesFromTheFirstSpecificationWithALintTable) {
  const auto plain = spec_from(no_cases + calc_meta);
  const auto first = spec_from(no_cases + calc_meta + lint_table(dir, "lint3.py", 3));
  const auto second = spec_from(no_cases + calc_meta + lint_table(dir, "lint1.py", 1));
  std::vector<StudentFile> two_files{files.front(), {dir.write("other.py", ""), "python"}};

  // plain has no lint table, so lint comes from first, not second.
  const StudentReport report = run_student(executor, "s1", two_files, {plain, first, second}, 10, run_warnings);
  // Only first on calc.py prints three warnings; second, or any table run on other.py, would print
  // 1, 6 or 8, so 70 against max_warnings 10 identifies that pairing.
  EXPECT_EQ(report.lint_score, 70.0);
  EXPECT_EQ(report.backend_name, "python");
  EXPECT_EQ(report.test_results.size(), 3u);

  // No files, or no specification with a lint table, gives no lint score; with no specifications
  // there are no results either.
  EXPECT_EQ(run_student(executor, "s1", {}, {plain, first}, 10, run_warnings).lint_score, std::nullopt);
  EXPECT_EQ(run_student(executor, "s1", files, {plain}, 10, run_warnings).lint_score, std::nullopt);
  const StudentReport empty = run_student(executor, "s1", files, {}, 10, run_warnings);
  EXPECT_TRUE(empty.test_results.empty());
  EXPECT_EQ(empty.lint_score, std::nullopt);
}

}  // namespace
