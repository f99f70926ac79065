/*
 * Checks that function_payload and chain_payload render a student file, the shared payload_spec
 * and test cases as compact JSON with keys sorted at every depth. The chain payload also carries
 * imports, copy_refs, setup steps and every case, each with its own function or the spec's.
 */
#include <gtest/gtest.h>

#include "quorvel_runner/case_execution.hpp"
#include "quorvel_runner/chain.hpp"

using quorvel_core::Json;
namespace models = quorvel_core::models;
using quorvel_runner::python::chain_payload;
using quorvel_runner::python::function_payload;

namespace {

models::TestSpec payload_spec() {
  models::TestSpec spec;
  spec.meta.file = "main.py";
  spec.meta.function = "solve";
  spec.meta.allowed_imports = {"os", "re"};
  spec.meta.imports = {"/t/helpers.py"};
  spec.meta.copy_refs = false;
  spec.vars = {{"N", Json(3)}, {"B", Json::parse(R"({"z":1,"a":2.0})")}};
  spec.setup = {{.id = "board", .function = "make", .args = {Json("$N")}},
                {.id = "data", .file = "gen.py"},
                {.id = "bare"}};
  return spec;
}

TEST(HarnessPayload, FunctionPayloadIsCompactWithSortedKeys) {
  const models::TestCase test_case{.name = "c", .args = {Json(1.0), Json("$N"), Json::parse(R"({"y":1,"x":2})")}};
  const models::StudentFile file{"/sub/12_main\xff.py", "python"};
  // Expected: nested keys sorted ("a" before "z"), 2.0 kept as a float, "$N" left unsubstituted,
  // the path's invalid UTF-8 byte replaced by the replacement character, and no case name, imports
  // or setup.
  EXPECT_EQ(function_payload(file, payload_spec(), test_case),
            R"({"allowed_imports":["os","re"],"args":[1.0,"$N",{"x":2,"y":1}],"file":"/sub/12_main)"
            "\xEF\xBF\xBD"
            R"(.py","function":"solve","vars":{"B":{"a":2.0,"z":1},"N":3}})");
}

TEST(HarnessPayload, ChainPayloadCarriesCasesAndFunctionSetupSteps) {
  auto spec = payload_spec();
  std::vector<models::TestCase> cases(4);
  cases[0] = {.name = "plain", .args = {Json("$board")}, .expect = Json(1),
              .check = models::CheckMethod{models::CheckMethod::Simple{"approx"}}};
  // A null expectation is still written, a check function becomes "check_function", and the case's
  // own function replaces "solve".
  cases[1] = {.name = "own function", .expect = Json(nullptr),
              .check = models::CheckMethod{models::CheckSpec{.function = "check_it"}}, .function = "other"};
  cases[2] = {.name = "table without function", .check = models::CheckMethod{models::CheckSpec{.builtin = "exact"}}};
  const models::StudentFile file{"/sub/main.py", "python"};
  // Simple and builtin checks add no key, and the default fourth case still appears with an empty
  // name. Only the setup step that names a function is sent.
  const std::string with_function =
      R"({"allowed_imports":["os","re"],"cases":[)"
      R"({"args":["$board"],"expected":1,"function":"solve","name":"plain"},)"
      R"({"args":[],"check_function":"check_it","expected":null,"function":"other","name":"own function"},)"
      R"({"args":[],"function":"solve","name":"table without function"},)"
      R"({"args":[],"function":"solve","name":""}],)"
      R"("copy_refs":false,"file":"/sub/main.py","imports":["/t/helpers.py"],)"
      R"("setup":[{"args":["$N"],"function":"make","id":"board"}],"vars":{"B":{"a":2.0,"z":1},"N":3}})";
  EXPECT_EQ(chain_payload(file, spec, cases), with_function);

  // Without a spec function, a case lacking its own gets "__missing__", and an empty setup is
  // written as [].
  spec.meta.function.reset();
  spec.setup.clear();
  const auto payload = Json::parse(chain_payload(file, spec, {cases[0]}));
  EXPECT_EQ(payload["cases"][0]["function"], "__missing__");
  EXPECT_EQ(payload["setup"], Json::array());
}

}  // namespace
