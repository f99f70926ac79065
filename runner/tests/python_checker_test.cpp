/*
 * These tests cover the Python checker. check_input_text turns a check input into compact JSON for
 * the script's standard input. parse_verdict reads the script's standard output into a pass flag
 * and a message, or into an error that names the problem and where it was found. PythonChecker
 * runs the script under an interpreter and turns a spawn failure, a time-out, a non-zero exit with
 * no verdict, or unparsable output into a failing verdict whose message says what happened. The
 * fixture writes each script to a scratch directory and runs it with the test interpreter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "child_test_support.hpp"
#include "quorvel_runner/checker/python_checker.hpp"
#include "quorvel_runner/checker/verdict.hpp"

namespace {

using namespace quorvel_runner::checker;
using quorvel_core::Json;

TEST(CheckInputText, MembersInFixedOrderCompact) {
  // Members always come out as result, expected and context, even when context is null. Object
  // keys inside a value come out sorted, so "b","a" becomes "a","b". Spaces are dropped, and 2.0
  // keeps its fraction, so a float stays a float.
  EXPECT_EQ(check_input_text({3, 3, nullptr}), R"({"result":3,"expected":3,"context":null})");
  EXPECT_EQ(check_input_text({2.0, Json::parse(R"({"b":[1, "x"],"a":null})"), nullptr}),
            R"({"result":2.0,"expected":{"a":null,"b":[1,"x"]},"context":null})");
}

TEST(ParseVerdict, AcceptedForms) {
  struct Case {
    std::string text;
    bool pass;
    std::string message;
  };
  for (const Case& c : {Case{R"({"pass": true})", true, ""}, Case{R"({"pass":false,"message":"off by one"})", false, "off by one"},
                        Case{R"({"message":"kept","pass":true,"extra":[1,{"x":null}],"n":-1.5e3})", true, "kept"},
                        Case{R"({"pass":true,"x":)" + std::string(999, '[') + std::string(999, ']') + "}", true, ""},
                        Case{R"([true, "fine"])", true, "fine"},
                        Case{R"([false])", false, ""}, Case{R"({"pass":true,"message":"\u00e9\ud83d\ude00\n"})", true,
                                                             "\xC3\xA9\xF0\x9F\x98\x80\n"}}) {
    const auto verdict = parse_verdict(c.text);
    ASSERT_TRUE(verdict.has_value()) << c.text << ": " << verdict.error();
    EXPECT_EQ(verdict->pass, c.pass) << c.text;
    EXPECT_EQ(verdict->message, c.message) << c.text;
  }
}

TEST(ParseVerdict, ErrorsNameProblemAndPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : {
           // Lines count from 1. The column is that of the last character read, so empty text
           // reports column 0 and {"pass":1} reports 9, the column of the 1.
           Case{"", "EOF while parsing a value at line 1 column 0"},
           Case{R"({"message":"m"})", "missing field `pass` at line 1 column 15"},
           Case{R"({"pass":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
           Case{R"({"pass":true,"message":null})", "invalid type: null, expected a string at line 1 column 27"},
           Case{R"({"pass":true,"pass":false})", "duplicate field `pass` at line 1 column 20"},
           Case{"42", "invalid type: integer `42`, expected struct CheckOutput at line 1 column 2"},
           Case{R"("yes")", "invalid type: string \"yes\", expected struct CheckOutput at line 1 column 5"},
           Case{"[]", "invalid length 0, expected struct CheckOutput with 2 elements at line 1 column 2"},
           Case{R"([true,"a",3])", "invalid length 3, expected struct CheckOutput with 2 elements at line 1 column 12"},
           Case{R"(["fine"])", "invalid type: string \"fine\", expected a boolean at line 1 column 7"},
           Case{"debug line\n{\"pass\":true}", "expected value at line 1 column 1"},
           Case{"{\"pass\":true}\nmore", "trailing characters at line 2 column 1"},
           Case{"{\"pass\":true,\n  \"message\": 5}", "invalid type: integer `5`, expected a string at line 2 column 14"},
           Case{R"({"pass":true)", "EOF while parsing an object at line 1 column 12"},
           Case{R"({"pass":NaN})", "expected value at line 1 column 9"},
           // Members and elements that are not part of the verdict are read as strictly.
           Case{R"({"pass":true,"x":[1,]})", "trailing comma at line 1 column 21"},
           Case{R"({"pass":true,"x":[1 2]})", "expected `,` or `]` at line 1 column 21"},
           Case{R"({"pass":true,"x":{"a" 1}})", "expected `:` at line 1 column 23"},
           Case{R"({"pass":true,"x":{1:2}})", "key must be a string at line 1 column 19"},
           Case{R"({"pass":true "message":"m"})", "expected `,` or `}` at line 1 column 14"},
           Case{R"([true,"m",{"a":[}])", "expected value at line 1 column 17"},
           Case{R"([true,)", "EOF while parsing a value at line 1 column 6"},
           Case{R"({"pass":true,"x":[)", "EOF while parsing a value at line 1 column 18"},
           Case{R"({"pass":{"a":)", "EOF while parsing a value at line 1 column 13"},
           // Nesting is bounded for the whole text, the verdict itself the first level.
           Case{std::string(200, '[') + std::string(200, ']'),
                "invalid type: sequence, expected a boolean at line 1 column 399"},
           Case{R"({"pass":true,"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}",
                "values nested deeper than 1000 levels"},
           Case{"[true," + std::string(200000, '[') + std::string(200000, ']') + "]",
                "values nested deeper than 1000 levels"},
       }) {
    const auto verdict = parse_verdict(c.text);
    ASSERT_FALSE(verdict.has_value()) << c.text;
    EXPECT_EQ(verdict.error(), c.error) << c.text;
  }
}

// Each script gets its own file name, check_1.py, check_2.py and so on, so scripts in one test
// never overwrite each other. count_ is incremented before it is used.
class PythonCheckerRun : public ::testing::Test {
 protected:
  PythonChecker checker_for(const std::string& code) {
    const auto script = dir_.write("check_" + std::to_string(++count_) + ".py", code);
    return PythonChecker::create(script.string()).with_python_cmd(quorvel_test::test_python());
  }
  quorvel_test::ScratchDir dir_;
  int count_ = 0;
};

// create alone sets python3 as the interpreter and a 10 second time-out; with_python_cmd replaces
// only the interpreter.
TEST_F(PythonCheckerRun, DefaultsOfCreate) {
  const auto checker = PythonChecker::create("c.py");
  EXPECT_EQ(checker.script, "c.py");
  EXPECT_EQ(checker.python_cmd, "python3");
  EXPECT_EQ(checker.timeout_secs, 10u);
}

// Only standard output decides the verdict. A printed verdict stands even when the script exits
// with status 3. Whitespace after the verdict is allowed. Noise before it fails the check, and for
// the debug case the message carries the raw output. 300000 bytes on standard error must not block
// the run.
TEST_F(PythonCheckerRun, VerdictsOfScripts) {
  struct Case {
    std::string code;
    bool pass;
    std::string message;  // a prefix for refusals
  };
  const std::string read_input = "import json, sys\nd = json.load(sys.stdin)\n";
  for (const Case& c : {
           Case{read_input + "print(json.dumps({'pass': d['result'] == d['expected']}))", true, ""},
           Case{read_input + "print('{\"pass\": false, \"message\": \"off by one\"}')", false, "off by one"},
           Case{"print('[true, \"fine\"]\\n   ')", true, "fine"},
           Case{"print('{\"pass\": true, \"message\": \"noted\"}'); raise SystemExit(3)", true, "noted"},
           Case{"print('debug')\nprint('{\"pass\": true}')", false,
                "Failed to parse checker output: expected value at line 1 column 1\nRaw output: debug\n{\"pass\": true}"},
           Case{"print('{\"message\": \"m\"}')", false,
                "Failed to parse checker output: missing field `pass` at line 1 column 16"},
           Case{"raise ValueError('boom')", false, "Python checker '"},
           Case{"import sys; sys.stderr.write('x' * 300000); print('{\"pass\": true}')", true, ""},
           Case{"print('{\"pass\": true}')", true, ""},  // never reads its input
       }) {
    // More input than a pipe holds, so a script that never reads it must not stall.
    const Json big(std::string(2 * 1024 * 1024, 'r'));
    // The same 2 MiB string is both result and expected, so the first script's equality test
    // passes.
    const CheckInput input{big, big, nullptr};
    const CheckOutput output = checker_for(c.code).check(input);
    EXPECT_EQ(output.pass, c.pass) << c.code << "\n" << output.message;
    EXPECT_TRUE(output.message.starts_with(c.message)) << c.code << "\n" << output.message;
  }
}

TEST_F(PythonCheckerRun, ExitWithoutOutputShowsStatusAndStandardError) {
  auto checker = checker_for("raise ValueError('boom')");
  // The script dies with a traceback and prints no verdict.
  const CheckOutput output = checker.check({1, 1, nullptr});
  EXPECT_FALSE(output.pass);
  // The message names the script, the exit status and then standard error. The ends_with check
  // shows that the traceback's trailing newline is dropped.
  EXPECT_TRUE(output.message.starts_with("Python checker '" + checker.script + "' exited with exit status: 1: Traceback"))
      << output.message;
  EXPECT_TRUE(output.message.ends_with("ValueError: boom")) << output.message;

  // A script path that does not exist still spawns the interpreter, which exits with status 2, and
  // that status is what gets reported.
  const auto missing = PythonChecker::create((dir_.path() / "absent.py").string())
                           .with_python_cmd(quorvel_test::test_python())
                           .check({1, 1, nullptr});
  EXPECT_TRUE(missing.message.starts_with("Python checker '" + (dir_.path() / "absent.py").string() +
                                          "' exited with exit status: 2: "))
      << missing.message;
}

// A helper that the checker forked writes to its output as soon as the
// checker is gone, in the checker's group (killed once the end is seen) or in
// a session of its own: the verdict is what the checker itself printed.
TEST_F(PythonCheckerRun, HelperWritingAsSoonAsTheCheckerEndedLeavesTheVerdictWhole) {
  // With "pass" the helper stays in the checker's process group; with os.setsid() it moves to a
  // session of its own. The helper spins until its parent changes, which happens once the checker
  // has exited, and then writes " 000" to the shared output. If that reached the verdict, the text
  // would become {"pass": true} 000, fail with trailing characters, and count as spoiled.
  for (const std::string leaves : {"pass", "os.setsid()"}) {
    SCOPED_TRACE(leaves);
    const auto checker = checker_for("import os, sys\n"
                                     "sys.stdout.write('{\"pass\": true}'); sys.stdout.flush()\n"
                                     "checker = os.getpid()\n"
                                     "if os.fork() == 0:\n"
                                     "    " + leaves + "\n"
                                     "    while os.getppid() == checker:\n"
                                     "        pass\n"
                                     "    os.write(1, b' 000')\n"
                                     "    os._exit(0)\n");
    int spoiled = 0;
    // The write races with the checker's end, so 40 runs give the race room to show.
    for (int i = 0; i < 40; ++i) {
      const CheckOutput output = checker.check({1, 1, nullptr});
      if (!output.pass) ++spoiled;
    }
    EXPECT_EQ(spoiled, 0);
  }
}

TEST_F(PythonCheckerRun, MissingInterpreterAndTimeout) {
  // A missing interpreter fails at spawn. The message carries the OS error text and its number.
  const auto spawn = PythonChecker::create("c.py").with_python_cmd("/no/such/python3").check({1, 1, nullptr});
  EXPECT_FALSE(spawn.pass);
  EXPECT_EQ(spawn.message, "Failed to spawn Python checker 'c.py': No such file or directory (os error 2)");

  // It waits for a process of its own, which the time-out ends too.
  const auto pid_file = dir_.path() / "helper.pid";
  // The script starts sleep 30 as a child and waits for it. It records the child's pid so the test
  // can check afterwards that the time-out ended that child too.
  auto slow = checker_for("import subprocess\n"
                          "helper = subprocess.Popen(['sleep', '30'])\n"
                          "open('" + pid_file.string() + "', 'w').write(str(helper.pid))\n"
                          "helper.wait()\n");
  slow.timeout_secs = 1;
  const auto start = std::chrono::steady_clock::now();
  const auto output = slow.check({1, 1, nullptr});
  // Ten seconds is far below the helper's 30 second sleep, so passing shows the check did not wait
  // for the helper.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(output.pass);
  EXPECT_EQ(output.message, "Python checker '" + slow.script + "' timed out after 1s");
  // The checker leaves no exited child unreaped.
  EXPECT_TRUE(quorvel_test::no_unreaped_children());
  std::ifstream pid_text(pid_file);
  pid_t helper = 0;
  ASSERT_TRUE(pid_text >> helper);
  // The sleep helper, a grandchild of the test, must be gone within a second after check returns.
  EXPECT_TRUE(quorvel_test::process_ends_within(helper, std::chrono::milliseconds(1000)));
}

}  // namespace
