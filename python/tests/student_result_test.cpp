// StudentResult and its dict, seen from Python: the module is built into
// this program, reports are made in C++ and inspected by Python assertions.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "py_ref.hpp"
#include "quorvel_core/json.hpp"
#include "report_dict.hpp"
#include "student_result.hpp"

// The module's entry point, registered below so the module can be imported without a shared
// library.
extern "C" PyObject* PyInit__quorvel();

namespace {

using quorvel_core::models::CaseResult;
using quorvel_core::models::FailureDetail;
using quorvel_core::models::StudentReport;
using quorvel_core::models::TestResult;
using quorvel_core::models::TestStatus;
using quorvel_py::PyRef;

// One interpreter serves the whole test program, since the module can be initialised only once per
// process.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    // CPython requires built-in modules to be registered before Py_Initialize.
    PyImport_AppendInittab("_quorvel", PyInit__quorvel);
    Py_Initialize();
    // Importing runs the module's initialisation, which readies the StudentResult type that
    // make_student_result needs.
    PyRef module(PyImport_ImportModule("_quorvel"));  // makes the classes ready
    ASSERT_TRUE(module);
  }
  void TearDown() override { Py_FinalizeEx(); }
};

// gtest takes ownership of the environment and runs its SetUp before the first test.
const auto* const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Runs `code` with `value` bound to the name `v`; the Python error text on failure.
std::string check(PyObject* value, const char* code) {
  // A null object means making it failed; PyErr_Print also clears the error so the next test
  // starts without one.
  if (value == nullptr) {
    PyErr_Print();
    return "no object was made";
  }
  // check owns the reference it is given; the dict below takes a reference of its own.
  PyRef owned(value);
  PyRef globals(PyDict_New());
  // Gives the run code the builtins, including import and assert.
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals.get(), "v", value);
  // Py_file_input runs the text as statements; any result but null means every assertion held.
  PyRef result(PyRun_String(code, Py_file_input, globals.get(), globals.get()));
  if (result) return "";
  PyObject *type, *error, *trace;
  // Fetching clears the error; its repr, e.g. AssertionError('...'), becomes the returned text.
  PyErr_Fetch(&type, &error, &trace);
  PyRef message(PyObject_Repr(error ? error : type));
  Py_XDECREF(type);
  Py_XDECREF(error);
  Py_XDECREF(trace);
  // The UTF-8 text is copied into the returned string before message releases the object it
  // belongs to.
  return message ? PyUnicode_AsUTF8(message.get()) : "unprintable error";
}

CaseResult case_result(std::string name, TestStatus status) {
  CaseResult result;
  result.case_name = std::move(name);
  result.status = status;
  return result;
}

// Three cases in two results, two of them passed; lint_score is infinite, which the dict gives as
// None, as ToDictGivesTheReportDict asserts.
StudentReport two_of_three() {
  StudentReport report;
  report.student_id = "alice";
  CaseResult failed = case_result("c", TestStatus::Failed);
  failed.actual = "1";
  failed.expected = "2";
  failed.elapsed_ms = 12;
  failed.failure = FailureDetail{"wrong", "expected 2"};
  report.test_results = {
      TestResult{"sum", {case_result("a", TestStatus::Passed), case_result("b", TestStatus::Passed)}},
      TestResult{"io", {failed}}};
  report.final_grade = 86.66666666666666;
  report.lint_score = std::numeric_limits<double>::infinity();
  return report;
}

// Also checks that no attribute can be assigned.
TEST(StudentResult, AttributesAndRepr) {
  EXPECT_EQ(check(quorvel_py::make_student_result(two_of_three()), R"py(
import _quorvel
assert type(v) is _quorvel.StudentResult
assert (v.student_id, v.name, v.grade, v.passed, v.total) == ("alice", None, 86.66666666666666, 2, 3)
assert v.pass_rate == 66.66666666666666 and type(v.pass_rate) is float
assert repr(v) == str(v) == "StudentResult(id='alice', grade=86.7, passed=2/3)"
for name in ["student_id", "name", "grade", "passed", "total", "pass_rate"]:
    try:
        setattr(v, name, 1)
    except AttributeError:
        pass
    else:
        raise AssertionError(name + " is writable")
)py"),
            "");
}

TEST(StudentResult, ReprWritesGradeWithOneDecimal) {
  // The id "it's" shows its quote unescaped; with no cases the repr reads passed=0/0 and pass_rate
  // is 0.0.
  for (const auto& [grade, shown] : {std::pair{100.0, "100.0"}, {72.5, "72.5"}, {0.04, "0.0"}}) {
    StudentReport report;
    report.student_id = "it's";
    report.final_grade = grade;
    const std::string code = std::string("assert repr(v) == \"StudentResult(id='it's', grade=") + shown +
                             ", passed=0/0)\", repr(v)\nassert v.pass_rate == 0.0";
    EXPECT_EQ(check(quorvel_py::make_student_result(report), code.c_str()), "") << grade;
  }
}

// A report with a name but no grade.
TEST(StudentResult, UngradedReportShowsNone) {
  StudentReport report;
  report.student_id = "bob";
  report.student_name = "Bob";
  EXPECT_EQ(check(quorvel_py::make_student_result(report), R"py(
assert v.grade is None and v.name == "Bob"
assert repr(v) == "StudentResult(id='bob', grade=None, passed=0/0)"
assert v.to_dict()["final_grade"] is None
)py"),
            "");
}

// The keys come in alphabetical order at every level, and each call gives a new, independent dict.
TEST(StudentResult, ToDictGivesTheReportDict) {
  EXPECT_EQ(check(quorvel_py::make_student_result(two_of_three()), R"py(
d = v.to_dict()
assert list(d) == ["backend_name", "final_grade", "lint_score", "student_id", "student_name", "test_results"]
assert d["final_grade"] == v.grade and d["lint_score"] is None and d["student_name"] is None
assert [t["spec_name"] for t in d["test_results"]] == ["sum", "io"]
case = d["test_results"][1]["cases"][0]
assert list(case) == ["actual", "case_name", "elapsed_ms", "expected", "failure", "status"]
assert case == {"actual": "1", "case_name": "c", "elapsed_ms": 12, "expected": "2",
                "failure": {"details": "expected 2", "message": "wrong"}, "status": "failed"}
assert d["test_results"][0]["cases"][0]["failure"] is None
again = v.to_dict()
assert again == d and again is not d
d["student_id"] = "mallory"
assert v.to_dict()["student_id"] == "alice"
try:
    v.to_dict(1)
except TypeError:
    pass
else:
    raise AssertionError("to_dict took an argument")
)py"),
            "");
}

// An id with an invalid byte is replaced the same way by the attribute and by the dict.
TEST(StudentResult, InvalidUtf8IdIsReplaced) {
  StudentReport report;
  report.student_id = "a\xff";
  EXPECT_EQ(check(quorvel_py::make_student_result(report), R"py(
assert v.student_id == "a\ufffd" and v.to_dict()["student_id"] == "a\ufffd"
)py"),
            "");
}

// The dict and the JSON value are written from one description of the form:
// read back by Python, the JSON text gives the same keys in the same order and
// values of the same types.
TEST(ReportDict, EqualsTheJsonFormReadByPython) {
  StudentReport report = two_of_three();
  report.student_name = "Zo\xc3\xab";
  report.backend_name = "python";
  report.final_grade = 100.0;
  // The largest count checks that both forms keep 2**64 - 1 exactly.
  report.test_results[0].cases[1].elapsed_ms = std::numeric_limits<std::uint64_t>::max();
  const std::string text = quorvel_core::json_text(quorvel_core::models::serialize(report));
  // "N" hands the dict's reference to the tuple and "s#" copies the text; if report_to_dict fails,
  // Py_BuildValue returns null and check reports it.
  EXPECT_EQ(check(Py_BuildValue("(Ns#)", quorvel_py::report_to_dict(report), text.data(),
                                static_cast<Py_ssize_t>(text.size())),
                  R"py(
import json
d, text = v

def same(left, right):
    assert type(left) is type(right), (left, right)
    if type(left) is dict:
        assert list(left) == list(right), (list(left), list(right))
        for key in left:
            same(left[key], right[key])
    elif type(left) is list:
        assert len(left) == len(right)
        for x, y in zip(left, right):
            same(x, y)
    else:
        assert left == right, (left, right)

same(d, json.loads(text))
assert d["final_grade"] == 100.0 and d["student_name"] == "Zo\u00eb" and d["lint_score"] is None
assert d["test_results"][0]["cases"][1]["elapsed_ms"] == 2**64 - 1
)py"),
            "");
}

}  // namespace
