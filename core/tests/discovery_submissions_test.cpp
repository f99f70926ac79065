/*
 * Tests `extract_sid` and `detect_language` against tables of names, then runs
 * `discover_submissions` over scratch roots built with loose files, symlinks and zip archives from
 * the fixture. Each case compares the returned map of student id to files with an exact
 * expectation, so ordering, duplicates and dropped files are all pinned down. Error cases check
 * the message from `fmt()`, including how undecodable bytes appear and that archives in good roots
 * are unpacked even when another root fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "discovery_fixture.hpp"
#include "quorvel_core/discovery/discover.hpp"
#include "quorvel_core/text/utf8.hpp"
#include "quorvel_core/os_error.hpp"

using namespace quorvel_core;
using namespace quorvel_core::discovery;
using namespace discovery_fixture;
namespace fs = std::filesystem;

namespace {

// Student id to the paths of that student's files, relative to `base`, in list order.
std::map<std::string, std::vector<std::string>> relative(const models::Submissions& submissions,
                                                         const fs::path& base) {
  std::map<std::string, std::vector<std::string>> result;
  for (const auto& [sid, files] : submissions) {
    // Order inside each vector is kept as returned, so the expectations check the order discovery
    // produced, not just membership.
    for (const auto& file : files) result[sid].push_back(file.path.lexically_relative(base).string());
  }
  return result;
}

// Only the file's existence and name matter to discovery here; the content is fixed filler.
void touch(const fs::path& path) { write_bytes(path, "print(1)\n"); }

}  // namespace

// Expected ids drop one trailing dot-extension and then cut at the first underscore: "carol.v2.py"
// gives "carol.v2", "alice.hw1" gives "alice". A leading underscore, an empty name or a byte that
// is not valid UTF-8 gives no id.
TEST(StudentNames, StudentIdsAndLanguages) {
  const struct {
    std::string name;
    std::optional<std::string> sid;
  } sids[] = {
      {"alice_hw1.py", "alice"}, {"alice.py", "alice"},     {"carol.v2.py", "carol.v2"}, {"Alice_x.py", "Alice"},
      {"alice.hw1", "alice"},    {"hw1", "hw1"},            {"bob", "bob"},              {".py", ".py"},
      {"_notes.py", std::nullopt}, {"__init__.py", std::nullopt}, {"", std::nullopt},   {"_x", std::nullopt},
      {"caf\xe9_1.py", std::nullopt}, {"ok_caf\xe9.py", std::nullopt},
  };
  for (const auto& c : sids) EXPECT_EQ(extract_sid(c.name), c.sid) << "name: " << c.name;

  const struct {
    std::string extension;
    std::optional<std::string> language;
  } languages[] = {
      {"py", "python"}, {"c", "c"},   {"cc", "cpp"},        {"cpp", "cpp"},       {"cxx", "cpp"},
      {"js", "javascript"}, {"ts", "typescript"}, {"rs", "rust"}, {"go", "go"}, {"java", "java"},
      {"PY", std::nullopt}, {"Py", std::nullopt}, {"CPP", std::nullopt}, {"", std::nullopt}, {"txt", std::nullopt},
      {"py ", std::nullopt},
  };
  // Matching is exact and case-sensitive: "PY" and "py " map to nothing.
  for (const auto& c : languages) EXPECT_EQ(detect_language(c.extension), c.language) << c.extension;
}

// Left out of the expectation: "bob.Py" and "carol.PY" (extension case), "sub/dave.py" (in a
// subdirectory), "erin.py" (a link to a directory) and "caf\xe9.py". Files from "hw1.zip" take the
// archive's id, and the archive's "x/" folder is dropped from their paths. "_x.zip" has no id, so
// its files use their own names.
TEST(DiscoverSubmissions, GroupsLooseAndUnpackedFilesByStudent) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "data";
  fs::create_directories(root / "sub");
  for (const char* name : {"alice_hw1.py", "alice.py", "Alice_x.py", "bob.c", "bob.Py", "carol.PY", ".py",
                           "_notes.py", "carol.v2.py", "notes.txt", "readme", "sub/dave.py", "caf\xe9.py"}) {
    touch(root / name);
  }
  fs::create_directory_symlink(root / "sub", root / "erin.py");
  fs::create_symlink(root / "bob.c", root / "frank.py");
  write_zip(root / "hw1.zip", {{"main.py", "m"}, {"x/eve_y.py", "e"}});
  write_zip(root / "_x.zip", {{"gina_a.py", "g"}, {"_anon.py", "a"}});
  write_zip(root / "alice.hw1.zip", {{"bob_part.py", "b"}, {"solution.rs", "r"}});

  const auto submissions = discover_submissions({root}, std::nullopt);
  ASSERT_TRUE(submissions) << submissions.error().fmt();
  EXPECT_EQ(relative(*submissions, root),
            (std::map<std::string, std::vector<std::string>>{
                {"Alice", {"Alice_x.py"}},
                {"alice",
                 {".quorvel_extracted/alice.hw1/bob_part.py", ".quorvel_extracted/alice.hw1/solution.rs",
                  "alice.py", "alice_hw1.py"}},
                {"bob", {"bob.c"}},
                {"carol.v2", {"carol.v2.py"}},
                {"frank", {"frank.py"}},
                {"gina", {".quorvel_extracted/_x/gina_a.py"}},
                {"hw1", {".quorvel_extracted/hw1/eve_y.py", ".quorvel_extracted/hw1/main.py"}},
            }));
  // "frank.py" links to "bob.c" but keeps its own ".py" entry, while bob's only file is reported
  // as C.
  EXPECT_EQ(submissions->at("bob").front().language, "c");
  // Alice's unpacked files sort first because "." sorts below "a", which puts "solution.rs" at
  // index 1.
  EXPECT_EQ(submissions->at("alice").at(1).language, "rust");
}

TEST(DiscoverSubmissions, ListsAreSortedComponentByComponentAndRepeatRoots) {
  ScratchDir scratch;
  const fs::path data = scratch.path() / "data";
  const fs::path data2 = scratch.path() / "data-2";
  fs::create_directories(data);
  fs::create_directories(data2);
  touch(data2 / "alice_a.py");
  touch(data / "alice_z.py");
  touch(data / "bob.py");

  // `data2` is given twice and its file appears twice, so repeated roots are not merged.
  const auto submissions = discover_submissions({data2, data, data2}, std::nullopt);
  ASSERT_TRUE(submissions);
  std::vector<fs::path> alice;
  for (const auto& file : submissions->at("alice")) alice.push_back(file.path);
  // Bytewise, "data-2/" would come first because "-" is below "/". Comparing whole components puts
  // "data" before "data-2".
  EXPECT_EQ(alice, (std::vector<fs::path>{data / "alice_z.py", data2 / "alice_a.py", data2 / "alice_a.py"}));
  EXPECT_EQ(submissions->at("bob").size(), 1u);
}

TEST(DiscoverSubmissions, AbsolutePathsSortBeforeRelativeOnes) {
  ScratchDir scratch;
  const fs::path up = scratch.path() / "up";
  const fs::path here = scratch.path() / "here";
  const fs::path absolute = scratch.path() / "abs";
  for (const auto& dir : {up, here, absolute}) {
    fs::create_directory(dir);
    touch(dir / "alice.py");
  }
  // The first relative root begins with "..", the second with ".": both bytes sort below "/".
  const fs::path relative_up = up.lexically_relative(fs::current_path());
  const fs::path dot_here = fs::path(".") / here.lexically_relative(fs::current_path());
  // This holds only if the scratch directory is outside the working directory. Otherwise the first
  // expected position would not test a ".." root.
  ASSERT_EQ(*relative_up.begin(), "..");

  const auto submissions = discover_submissions({relative_up, dot_here, absolute}, std::nullopt);
  ASSERT_TRUE(submissions);
  std::vector<fs::path> alice;
  for (const auto& file : submissions->at("alice")) alice.push_back(file.path);
  // The absolute root comes first even though its first byte "/" is above "."; then "." precedes
  // "..".
  EXPECT_EQ(alice, (std::vector<fs::path>{absolute / "alice.py", dot_here / "alice.py", relative_up / "alice.py"}));
}

TEST(DiscoverSubmissions, ExtensionAllowList) {
  ScratchDir scratch;
  for (const char* name : {"a.py", "b.c", "c.txt", "d.PY"}) touch(scratch.path() / name);
  // "txt" and "PY" are allowed but map to no language, so only "b.c" is kept.
  const auto only_c = discover_submissions({scratch.path()}, std::vector<std::string>{"c", "txt", "PY"});
  ASSERT_TRUE(only_c);
  EXPECT_EQ(relative(*only_c, scratch.path()), (std::map<std::string, std::vector<std::string>>{{"b", {"b.c"}}}));
  // An empty allow-list keeps nothing, unlike `std::nullopt`, which keeps every known language.
  const auto none = discover_submissions({scratch.path()}, std::vector<std::string>{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(DiscoverSubmissions, BadDirectoriesFailAfterAllArchivesAreUnpacked) {
  ScratchDir scratch;
  const fs::path file = scratch.path() / "file.py";
  const fs::path good = scratch.path() / "good";
  fs::create_directory(good);
  touch(file);
  write_zip(good / "alice.zip", {{"main.py", "m"}});

  // `file` is listed first and its error is what is returned, yet `good` is still unpacked, as the
  // next check shows.
  const auto not_a_directory = discover_submissions({file, good}, std::nullopt);
  ASSERT_FALSE(not_a_directory);
  EXPECT_EQ(not_a_directory.error().kind, DiscoveryError::Kind::NotADirectory);
  EXPECT_EQ(not_a_directory.error().fmt(), "not a directory: " + file.string());
  EXPECT_TRUE(fs::exists(good / ".quorvel_extracted" / "alice" / "main.py"));

  const auto missing = discover_submissions({good, scratch.path() / "missing\xff"}, std::nullopt);
  ASSERT_FALSE(missing);
  // The invalid byte 0xFF is shown as U+FFFD, encoded as EF BF BD in the message.
  EXPECT_EQ(missing.error().fmt(), "not a directory: " + (scratch.path() / "missing\xEF\xBF\xBD").string());

  // A root holding a NUL byte names no directory, even when the part before
  // the NUL does; it fails in its turn like any other missing root.
  const fs::path with_nul = good.native() + std::string("\0/elsewhere", 10);
  const auto nul_first = discover_submissions({with_nul, file}, std::nullopt);
  ASSERT_FALSE(nul_first);
  EXPECT_EQ(nul_first.error().fmt(), "not a directory: " + with_nul.native());
  const auto file_first = discover_submissions({file, with_nul}, std::nullopt);
  ASSERT_FALSE(file_first);
  EXPECT_EQ(file_first.error().fmt(), "not a directory: " + file.string());
  // Unpacking a root that names no directory succeeds and finds no archives.
  EXPECT_TRUE(extract_archives(with_nul).value().empty());

  // The archive directory stays on disk but is scanned only while its archive is there.
  fs::remove(good / "alice.zip");
  // The leftover ".quorvel_extracted/alice" folder is not reported once "alice.zip" is gone.
  const auto without_archive = discover_submissions({good}, std::nullopt);
  ASSERT_TRUE(without_archive);
  EXPECT_TRUE(without_archive->empty());
}

TEST(DiscoverSubmissions, UnlistableDirectoryIsAnIoError) {
  // The message format is checked without touching the filesystem, so it is still covered when the
  // rest of the test is skipped.
  const DiscoveryError error{DiscoveryError::Kind::Io, "sub\xffmissions", os_error_text(EACCES)};
  EXPECT_EQ(error.fmt(), "IO error reading sub\xEF\xBF\xBDmissions: Permission denied (os error 13)");
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";

  ScratchDir scratch;
  const fs::path locked = scratch.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::none);
  const auto result = discover_submissions({locked}, std::nullopt);
  // Permissions are restored before any ASSERT can return early, so the scratch directory can
  // still be removed.
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().fmt(), "IO error reading " + locked.string() + ": Permission denied (os error 13)");
}
