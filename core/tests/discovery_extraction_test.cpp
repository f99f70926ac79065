/*
 * Checks discovery and extraction of zip archives. safe_path turns entry names into relative
 * components or refuses them, and entry_name_text turns stored names into UTF-8. extract_archives
 * unpacks the archives found in a root into a folder per archive under .quorvel_extracted, with
 * warnings on standard error. Archives come from the discovery_fixture helpers, often edited byte
 * by byte. The tests cover limits on entry size, file count, directory records and total size,
 * refusal of malformed directories, and temporary folders that keep a stopped or concurrent unpack
 * from leaving a partly filled folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "discovery_fixture.hpp"
#include "failing_allocations.hpp"
#include "quorvel_core/discovery/archive_extraction.hpp"
#include "quorvel_core/discovery/entry_names.hpp"
#include "quorvel_core/discovery/safe_path.hpp"
#include "quorvel_core/discovery/staging_dir.hpp"
#include "quorvel_core/text/utf8.hpp"

using namespace quorvel_core::discovery;
using namespace discovery_fixture;
namespace fs = std::filesystem;
using Kind = Entry::Kind;

namespace {

// Lists only the names directly in dir. A set drops the directory iterator's unspecified order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Runs extract_archives and returns what it wrote on standard error.
std::string extract_capturing(const fs::path& root, std::vector<fs::path>* dirs = nullptr) {
  // Capture starts before the call so its warnings are caught. value() is taken only when dirs is
  // asked for.
  testing::internal::CaptureStderr();
  auto result = extract_archives(root);
  if (dirs) *dirs = std::move(result.value());
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(SafePath, NamesAndTheirSafeForms) {
  using Components = std::vector<std::string>;
  const struct {
    std::string name;
    std::optional<Components> safe;
  } cases[] = {
      {"main.py", Components{"main.py"}},
      {"src/pkg/main.py", Components{"src", "pkg", "main.py"}},
      {"dir\\x.py", Components{"dir", "x.py"}},
      {"/etc/notes.py", Components{"etc", "notes.py"}},
      {"\\x.py", Components{"x.py"}},
      {"\\\\server", Components{}},
      {"C:/win/x.py", Components{"win", "x.py"}},
      {"c:x.py", Components{"x.py"}},
      {"\\\\server\\share\\x.py", Components{"x.py"}},
      {"//server/share/dir/x.py", Components{"dir", "x.py"}},
      {"\\\\?\\C:\\x.py", Components{"x.py"}},
      {"./a/./b.py", Components{"a", "b.py"}},
      {"a//b.py", Components{"a", "b.py"}},
      {"src/../lib/util.py", Components{"lib", "util.py"}},
      {"a/..", Components{}},
      {"", Components{}},
      {"/", Components{}},
      {"../evil.py", std::nullopt},
      {"..\\evil.py", std::nullopt},
      {"a/../../evil.py", std::nullopt},
      {"/../evil.py", std::nullopt},
      {"C:..\\evil.py", std::nullopt},
      {std::string("ok.py\0/../../x", 14), std::nullopt},
      {std::string("\0", 1), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_path(c.name), c.safe) << "name: " << c.name;
  }
}

// The names try to escape with "..", absolute paths, drive letters and backslashes. Besides them
// are a directory, a hidden file, __init__.py, a __MACOSX entry, a symlink and a name that is not
// UTF-8.
TEST(ExtractArchives, HostileNamesStayInsideTheArchiveDirectory) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "root";
  fs::create_directory(root);
  write_zip(root / "alice.zip", {
                                    {"../evil.py", "x"},
                                    {"..\\..\\win.py", "x"},
                                    {"/abs.py", "abs"},
                                    {"C:\\temp\\drive.py", "drive"},
                                    {"dir\\back.py", "back"},
                                    {"src/../lib/util.py", "util"},
                                    {"src/main.py", "first"},
                                    {"tests/main.py", "second"},
                                    {"pkg/", "", Kind::Directory},
                                    {".hidden.py", "x"},
                                    {"__init__.py", "x"},
                                    {"__MACOSX/._main.py", "x"},
                                    {"_helper.py", "helper"},
                                    {"link.py", "/etc/passwd", Kind::Symlink},
                                    {"caf\xe9.py", "not UTF-8: read as code page 437"},
                                });
  std::vector<fs::path> dirs;
  // Hostile and skipped names give no warning.
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  const fs::path archive_dir = root / ".quorvel_extracted" / "alice";
  // The archive's folder is named after alice.zip without its extension.
  ASSERT_EQ(dirs, std::vector<fs::path>{archive_dir});
  // Every file lands directly in the archive folder under its last component. Names that climb out
  // are refused entirely, and the directory, hidden, __init__.py and __MACOSX entries are left
  // out.
  EXPECT_EQ(names_in(archive_dir), (std::set<std::string>{"abs.py", "drive.py", "back.py", "util.py", "main.py",
                                                          "_helper.py", "link.py", "caf\xCE\x98.py"}));
  // src/main.py and tests/main.py both flatten to main.py; the first in the archive keeps it.
  EXPECT_EQ(read_bytes(archive_dir / "main.py"), "first");
  // The symlink entry becomes a regular file that holds the target path as its content.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(archive_dir / "link.py")));
  EXPECT_EQ(read_bytes(archive_dir / "link.py"), "/etc/passwd");
  // Nothing is written outside root, and the only thing added in root is the .quorvel_extracted
  // folder.
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"root"});
  EXPECT_EQ(names_in(root), (std::set<std::string>{"alice.zip", ".quorvel_extracted"}));
  EXPECT_EQ(names_in(root / ".quorvel_extracted"), std::set<std::string>{"alice"});
}

// The names are written with 0x01 and patched to NUL in the raw bytes afterwards.
TEST(ExtractArchives, NameWithNulByteIsNeverUnpacked) {
  ScratchDir scratch;
  const fs::path built = scratch.path() / "built.zip";
  // A NUL is no space either: "a b.py" and "ok.py /../x.py" must not appear.
  write_zip(built, {{"ok.py\x01/../../evil.py", "x"}, {"a\x01" "b.py", "x"}, {"ok.py\x01/../x.py", "x"},
                    {"kept.py", "y"}, {"two words.py", "z"}});
  // Replaces the placeholder in every occurrence of the two marked names, giving the same archive
  // with NUL or with space.
  const auto with_marks = [&](char mark) {
    std::string bytes = read_bytes(built);
    for (const std::string marked : {"ok.py\x01/", "a\x01" "b"}) {
      for (auto at = bytes.find(marked); at != std::string::npos; at = bytes.find(marked, at + 1)) {
        bytes[at + marked.find('\x01')] = mark;
      }
    }
    return bytes;
  };
  // Every stored copy of a name (local headers and central directory) holds the NUL.
  const std::string nul = with_marks('\0');
  // The archive splits into the bytes before the central directory, the directory, and the end
  // record.
  const auto [entries, directory, end] = split_archive(nul);
  // The same directory with spaces for NULs, whose names would be unpacked if it were read.
  const std::string spaced_directory = split_archive(with_marks(' ')).directory;
  const std::size_t at = entries.size();
  const std::size_t size = directory.size();
  const std::string archive = entries + directory;
  std::string end_records;
  // Eight end records, later put in the comment of a ninth.
  for (int i = 0; i < 8; ++i) end_records += end_record(end, at, size, 5);

  // Only the names without NUL are unpacked. The space in "two words.py" shows that a space alone
  // is no reason to skip a name.
  const std::set<std::string> both{"kept.py", "two words.py"};
  const struct {
    std::string what;
    std::string bytes;
    std::set<std::string> unpacked;
  } cases[] = {
      {"one directory", nul, both},
      {"an end signature in the comment", archive + end_record(end, at, size, 5, std::string("PK\5\6", 4) + std::string(30, '\0')), both},
      {"bytes after the end record", archive + end_record(end, at, size, 5) + "trailing", both},
      // The reader keeps the first directory; only the second one's record reaches the end of the file.
      {"a second directory with spaces", archive + end_record(end, at, size, 5) + spaced_directory +
                                             end_record(end, at + size + 22, size, 5), both},
      // The first end record is taken; the reader is never shown those in its comment.
      {"nine end records", archive + end_record(end, at, size, 5, end_records), both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir root;
    write_bytes(root.path() / "nul.zip", c.bytes);
    // Each variant is read as a valid archive, so nothing is warned.
    EXPECT_EQ(extract_capturing(root.path()), "");
    EXPECT_EQ(names_in(root.path() / ".quorvel_extracted" / "nul"), c.unpacked);
  }
}

// An entry of exactly 5,000,000 bytes unpacks, and one byte more is skipped with a warning. The
// file count stops at 100, and the warnings give the order of the two checks.
TEST(ExtractArchives, EntrySizeLimitAndFileCountLimitInTheirOrder) {
  ScratchDir scratch;
  std::vector<Entry> entries;
  entries.push_back({"exact.py", std::string(5'000'000, 'a')});
  entries.push_back({"big\xff.py", std::string(5'000'001, 'a')});
  entries.push_back({"dir/", "", Kind::Directory});
  for (int i = 1; i < 100; ++i) entries.push_back({fmt::format("f{}.py", i), "x"});
  entries.push_back({"more/", "", Kind::Directory});
  // Oversized and past the hundredth file, yet warned as oversized. The size check comes first,
  // and skipped entries never count as files.
  entries.push_back({"over.py", std::string(5'000'001, 'b')});
  entries.push_back({".hidden.py", "x"});
  entries.push_back({"after.py", "x"});
  write_zip(scratch.path() / "many.zip", entries);

  const std::string archive = (scratch.path() / "many.zip").string();
  EXPECT_EQ(extract_capturing(scratch.path()),
            "[WARN] Skipping oversized entry in " + archive + ": big\xEF\xBF\xBD.py (5000001 bytes)\n" +
                "[WARN] Skipping oversized entry in " + archive + ": over.py (5000001 bytes)\n" +
                "[WARN] Archive " + archive + " exceeds file count limit (100), stopping\n");
  const fs::path archive_dir = scratch.path() / ".quorvel_extracted" / "many";
  const auto names = names_in(archive_dir);
  // exact.py and f1.py to f99.py make the 100, and after.py would be the 101st.
  EXPECT_EQ(names.size(), 100u);
  EXPECT_TRUE(names.contains("exact.py"));
  EXPECT_FALSE(names.contains("after.py"));
  EXPECT_EQ(fs::file_size(archive_dir / "exact.py"), 5'000'000u);
}

// Records that unpack nothing count as well: past 1,000 records the archive
// ends, whatever names they hold, and the next archive is unpacked as usual.
TEST(ExtractArchives, RecordLimitCountsEveryRecord) {
  // 999 skipped records plus main py.py make 1000, within the limit. With 1000 the archive stops
  // before its last record.
  for (const int skipped : {999, 1000}) {
    SCOPED_TRACE(skipped);
    ScratchDir scratch;
    std::vector<Entry> entries;
    for (int i = 0; i < skipped; ++i) {
      // Directories, hidden files and __MACOSX entries in turn: three kinds of record that unpack
      // nothing.
      if (i % 3 == 0) entries.push_back({fmt::format("dir {}/", i), "", Kind::Directory});
      if (i % 3 == 1) entries.push_back({fmt::format(".hidden {}.py", i), "x"});
      if (i % 3 == 2) entries.push_back({fmt::format("__MACOSX/._{}.py", i), "x"});
    }
    entries.push_back({"main py.py", "graded"});
    write_zip(scratch.path() / "a_many.zip", entries);
    write_zip(scratch.path() / "b_next.zip", {{"next.py", "n"}});

    std::vector<fs::path> dirs;
    const std::string warning = "[WARN] Archive " + (scratch.path() / "a_many.zip").string() +
                                " exceeds directory record limit (1000), stopping\n";
    EXPECT_EQ(extract_capturing(scratch.path(), &dirs), skipped < 1000 ? "" : warning);
    // The order of the archives is not fixed, so the lists are compared sorted.
    std::sort(dirs.begin(), dirs.end());
    const fs::path extracted = scratch.path() / ".quorvel_extracted";
    // A stopped archive still gives its folder, left empty, and the next archive is unpacked.
    EXPECT_EQ(dirs, (std::vector<fs::path>{extracted / "a_many", extracted / "b_next"}));
    EXPECT_EQ(names_in(extracted / "a_many"), skipped < 1000 ? std::set<std::string>{"main py.py"}
                                                             : std::set<std::string>{});
    EXPECT_EQ(names_in(extracted / "b_next"), std::set<std::string>{"next.py"});
  }
}

// Only the first 1,000 records are read, whatever the archive declares: the
// files among them are unpacked as ever, and the rest of the directory is
// never looked at, even when it is no directory at all.
TEST(ExtractArchives, RecordsPastTheBoundAreNeverRead) {
  std::vector<RawEntry> entries;
  // There are 1,500 hidden names, which unpack nothing, with files placed at positions 10 and
  // 1,200.
  for (int i = 0; i < 1'500; ++i) entries.push_back({fmt::format(".h{}", i), ""});
  entries[10] = {"early.py", "e"};
  entries[1'200] = {"late.py", "l"};
  const auto [body, directory, unused] = raw_entries(entries);
  std::size_t first_records = 0;
  // Each central record has 46 fixed bytes before its name; these records have no extra field or
  // comment. The sum is the length of the first 1,000 records.
  for (int i = 0; i < 1'000; ++i) first_records += 46 + entries[i].name.size();
  // Every byte after the first 1,000 records is overwritten, so reading one more record would
  // fail.
  const std::string garbled = directory.substr(0, first_records) + std::string(directory.size() - first_records, '\xEE');
  const auto zip64_end = [&](const std::string& records) {
    return zip64_end_records(body.size() + records.size(), body.size(), records.size(), entries.size());
  };
  const struct {
    std::string what;
    std::string bytes;
  } cases[] = {
      {"end record", raw_archive(entries)},
      {"Zip64 end record", raw_archive(entries, true)},
      {"records past the bound garbled", body + garbled + zip64_end(garbled)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir root;
    write_bytes(root.path() / "alice.zip", c.bytes);
    EXPECT_EQ(extract_capturing(root.path()), "[WARN] Archive " + (root.path() / "alice.zip").string() +
                                                  " exceeds directory record limit (1000), stopping\n");
    // In every variant only early.py, inside the bound, is unpacked.
    EXPECT_EQ(names_in(root.path() / ".quorvel_extracted" / "alice"), std::set<std::string>{"early.py"});
  }
}

// A directory that is not what its end record says is refused as a whole, as
// the zip reader refuses it, and nothing outside the file is read.
TEST(ExtractArchives, MalformedDirectoriesAreRefused) {
  const auto [body, directory, end] = split_archive(raw_archive({{"a.py", "a"}, {"b.py", "b"}}));
  const std::size_t at = body.size();
  const std::size_t size = directory.size();
  const std::string archive = body + directory;
  // Changes one field inside the central directory and keeps a correct end record, to put the
  // fault in the records themselves.
  const auto with_directory = [&](std::size_t offset, std::uint32_t value, int width) {
    std::string changed = directory;
    set_field(changed, offset, value, width);
    return body + changed + end_record(end, at, size, 2);
  };
  std::string long_comment = end_record(end, at, size, 2);
  // Offset 20 of the end record is its two-byte comment length. Here it claims 100 bytes the file
  // does not have.
  set_field(long_comment, 20, 100, 2);
  const std::string inconsistent = "Zip archive inconsistent";
  const struct {
    std::string what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a count larger than the records", archive + end_record(end, at, size, 3), inconsistent},
      {"a count smaller than the records", archive + end_record(end, at, size, 1), inconsistent},
      {"a Zip64 count larger than the records", archive + zip64_end_records(at + size, at, size, 4'000'000),
       inconsistent},
      {"a Zip64 count the directory could hold", archive + zip64_end_records(at + size, at, size, 3), inconsistent},
      {"a directory past the end of the file", archive + end_record(end, at + 1'000'000, size, 2), inconsistent},
      {"a directory running into its end record", archive + end_record(end, at, size + 1, 2), inconsistent},
      {"a Zip64 end record past the end of the file", archive + zip64_end_records(1ull << 40, at, size, 2),
       inconsistent},
      {"a Zip64 locator pointing at local data", archive + zip64_end_records(0, at, size, 2), inconsistent},
      {"a comment longer than the rest of the file", archive + long_comment, inconsistent},
      {"a name running past the directory", with_directory(28, 0xFFFF, 2), inconsistent},
      {"a record that is no record", with_directory(0, 0, 1), "Not a zip archive"},
      {"an end record of another disk", archive + end_record(end, at, size, 2).replace(4, 1, "\1"),
       "Multi-disk zip archives not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir root;
    write_bytes(root.path() / "bad.zip", c.bytes);
    std::vector<fs::path> dirs;
    // A refused archive gives one warning with the reader's error text.
    EXPECT_EQ(extract_capturing(root.path(), &dirs),
              "[WARN] Skipping corrupt archive " + (root.path() / "bad.zip").string() + ": " + c.error + "\n");
    EXPECT_TRUE(dirs.empty());
    // No folder and no directory entry is made for it.
    EXPECT_FALSE(fs::exists(root.path() / ".quorvel_extracted" / "bad"));
  }

  const ScratchDir root;
  // The same bytes with a correct end record and a comment unpack normally, so each refusal comes
  // from the changed field.
  write_bytes(root.path() / "good.zip", archive + end_record(end, at, size, 2, "a comment"));
  EXPECT_EQ(extract_capturing(root.path()), "");
  EXPECT_EQ(names_in(root.path() / ".quorvel_extracted" / "good"), (std::set<std::string>{"a.py", "b.py"}));
}

namespace {

// An Info-ZIP Unicode Path field for `stored` holding `text`.
std::string unicode_path_field(const std::string& stored, const std::string& text, char version = 1) {
  // Field id 0x7075 and a length covering a version byte, the four-byte CRC of the stored name and
  // the text.
  return little_endian_bytes(0x7075, 2) + little_endian_bytes(5 + text.size(), 2) + std::string(1, version) +
         little_endian_bytes(crc_of(stored), 4) + text;
}

}  // namespace

// The field's text replaces the stored name only when the field is complete, its version is 1, its
// CRC matches the stored name and its text is valid UTF-8. Otherwise the stored name is taken as
// UTF-8 when valid and as code page 437 when not. NUL and control bytes pass through unchanged.
TEST(EntryNames, StoredNamesAndTheirTexts) {
  const std::string stored = "j\x81rgen.py";  // code page 437
  // A field of another id put before the Unicode field, so the fields must be walked one after
  // another.
  const std::string timestamp = little_endian_bytes(0x5455, 2) + little_endian_bytes(5, 2) + std::string(5, '\1');
  const struct {
    std::string stored;
    std::string extra_fields;
    std::string text;
  } cases[] = {
      {"main.py", "", "main.py"},
      {stored, "", "j\xC3\xBCrgen.py"},
      {"j\xC3\xBCrgen.py", "", "j\xC3\xBCrgen.py"},  // UTF-8 without the flag
      {"caf\xE9.py", "", "caf\xCE\x98.py"},
      {"\xB0\xFF", "", "\xE2\x96\x91\xC2\xA0"},
      {"a\x01" "b.py", "", "a\x01" "b.py"},
      {std::string("a\0b.py", 6), "", std::string("a\0b.py", 6)},
      {"\xC0\x80.py", "", "\xE2\x94\x94\xC3\x87.py"},  // an overlong form is no UTF-8
      {stored, unicode_path_field(stored, "J\xC3\xBCrgen.py"), "J\xC3\xBCrgen.py"},
      {stored, timestamp + unicode_path_field(stored, "J\xC3\xBCrgen.py"), "J\xC3\xBCrgen.py"},
      {stored, unicode_path_field("other.py", "J\xC3\xBCrgen.py"), "j\xC3\xBCrgen.py"},
      {stored, unicode_path_field(stored, "J\xC3\xBCrgen.py", 2), "j\xC3\xBCrgen.py"},
      {stored, unicode_path_field(stored, "J\xFCrgen.py"), "j\xC3\xBCrgen.py"},
      {stored, unicode_path_field(stored, "J\xC3\xBCrgen.py").substr(0, 9), "j\xC3\xBCrgen.py"},
  };
  for (const auto& c : cases) {
    // The size is printed rather than the fields, which hold binary bytes.
    EXPECT_EQ(entry_name_text(c.stored, c.extra_fields), c.text) << c.stored << " / " << c.extra_fields.size();
  }
}

// Ten 5,000,000-byte files reach the 50,000,000-byte total exactly and are all unpacked. The
// one-byte file after them passes the total and stops this archive only.
TEST(ExtractArchives, TotalLimitStopsTheArchiveButNotTheNextOne) {
  ScratchDir scratch;
  std::vector<Entry> entries;
  for (int i = 0; i < 10; ++i) entries.push_back({fmt::format("f{}.py", i), std::string(5'000'000, 'z')});
  entries.push_back({"one.py", "1"});
  write_zip(scratch.path() / "a_total.zip", entries);
  write_zip(scratch.path() / "b_next.zip", {{"next.py", "n"}});

  std::vector<fs::path> dirs;
  EXPECT_EQ(extract_capturing(scratch.path(), &dirs),
            "[WARN] Archive " + (scratch.path() / "a_total.zip").string() +
                " exceeds total extraction limit (50000000B), stopping\n");
  // The stopped archive keeps its ten files, and the next archive still gives its folder.
  EXPECT_EQ(dirs.size(), 2u);
  const auto names = names_in(scratch.path() / ".quorvel_extracted" / "a_total");
  EXPECT_EQ(names.size(), 10u);
  EXPECT_FALSE(names.contains("one.py"));
  EXPECT_TRUE(fs::exists(scratch.path() / ".quorvel_extracted" / "b_next" / "next.py"));
}

TEST(ExtractArchives, ForgedDeclaredSizeCannotUnpackMore) {
  ScratchDir scratch;
  const fs::path archive = scratch.path() / "bomb.zip";
  write_zip(archive, {{"bomb.py", std::string(1'000'000, '\0')}, {"tiny.py", std::string(100, 't')}});
  // Declared sizes are forged to 100. The entry that inflates past them is left out without a
  // warning, while tiny.py, whose real size is 100, is unpacked.
  forge_declared_sizes(archive, 100);
  EXPECT_EQ(extract_capturing(scratch.path()), "");
  EXPECT_EQ(names_in(scratch.path() / ".quorvel_extracted" / "bomb"), std::set<std::string>{"tiny.py"});
}

TEST(ExtractArchives, FailedReadsUseUpTheTotalLimit) {
  // Every record inflates 5,000,000 bytes and fails its checksum; without a
  // bound this is minutes of inflation on every call.
  for (const std::uint16_t copies : {std::uint16_t{3'000}, std::uint16_t{65'535}}) {
    SCOPED_TRACE(copies);
    ScratchDir scratch;
    const fs::path archive = scratch.path() / "crc.zip";
    write_zip(archive, {{"main.py", std::string(5'000'000, '\0')}});
    repeat_with_wrong_checksum(archive, copies);
    std::vector<fs::path> dirs;
    EXPECT_EQ(extract_capturing(scratch.path(), &dirs),
              "[WARN] Archive " + archive.string() + " exceeds total extraction limit (50000000B), stopping\n");
    ASSERT_EQ(dirs.size(), 1u);
    // No copy passes its checksum, so nothing is written.
    EXPECT_TRUE(fs::is_empty(dirs[0]));
  }
}

TEST(ExtractArchives, EntriesShorterThanDeclaredAreNotUnpacked) {
  ScratchDir scratch;
  const fs::path archive = scratch.path() / "short.zip";
  const std::string text(1'000, 's');
  write_zip(archive, {{"nothing.py", text}, {"short.py", text}, {"kept.py", text}});
  // A compressed size of zero, or a declared size of 2,000 for 1,000 bytes, leaves the read short.
  // Those entries are left out and not warned.
  set_central_field(archive, "nothing.py", central_compressed_size, 0);
  set_central_field(archive, "short.py", central_size, 2'000);
  EXPECT_EQ(extract_capturing(scratch.path()), "");
  EXPECT_EQ(names_in(scratch.path() / ".quorvel_extracted" / "short"), std::set<std::string>{"kept.py"});
}

// A text file, a zip cut in half and a zip with an encrypted entry. The second call checks that
// the outcome repeats with the folders already present.
TEST(ExtractArchives, BrokenArchivesWarnOrAreSkippedAndOthersGoOn) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_bytes(root / "text.zip", "this is not an archive");
  write_zip(root / "full.zip", {{"a.py", std::string(10'000, 'a')}, {"b.py", "b"}});
  const std::string full = read_bytes(root / "full.zip");
  write_bytes(root / "cut.zip", full.substr(0, full.size() / 2));
  write_zip(root / "locked.zip", {{"secret.py", "s", Kind::Encrypted}, {"open.py", "o"}});

  for (int call = 0; call < 2; ++call) {
    std::vector<fs::path> dirs;
    const std::string warnings = extract_capturing(root, &dirs);
    EXPECT_NE(warnings.find("[WARN] Skipping corrupt archive " + (root / "text.zip").string() +
                            ": Not a zip archive\n"),
              std::string::npos)
        << warnings;
    // For the cut archive, only the start of the warning is matched, not its reason.
    EXPECT_NE(warnings.find("[WARN] Skipping corrupt archive " + (root / "cut.zip").string() + ": "),
              std::string::npos)
        << warnings;
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<fs::path>{root / ".quorvel_extracted" / "full", root / ".quorvel_extracted" / "locked"}));
  }
  EXPECT_EQ(names_in(root / ".quorvel_extracted"), (std::set<std::string>{"full", "locked"}));
  // The encrypted entry is not unpacked; the open one beside it is.
  EXPECT_EQ(names_in(root / ".quorvel_extracted" / "locked"), std::set<std::string>{"open.py"});
}

// alice.zip and alice.ZIP share the folder alice. An empty archive still gets a folder, "...zip"
// unpacks to unknown, and neither the directory dir.zip nor the file .zip is taken as an archive.
TEST(ExtractArchives, ArchiveDirectoriesAreReusedAndNeverOverwritten) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_zip(root / "alice.zip", {{"main.py", "old"}});
  write_zip(root / "alice.ZIP", {{"main.py", "upper"}, {"other.py", "o"}});
  write_bytes(root / "empty.Zip", std::string("PK\5\6", 4) + std::string(18, '\0'));
  write_zip(root / "...zip", {{"dots.py", "d"}});
  fs::create_directory(root / "dir.zip");
  write_bytes(root / ".zip", "not a candidate");

  std::vector<fs::path> dirs;
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  const fs::path extracted = root / ".quorvel_extracted";
  std::sort(dirs.begin(), dirs.end());
  // Both alice archives report the same folder.
  EXPECT_EQ(dirs, (std::vector<fs::path>{extracted / "alice", extracted / "alice", extracted / "empty",
                                         extracted / "unknown"}));
  const std::string first = read_bytes(extracted / "alice" / "main.py");
  // Which alice archive filled the folder is not fixed, so the count follows which one wrote
  // main.py.
  EXPECT_EQ(names_in(extracted / "alice").size(), first == "old" ? 1u : 2u);

  write_zip(root / "alice.zip", {{"main.py", "new"}, {"added.py", "a"}});
  write_zip(root / "alice.ZIP", {{"main.py", "new"}, {"added.py", "a"}});
  // Rewritten archives leave the existing folder as it was: nothing is added or replaced.
  EXPECT_EQ(extract_capturing(root), "");
  EXPECT_EQ(read_bytes(extracted / "alice" / "main.py"), first);
  EXPECT_FALSE(fs::exists(extracted / "alice" / "added.py"));
  EXPECT_EQ(names_in(extracted / "unknown"), std::set<std::string>{"dots.py"});
  EXPECT_TRUE(fs::is_empty(extracted / "empty"));
}

TEST(ExtractArchives, UncreatableArchiveDirectoryWarns) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_zip(root / "alice.zip", {{"main.py", "x"}});
  fs::create_directory(root / ".quorvel_extracted");
  write_bytes(root / ".quorvel_extracted" / "alice", "a file in the way");
  std::vector<fs::path> dirs;
  // The warning carries the system's error text and number, and the archive gives no directory.
  EXPECT_EQ(extract_capturing(root, &dirs), "[WARN] Cannot create extract dir " +
                                                (root / ".quorvel_extracted" / "alice").string() +
                                                ": File exists (os error 17)\n");
  EXPECT_TRUE(dirs.empty());
}

TEST(ExtractArchives, UnlistableDirectoryGivesNothing) {
  // A root that cannot be listed gives an empty list, not a stopped result.
  EXPECT_TRUE(extract_archives("/nonexistent/quorvel/dir").value().empty());
}

namespace {

// A name a temporary folder of `final_name` could have.
std::string staging_name(const std::string& final_name, const std::string& suffix) {
  // A 0xFF byte is never valid UTF-8. The stop test relies on this to tell temporary folders from
  // archive folders.
  return final_name + "\xFF" + suffix;
}

// The numbered files come first, so the last entry is the one a partial unpack would miss.
std::vector<Entry> numbered_entries(int count, const std::string& last) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) entries.push_back({fmt::format("f{:02}.py", i), "x"});
  entries.push_back({last, "graded"});
  return entries;
}

}  // namespace

TEST(ExtractArchives, StopLeavesNoPartlyFilledFolder) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_zip(root / "alice.zip", numbered_entries(20, "main.py"));
  write_zip(root / "bob.zip", numbered_entries(20, "main.py"));
  const fs::path extracted = root / ".quorvel_extracted";
  // Asked before each archive and each entry: stop in the middle of the first archive.
  int asked = 0;
  // The callback is asked once before the archive and then once before each entry, so the tenth
  // call falls inside the first archive.
  const auto stopped = extract_archives(root, [&] { return ++asked == 10; });
  // A stop gives no value, not a partial list.
  EXPECT_FALSE(stopped.has_value());
  EXPECT_EQ(asked, 10);
  for (const auto& entry : fs::directory_iterator(extracted)) {
    EXPECT_TRUE(fs::is_empty(entry.path())) << entry.path();
    // No folder with a temporary name remains after the stop.
    EXPECT_TRUE(quorvel_core::text::is_valid_utf8(entry.path().filename().native())) << "left over: " << entry.path();
  }

  std::vector<fs::path> dirs;
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  EXPECT_EQ(dirs.size(), 2u);
  EXPECT_EQ(names_in(extracted), (std::set<std::string>{"alice", "bob"}));
  // The second call, with no stop, unpacks everything: 20 numbered files plus main.py make 21.
  EXPECT_EQ(names_in(extracted / "alice").size(), 21u);
  EXPECT_EQ(read_bytes(extracted / "bob" / "main.py"), "graded");
}

// Temporary folders left by dead processes are removed, while one held under a flock lock is kept.
TEST(ExtractArchives, LeftOverTemporaryFoldersAreRemovedUnlessInUse) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_zip(root / "alice.zip", {{"main.py", "graded"}});
  // A half-filled archive directory of another kind of archive, whose name a temporary folder could have.
  write_zip(root / ("alice" + std::string("\xFF") + "dead.zip"), {{"other.py", "o"}});
  const fs::path extracted = root / ".quorvel_extracted";
  fs::create_directories(extracted / "alice");
  // Left by processes that died: one for an archive unpacked now, one for an
  // archive since removed, one for a folder another process completed.
  for (const std::string& name : {staging_name("alice", "dead"), staging_name("bob", "dead"), staging_name("", "1"),
                                 staging_name("alice", "held")}) {
    fs::create_directory(extracted / name);
    write_bytes(extracted / name / "f00.py", "half");
  }
  // A living process holds its folder locked while it fills it.
  const int held = ::open((extracted / staging_name("alice", "held")).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::vector<fs::path> dirs;
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  std::sort(dirs.begin(), dirs.end());
  // The archive whose name holds 0xFF unpacks into unknown, not into anything resembling a
  // temporary folder.
  EXPECT_EQ(dirs, (std::vector<fs::path>{extracted / "alice", extracted / "unknown"}));
  // The stale f00.py in alice's dead temporary folder never reaches alice; only the archive's
  // main.py does.
  EXPECT_EQ(names_in(extracted / "alice"), std::set<std::string>{"main.py"});
  EXPECT_EQ(names_in(extracted / "unknown"), std::set<std::string>{"other.py"});
  // Beside the two archive folders, only the locked temporary folder survives.
  EXPECT_EQ(names_in(extracted), (std::set<std::string>{"alice", "unknown", staging_name("alice", "held")}));
  ::close(held);
}

TEST(ExtractArchives, LeftOverTemporaryFoldersGoEvenWhenNothingIsUnpacked) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  const fs::path extracted = root / ".quorvel_extracted";
  fs::create_directories(extracted / "alice");
  write_bytes(extracted / "alice" / "main.py", "kept");
  // An existing alice folder means nothing is unpacked, yet this leftover must still go.
  fs::create_directory(extracted / staging_name("", "0123456789abcdef"));
  write_zip(root / "alice.zip", {{"main.py", "graded"}});
  std::vector<fs::path> dirs;
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  EXPECT_EQ(dirs, std::vector<fs::path>{extracted / "alice"});
  EXPECT_EQ(names_in(extracted), std::set<std::string>{"alice"});
  // With no archive left in the folder at all.
  fs::remove(root / "alice.zip");
  fs::create_directory(extracted / staging_name("bob", "0"));
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  // With no archive in root there are no directories, and bob's leftover is removed all the same.
  EXPECT_TRUE(dirs.empty());
  EXPECT_EQ(names_in(extracted), std::set<std::string>{"alice"});
}

// Removing a temporary folder allocates: one dropped when memory has run out
// stays behind unlocked, and the next unpack of its archive removes it.
TEST(ExtractArchives, FolderDroppedWithoutMemoryIsLeftForTheNextUnpack) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_zip(root / "alice.zip", {{"main.py", "graded"}});
  const fs::path extracted = root / ".quorvel_extracted";
  fs::create_directory(extracted);
  {
    auto staging = StagingDir::create(extracted / "alice");
    ASSERT_TRUE(staging.has_value());
    const int file = ::openat(staging->fd(), "f00.py", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    // With the allocation budget at zero, the moved-to StagingDir is destroyed while allocations
    // fail; reset lifts the limit afterwards.
    test_support::allocation_budget = 0;
    { const StagingDir dropped = std::move(*staging); }
    test_support::allocation_budget.reset();
  }
  const auto left = names_in(extracted);
  ASSERT_EQ(left.size(), 1u);
  // The folder left behind starts with the 0xFF byte of temporary names.
  EXPECT_TRUE(left.begin()->starts_with(staging_name("", "")));

  std::vector<fs::path> dirs;
  // No lock is held on it, so the next unpack removes it and fills alice.
  EXPECT_EQ(extract_capturing(root, &dirs), "");
  EXPECT_EQ(names_in(extracted), std::set<std::string>{"alice"});
  EXPECT_EQ(names_in(extracted / "alice"), std::set<std::string>{"main.py"});
}

TEST(ExtractArchives, FolderFilledMeanwhileByAnotherProcessIsKept) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_zip(root / "alice.zip", numbered_entries(3, "main.py"));
  const fs::path archive_dir = root / ".quorvel_extracted" / "alice";
  // While this call unpacks, another process completes the same folder.
  int asked = 0;
  // On its third call the callback makes a finished folder appear, as another process would. This
  // call must keep that folder and drop its own work.
  const auto other_process = [&] {
    if (++asked == 3) {
      fs::create_directory(archive_dir);
      write_bytes(archive_dir / "main.py", "theirs");
    }
    // It never asks to stop.
    return false;
  };
  const auto dirs = extract_archives(root, other_process);
  ASSERT_TRUE(dirs.has_value());
  EXPECT_EQ(*dirs, std::vector<fs::path>{archive_dir});
  EXPECT_EQ(names_in(archive_dir), std::set<std::string>{"main.py"});
  EXPECT_EQ(read_bytes(archive_dir / "main.py"), "theirs");
  // No temporary folder remains beside alice.
  EXPECT_EQ(names_in(root / ".quorvel_extracted"), std::set<std::string>{"alice"});
}
