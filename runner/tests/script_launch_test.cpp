// What a launched teacher script's report of its end changes in its run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>

#include "quorvel_runner/script_launch.hpp"

namespace {

using quorvel_runner::python::apply_script_end;
using quorvel_runner::python::read_script_end;
using quorvel_runner::python::ScriptEnd;
using quorvel_runner::process::ExitStatus;
using quorvel_runner::process::Exited;

// Each channel string is the raw text a script wrote as its end report; end is what
// read_script_end should make of it, with nullopt meaning the report is rejected.
TEST(ScriptEnd, OnlyOneWholeReportLineIsRead) {
  struct Case {
    std::string channel;
    std::optional<ScriptEnd> end;
  };
  // A report is exactly one newline-ended line of three fields, each separated by one space: an
  // exit code from 0 to 255, then stdout and stderr sizes that are each either a dash or an
  // unsigned decimal up to the largest 64-bit value. A sign, a doubled or trailing space, a
  // missing field or a size of 2^64 rejects the report.
  const Case cases[] = {
      {"0 12 0\n", ScriptEnd{0, 12, 0}},
      {"3 - 18446744073709551615\n", ScriptEnd{3, std::nullopt, 18446744073709551615ULL}},
      {"255 - -\n", ScriptEnd{255, std::nullopt, std::nullopt}},
      {"", std::nullopt},                 // killed before its end
      {"0 12 0", std::nullopt},           // cut short
      {"0 12 0\n0 12 0\n", std::nullopt},  // written twice
      {"256 1 1\n", std::nullopt},
      {"-1 1 1\n", std::nullopt},
      {"0 +1 1\n", std::nullopt},
      {"0 1 1 \n", std::nullopt},
      {"0  1 1\n", std::nullopt},
      {"0 1\n", std::nullopt},
      {"0 18446744073709551616 0\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    const auto end = read_script_end(c.channel);
    // Checking presence first keeps the field checks below from reading an empty optional.
    ASSERT_EQ(end.has_value(), c.end.has_value());
    if (!end) continue;
    EXPECT_EQ(end->exit_code, c.end->exit_code);
    EXPECT_EQ(end->stdout_size, c.end->stdout_size);
    EXPECT_EQ(end->stderr_size, c.end->stderr_size);
  }
}

// Builds a finished run whose streams were read as four bytes of stdout and nine of stderr, with
// stderr_size matching, and whose result channel holds the given report.
Exited run_with(ExitStatus status, std::string report) {
  return Exited{.stdout_bytes = "1000",
                .stderr_bytes = "warn\nlate",
                .status = status,
                .result_bytes = std::move(report),
                .stderr_size = 9};
}

// The streams are cut where the script's own output ended, never made longer;
// the reported status fills in only a status the engine lost, so a report
// never turns the engine's own failure into a success.
TEST(ScriptEnd, CutsTheOutputAndFillsInALostStatusOnly) {
  // A known status for a normal exit with code 2, standing for the engine's own failure.
  const ExitStatus failed{.wait_status = W_EXITCODE(2, 0)};
  struct Case {
    const char* what;
    ExitStatus status;
    std::string report;
    std::string stdout_bytes, stderr_bytes;
    bool known;
    std::optional<int> code;
  };
  // With report 0 1 5, stdout 1000 is cut to its first byte and stderr to warn plus its newline,
  // five bytes. A dash, or a size past what was read, leaves that stream as it was read.
  const Case cases[] = {
      {"cut at the sizes", ExitStatus{}, "0 1 5\n", "1", "warn\n", true, 0},
      {"sizes past what was read", ExitStatus{}, "0 99 99\n", "1000", "warn\nlate", true, 0},
      {"streams no longer the files", ExitStatus{}, "0 - -\n", "1000", "warn\nlate", true, 0},
      {"a lost status, reported failing", ExitStatus::reaped_elsewhere(), "3 1 5\n", "1", "warn\n", true, 3},
      {"a lost status, reported succeeding", ExitStatus::reaped_elsewhere(), "0 1 5\n", "1", "warn\n", true, 0},
      {"the engine's failure stands", failed, "0 1 5\n", "1", "warn\n", true, 2},
      {"the engine's success stands", ExitStatus{}, "3 1 5\n", "1", "warn\n", true, 0},
      {"no report", ExitStatus::reaped_elsewhere(), "", "1000", "warn\nlate", false, std::nullopt},
      {"no report, a known status", failed, "", "1000", "warn\nlate", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exited exited = run_with(c.status, c.report);
    apply_script_end(exited);
    EXPECT_EQ(exited.stdout_bytes, c.stdout_bytes);
    EXPECT_EQ(exited.stderr_bytes, c.stderr_bytes);
    // stderr_size has to follow the cut: 5 after cutting to five bytes, 9 when nothing was cut.
    EXPECT_EQ(exited.stderr_size, c.stderr_bytes.size());
    EXPECT_EQ(exited.status.known, c.known);
    EXPECT_EQ(exited.status.code(), c.code);
  }
}

}  // namespace
