// Scratch directories and zip archives for the discovery tests, including the
// malformed archive kinds that unpacking has to survive.
#pragma once

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace discovery_fixture {

using test_support::ScratchDir;

struct Entry {
  std::string name;
  std::string content;
  enum class Kind { File, Directory, Symlink, Encrypted } kind = Kind::File;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.kind == Entry::Kind::Directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_CP437);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_CP437);
    }
    if (index < 0) throw std::runtime_error(std::string("cannot add ") + zip_strerror(archive));
    const auto i = static_cast<zip_uint64_t>(index);
    if (entry.kind == Entry::Kind::Symlink) {
      zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    if (entry.kind == Entry::Kind::Encrypted &&
        zip_file_set_encryption(archive, i, ZIP_EM_AES_256, "secret") != 0) {
      throw std::runtime_error(std::string("cannot encrypt ") + zip_strerror(archive));
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error(std::string("cannot write ") + zip_strerror(archive));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Rewrites the uncompressed size that both the local and the central header
// record for every entry, leaving the data and its checksum as they are.
inline void forge_declared_sizes(const std::filesystem::path& path, std::uint32_t size) {
  std::string bytes = read_bytes(path);
  const auto patch = [&](const std::string& signature, std::size_t offset) {
    for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
      for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  };
  patch(std::string("PK\3\4", 4), 22);
  patch(std::string("PK\1\2", 4), 24);
  write_bytes(path, bytes);
}

// Little-endian field of `width` bytes at `at`.
inline std::uint32_t field_at(const std::string& bytes, std::size_t at, int width = 4) {
  std::uint32_t value = 0;
  for (int i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

inline void set_field(std::string& bytes, std::size_t at, std::uint32_t value, int width = 4) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Offsets within a central-directory record.
inline constexpr std::size_t central_checksum = 16;
inline constexpr std::size_t central_compressed_size = 20;
inline constexpr std::size_t central_size = 24;

// Sets a 4-byte field of the central-directory record of the entry `name`,
// leaving its local header and data as they are.
inline void set_central_field(const std::filesystem::path& path, const std::string& name, std::size_t offset,
                              std::uint32_t value) {
  std::string bytes = read_bytes(path);
  const std::string signature("PK\1\2", 4);
  for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
    if (field_at(bytes, at + 28, 2) == name.size() && bytes.compare(at + 46, name.size(), name) == 0) {
      set_field(bytes, at + offset, value);
      write_bytes(path, bytes);
      return;
    }
  }
  throw std::runtime_error("no central record for " + name);
}

// An archive without a comment, cut into its entries, its central directory
// and its end record.
struct ArchiveParts {
  std::string entries, directory, end;
};

inline ArchiveParts split_archive(const std::string& bytes) {
  const auto end_at = bytes.rfind(std::string("PK\5\6", 4));
  if (end_at == std::string::npos) throw std::runtime_error("not an archive");
  const std::size_t directory_at = field_at(bytes, end_at + 16);
  return {bytes.substr(0, directory_at), bytes.substr(directory_at, end_at - directory_at), bytes.substr(end_at)};
}

// `end` placing a directory of `size` bytes and `count` records at `offset`,
// followed by `comment`.
inline std::string end_record(std::string end, std::size_t offset, std::size_t size, std::uint16_t count,
                              const std::string& comment = "") {
  set_field(end, 8, count, 2);
  set_field(end, 10, count, 2);
  set_field(end, 12, static_cast<std::uint32_t>(size));
  set_field(end, 16, static_cast<std::uint32_t>(offset));
  set_field(end, 20, static_cast<std::uint32_t>(comment.size()), 2);
  return end + comment;
}

// An archive written byte by byte, for the records no zip writer writes:
// stored (uncompressed) entries with their names' bytes, general purpose
// flags and central extra fields exactly as given.
struct RawEntry {
  std::string name;
  std::string content;
  std::uint16_t flags = 0;
  std::string extra_fields;
};

inline std::string little_endian_bytes(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

inline std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The entries and the central directory, without an end record.
inline ArchiveParts raw_entries(const std::vector<RawEntry>& entries) {
  ArchiveParts parts;
  for (const auto& entry : entries) {
    const auto common = little_endian_bytes(entry.flags, 2) + std::string(6, '\0') +
                        little_endian_bytes(crc_of(entry.content), 4) +
                        little_endian_bytes(entry.content.size(), 4) + little_endian_bytes(entry.content.size(), 4) +
                        little_endian_bytes(entry.name.size(), 2);
    const std::size_t offset = parts.entries.size();
    parts.entries += std::string("PK\3\4", 4) + little_endian_bytes(20, 2) + common + little_endian_bytes(0, 2) +
                     entry.name + entry.content;
    parts.directory += std::string("PK\1\2", 4) + little_endian_bytes(20, 2) + little_endian_bytes(20, 2) + common +
                       little_endian_bytes(entry.extra_fields.size(), 2) + std::string(10, '\0') +
                       little_endian_bytes(offset, 4) + entry.name + entry.extra_fields;
  }
  return parts;
}

// Zip64 end record at `at`, its locator and a plain end record that defers
// to them, declaring `count` records in `size` bytes at `offset`.
inline std::string zip64_end_records(std::uint64_t at, std::uint64_t offset, std::uint64_t size, std::uint64_t count) {
  return std::string("PK\6\6", 4) + little_endian_bytes(44, 8) + little_endian_bytes(45, 2) +
         little_endian_bytes(45, 2) + little_endian_bytes(0, 8) + little_endian_bytes(count, 8) +
         little_endian_bytes(count, 8) + little_endian_bytes(size, 8) + little_endian_bytes(offset, 8) +
         std::string("PK\6\7", 4) + little_endian_bytes(0, 4) + little_endian_bytes(at, 8) +
         little_endian_bytes(1, 4) + std::string("PK\5\6", 4) + little_endian_bytes(0, 4) +
         little_endian_bytes(0xFFFF, 2) + little_endian_bytes(0xFFFF, 2) + little_endian_bytes(0xFFFFFFFF, 4) +
         little_endian_bytes(0xFFFFFFFF, 4) + little_endian_bytes(0, 2);
}

// A whole archive, its end record plain or Zip64.
inline std::string raw_archive(const std::vector<RawEntry>& entries, bool zip64 = false) {
  const auto [body, directory, unused] = raw_entries(entries);
  if (zip64) return body + directory + zip64_end_records(body.size() + directory.size(), body.size(), directory.size(), entries.size());
  return body + directory +
         end_record(std::string("PK\5\6", 4) + std::string(18, '\0'), body.size(), directory.size(),
                    static_cast<std::uint16_t>(entries.size()));
}

// Rewrites an archive of one entry so that its central directory holds
// `copies` records of that entry, all pointing at its one stream of data,
// each with a wrong checksum: every read inflates the whole entry, then fails.
inline void repeat_with_wrong_checksum(const std::filesystem::path& path, std::uint16_t copies) {
  auto [entries, record, end] = split_archive(read_bytes(path));
  set_field(record, central_checksum, field_at(record, central_checksum) ^ 1);
  std::string directory;
  directory.reserve(record.size() * copies);
  for (std::uint16_t i = 0; i < copies; ++i) directory += record;
  write_bytes(path, entries + directory + end_record(end, entries.size(), directory.size(), copies));
}

}  // namespace discovery_fixture
