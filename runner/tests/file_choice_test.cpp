/*
 * Table-driven test of find_student_file_with_hint, which picks one of the student's files from a
 * path hint and, when a function name is given, from whether a file defines that function. Each
 * row writes its files, in the listed order, into its own numbered directory under the test temp
 * dir. It then compares the chosen path, or its absence, with the row's expectation.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_runner/file_choice.hpp"

namespace fs = std::filesystem;
using quorvel_core::models::StudentFile;
using quorvel_runner::python::find_student_file_with_hint;

namespace {

// One table row: why labels failures, files are written and passed in the listed order, and chosen
// is the expected file name or nullopt for no choice.
struct ChoiceCase {
  const char* why;
  const char* hint;
  std::optional<std::string> function;
  std::vector<std::pair<std::string, std::string>> files;  // name, content, in the order given
  std::optional<std::string> chosen;
};

TEST(FileChoice, ChoosesTheFileTheHintMeans) {
  const ChoiceCase cases[] = {
      {"whole hint as suffix", "main.py", {}, {{"12345_main.py", ""}, {"12345_helper.py", ""}}, "12345_main.py"},
      {"any suffix match, first in order", "main.py", {}, {{"domain.py", ""}, {"12345_main.py", ""}}, "domain.py"},
      {"stem prefix scores, no match dropped", "solution.py", {},
       {{"12345_sol.py", ""}, {"12345_solution_v2.py", ""}}, "12345_solution_v2.py"},
      {"equal scores keep the given order", "calc", {}, {{"y_calc.py", ""}, {"x_calc.py", ""}}, "y_calc.py"},
      {"directory in the hint: scored by its stem", "src/main.py", {}, {{"other.py", ""}, {"12345_main.py", ""}},
       "12345_main.py"},
      {"several numeric prefixes stripped; letters are not", "main", {}, {{"s1_main.py", ""}, {"7_12_main.py", ""}},
       "7_12_main.py"},
      {"leading underscore stripped", "main", {}, {{"s1_main.py", ""}, {"_main.py", ""}}, "_main.py"},
      {"stem prefix beats substring", "sol", {}, {{"x_sol.py", ""}, {"solution.py", ""}}, "solution.py"},
      {"unstripped name still counts", "12", {}, {{"b.py", ""}, {"12_a.py", ""}}, "12_a.py"},
      {"scoring is case-sensitive", "Main", {}, {{"main.py", ""}}, std::nullopt},
      {"nothing matches", "main.py", {}, {{"helper.py", ""}}, std::nullopt},
      {"no files", "main.py", {}, {}, std::nullopt},
      {"definition beats a better name", "main", "add", {{"main.py", "x = 1\n"}, {"other.py", "def add_numbers(a):\n"}},
       "other.py"},
      {"definition adds to the name score", "main", "add", {{"main2.py", "def add(a):\n"}, {"main.py", ""}},
       "main2.py"},
      {"no bonus from a file that is not UTF-8", "main", "add", {{"other.py", "\xff\ndef add(a):\n"}}, std::nullopt},
      {"no reading without a function", "main", {}, {{"other.py", "def main():\n"}}, std::nullopt},
      {"empty hint: first name that is UTF-8", "", {}, {{"\xff.py", ""}, {"a.py", ""}}, "a.py"},
      {"a name that is not UTF-8 is never chosen", "main", {}, {{"main\xff.py", ""}}, std::nullopt},
  };

  const fs::path root = fs::path(testing::TempDir()) / "file_choice";
  // Leftovers from an earlier run are removed first, so every row starts with only its own files.
  fs::remove_all(root);
  int row = 0;
  for (const auto& c : cases) {
    // A separate directory per row keeps the files of earlier rows out of the candidates.
    const fs::path dir = root / std::to_string(row++);
    fs::create_directories(dir);
    std::vector<StudentFile> files;
    for (const auto& [name, content] : c.files) {
      // Binary mode writes the content bytes unchanged, including the non-UTF-8 bytes some rows
      // rely on.
      std::ofstream(dir / name, std::ios::binary) << content;
      files.push_back({dir / name, "python"});
    }
    std::optional<std::string_view> function;
    // The optional views the row's string rather than copying it; c outlives the call, so the view
    // stays valid.
    if (c.function) function = *c.function;
    const auto chosen = find_student_file_with_hint(files, c.hint, function);
    if (c.chosen) {
      ASSERT_TRUE(chosen.has_value()) << c.why;
      EXPECT_EQ(chosen->path, dir / *c.chosen) << c.why;
    } else {
      // gtest builds the streamed message only when the expectation fails, that is, when chosen
      // holds a value, so chosen->path is valid there.
      EXPECT_FALSE(chosen.has_value()) << c.why << ": " << chosen->path;
    }
  }
  fs::remove_all(root);
}

}  // namespace
