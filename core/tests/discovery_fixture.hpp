// Scratch directories and zip archives for the discovery tests, including the
// malformed archive kinds that unpacking has to survive.
#pragma once

#include <sys/stat.h>
#include <zip.h>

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

}  // namespace discovery_fixture
