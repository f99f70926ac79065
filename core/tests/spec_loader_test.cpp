/*
 * Exercises the loader that reads each lowercase .toml specification in one directory, or a single
 * file, checking the error kind and exact message for each failure. A fixture gives every test a
 * scratch root, writes files with their parent directories created, and restores the starting
 * working directory at teardown. The tests cover which names are taken and in what order, the
 * first failing file winning, read errors, a size bound on reads that holds even for devices and
 * FIFOs, NUL bytes and invalid UTF-8 in paths, and how relative imports are placed under the
 * spec's directory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvel_core/spec_loader.hpp"
#include "scratch_dir.hpp"

using namespace quorvel_core;
using namespace quorvel_core::spec_loader;
namespace fs = std::filesystem;

namespace {

// Builds a minimal spec whose meta name is `name`. `imports` is pasted in verbatim as TOML array
// text, so callers pass text such as ["lib.py"] and not a list.
std::string spec_text(const std::string& name, const std::string& imports = "[]") {
  return "[meta]\nname = \"" + name + "\"\nfile = \"prog.py\"\nlanguage = \"python\"\nimports = " + imports +
         "\n[[cases]]\nname = \"c\"\n";
}

class SpecLoader : public ::testing::Test {
 protected:
  // Leaves the scratch directory before it is removed.
  void TearDown() override { fs::current_path(start_); }

  // Unlike ScratchDir::write, this creates intermediate directories, so relative paths such as
  // sub/c.toml or tests/spec.toml work.
  fs::path write(const fs::path& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::vector<std::string> names(const std::vector<models::TestSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& spec : specs) out.push_back(spec.meta.name);
    return out;
  }

  test_support::ScratchDir scratch_;
  // Members initialise in declaration order, so scratch_ exists before root_ copies its path.
  // start_ is captured before any test changes directory, which lets TearDown step out of the
  // scratch directory before it is removed.
  const fs::path root_ = scratch_.path();
  const fs::path start_ = fs::current_path();
};

}  // namespace

TEST_F(SpecLoader, NotADirectory) {
  // A missing path and a regular file both fail with NotADirectory, and the message carries the
  // path as given.
  for (const fs::path& path : {root_ / "missing", write("file.toml", spec_text("f"))}) {
    auto specs = load_specs_from_dir(path);
    ASSERT_FALSE(specs.has_value());
    EXPECT_EQ(specs.error().kind, SpecError::Kind::NotADirectory);
    EXPECT_EQ(specs.error().fmt(), "not a directory: " + path.string());
  }
}

TEST_F(SpecLoader, TakesOnlyTomlExtensionsInByteOrderOfNames) {
  // Only files whose extension is exactly lowercase .toml are taken. .a.toml counts, while .toml
  // alone is a dot-name with no extension and is skipped, as are a.TOML and a.toml.bak.
  for (const auto* name : {"b.toml", "a.toml", "B.toml", "a-b.toml", ".a.toml", "a.b.toml", ".toml", "a.TOML",
                           "a.toml.bak", "toml", "notes.txt"}) {
    write(name, spec_text(name));
  }
  // Subdirectories are not searched, so this unparsable file never causes an error.
  write("sub/c.toml", "not toml at all = = =");
  auto specs = load_specs_from_dir(root_);
  ASSERT_TRUE(specs.has_value()) << specs.error().fmt();
  // Sorted by bytes: '.' comes before 'B', uppercase before lowercase, and in a-b / a.b / a.toml
  // '-' comes before '.' and 'b' before 't'.
  EXPECT_EQ(names(*specs), (std::vector<std::string>{".a.toml", "B.toml", "a-b.toml", "a.b.toml", "a.toml", "b.toml"}));
}

TEST_F(SpecLoader, EmptyOrUnrelatedDirectoryGivesNoSpecs) {
  auto specs = load_specs_from_dir(root_);
  ASSERT_TRUE(specs.has_value());
  EXPECT_TRUE(specs->empty());
  write("notes.txt", "x");
  write("a.TOML", "x");
  specs = load_specs_from_dir(root_);
  ASSERT_TRUE(specs.has_value());
  EXPECT_TRUE(specs->empty());
}

TEST_F(SpecLoader, FirstFailureInPathOrderWins) {
  write("a.toml", spec_text("a"));
  // b.toml has a type error and c.toml a syntax error. Loading stops at b, the first in path
  // order, so c is never reported.
  write("b.toml", "[meta]\nname = 1\n");
  write("c.toml", "= broken");
  auto specs = load_specs_from_dir(root_);
  ASSERT_FALSE(specs.has_value());
  EXPECT_EQ(specs.error().kind, SpecError::Kind::Toml);
  EXPECT_EQ(specs.error().path, root_ / "b.toml");
  // The loader wraps the parser's whole report, with header, excerpt, marks and problem, after the
  // file's path.
  EXPECT_EQ(specs.error().fmt(), "TOML parse error in " + (root_ / "b.toml").string() +
                                     ": TOML parse error at line 2, column 8\n"
                                     "2 | name = 1\n"
                                     "  |        ^\n"
                                     "invalid type: integer `1`, expected a string\n");
}

TEST_F(SpecLoader, ReadFailuresAreIoErrors) {
  // A directory named like a spec is listed as a candidate, and reading it fails as an Io error
  // carrying the OS message and error number.
  fs::create_directories(root_ / "extra.toml");
  auto specs = load_specs_from_dir(root_);
  ASSERT_FALSE(specs.has_value());
  EXPECT_EQ(specs.error().kind, SpecError::Kind::Io);
  EXPECT_EQ(specs.error().fmt(),
            "IO error reading " + (root_ / "extra.toml").string() + ": Is a directory (os error 21)");

  auto spec = load_spec(root_ / "absent.toml");
  ASSERT_FALSE(spec.has_value());
  EXPECT_EQ(spec.error().kind, SpecError::Kind::Io);
  EXPECT_EQ(spec.error().detail, "No such file or directory (os error 2)");

  // Valid UTF-8 up to a stray continuation byte, and an overlong encoding.
  for (const std::string& bytes : {spec_text("a") + "# \x80\n", spec_text("a") + "# \xC0\xAF\n"}) {
    const auto path = write("bad.toml", bytes);
    const auto text = read_text_file(path);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "stream did not contain valid UTF-8");
    spec = load_spec(path);
    ASSERT_FALSE(spec.has_value());
    EXPECT_EQ(spec.error().fmt(), "IO error reading " + path.string() + ": stream did not contain valid UTF-8");
  }
  // Valid multi-byte characters, two and four bytes long, pass through unchanged.
  EXPECT_EQ(read_text_file(write("ok.toml", "é 𝄞")).value_or(""), "é 𝄞");
}

TEST_F(SpecLoader, ReadingStopsAtTheBoundWhateverTheFileClaims) {
  const std::string bound_text = " is longer than 128 MiB, the most a specification file may hold";
  // Files of the bound and one byte past it (sparse: zero bytes are valid UTF-8).
  const fs::path at_bound = write("at.toml", ""), past_bound = write("past.toml", "");
  // resize_file leaves sparse files that read back as zero bytes, so the bound is tested without
  // writing 128 MiB.
  fs::resize_file(at_bound, max_spec_file_bytes);
  fs::resize_file(past_bound, max_spec_file_bytes + 1);
  // Exactly max_spec_file_bytes is accepted. One more byte is refused with a message naming the
  // path and the bound.
  EXPECT_EQ(read_text_file(at_bound).value_or("").size(), max_spec_file_bytes);
  const auto past = read_text_file(past_bound);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), past_bound.string() + bound_text);

  // A device that never ends, and a FIFO fed without end, claim no size at all.
  const fs::path zeros = root_ / "zeros.toml";
  // /dev/zero reports no size and never ends, so only a count of bytes actually read can stop it.
  // load_spec wraps the same message as an IO error.
  fs::create_symlink("/dev/zero", zeros);
  const auto spec = load_spec(zeros);
  ASSERT_FALSE(spec.has_value());
  EXPECT_EQ(spec.error().fmt(), "IO error reading " + zeros.string() + ": " + zeros.string() + bound_text);

  const fs::path fifo = root_ / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes: read at once as empty, not awaited.
  EXPECT_EQ(read_text_file(fifo).value_or("not empty"), "");
  // Opened for reading and writing, the writer's end never meets a FIFO without a reader.
  const int writer_fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // O_RDWR lets this process hold both ends of the FIFO. Opening it therefore neither blocks nor
  // leaves the reader waiting for a writer, and writes never fail for lack of a reader.
  ASSERT_GE(writer_fd, 0);
  std::atomic<bool> stop{false};
  // The writer keeps the FIFO full in 64 KiB chunks, polling with a 10 ms timeout so it notices
  // stop soon after the read ends.
  std::thread writer([&] {
    const std::string chunk(1 << 16, '#');
    while (!stop) {
      pollfd writable{.fd = writer_fd, .events = POLLOUT, .revents = 0};
      if (::poll(&writable, 1, 10) > 0) (void)::write(writer_fd, chunk.data(), chunk.size());
    }
  });
  // stop is set only after the read returns, so data keeps coming and only the byte bound can end
  // this read.
  const auto fed = read_text_file(fifo);
  stop = true;
  writer.join();
  ::close(writer_fd);
  ASSERT_FALSE(fed.has_value());
  EXPECT_EQ(fed.error(), fifo.string() + bound_text);
}

TEST_F(SpecLoader, PathsWithNulBytesAreRefusedNotTruncated) {
  // The part before the NUL byte is a readable directory of specifications.
  write("a.toml", spec_text("a"));
  // The path holds a NUL right after the root. A C call would see only the root, which holds
  // a.toml, so a success here would mean the path had been cut short.
  const fs::path dir = root_.string() + std::string("\0/other", 7);
  auto specs = load_specs_from_dir(dir);
  ASSERT_FALSE(specs.has_value());
  EXPECT_EQ(specs.error().kind, SpecError::Kind::NotADirectory);

  const fs::path file = (root_ / "a.toml").string() + std::string("\0.x", 3);
  auto spec = load_spec(file);
  ASSERT_FALSE(spec.has_value());
  EXPECT_EQ(spec.error().kind, SpecError::Kind::Io);
  // A single file with a NUL is an Io error, not a truncated read of a.toml.
  EXPECT_EQ(spec.error().detail, "path contains a NUL byte");
}

TEST_F(SpecLoader, PathsWithInvalidUtf8AreShownWithReplacementCharacters) {
  // Neither of these bytes forms valid UTF-8 here; each becomes U+FFFD in imports and in error
  // text built from the path.
  const fs::path dir = root_ / "bad\xFF\xC3";
  fs::create_directories(dir);
  std::ofstream(dir / "s.toml") << spec_text("s", "[\"lib.py\"]");
  auto specs = load_specs_from_dir(dir);
  ASSERT_TRUE(specs.has_value());
  // The relative import is joined under the odd directory, and the replacement characters appear
  // in the result.
  EXPECT_EQ(specs->at(0).meta.imports.at(0), root_.string() + "/bad\uFFFD\uFFFD/lib.py");

  auto missing = load_specs_from_dir(root_ / "gone\xFF");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fmt(), "not a directory: " + root_.string() + "/gone\uFFFD");
}

TEST_F(SpecLoader, RelativeImportsArePlacedUnderTheSpecDirectory) {
  // Absolute imports stay as written. Others are joined to the spec's directory text without
  // normalising, so .., // and . survive, and an empty import becomes just tests/.
  write("tests/spec.toml", spec_text("s", R"(["common.py", "/opt/lib/x.py", "../shared/y.py", "", "a//./b.py"])"));
  fs::current_path(root_);
  const std::vector<std::string> placed = {"tests/common.py", "/opt/lib/x.py", "tests/../shared/y.py", "tests/",
                                           "tests/a//./b.py"};
  // Trailing slashes on the directory argument do not change the prefix joined to imports.
  for (const auto* dir : {"tests", "tests/", "tests//"}) {
    auto specs = load_specs_from_dir(dir);
    ASSERT_TRUE(specs.has_value()) << specs.error().fmt();
    EXPECT_EQ(specs->at(0).meta.imports, placed) << dir;
    EXPECT_EQ(specs->at(0).meta.file, "prog.py");
  }
  // For a single file, the prefix is the spec path's parent: a trailing . segment is dropped, but
  // a leading ./ and an absolute root are kept.
  const std::vector<std::pair<std::string, std::string>> directory_parts = {
      {"tests/spec.toml", "tests/common.py"},
      {"tests/./spec.toml", "tests/common.py"},
      {"./tests/spec.toml", "./tests/common.py"},
      {(root_ / "tests/spec.toml").string(), (root_ / "tests/common.py").string()},
  };
  for (const auto& [path, first] : directory_parts) {
    auto spec = load_spec(path);
    ASSERT_TRUE(spec.has_value()) << spec.error().fmt();
    EXPECT_EQ(spec->meta.imports.at(0), first) << path;
  }

  // A spec beside the working directory keeps its imports as written.
  fs::current_path(root_ / "tests");
  // With an empty parent the import is left alone, while ./spec.toml has parent . and so gives
  // ./common.py.
  auto spec = load_spec("spec.toml");
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->meta.imports.at(0), "common.py");
  spec = load_spec("./spec.toml");
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->meta.imports.at(0), "./common.py");
}
