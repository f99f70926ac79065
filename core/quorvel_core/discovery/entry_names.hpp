// An archive entry's name as the zip format gives it, read from the entry's
// directory record: the Info-ZIP Unicode Path extra field when it is there
// and belongs to the stored name; else the stored name as UTF-8 when it is
// valid UTF-8 (with the UTF-8 flag, or without it as many tools write UTF-8);
// else the stored name as code page 437, the character set of older tools.
// A name the flag marks as UTF-8 that is not is refused by the zip reader
// with its whole archive. No name is read with a replacement character, so
// two names collide only when they are the same text, and then unpack as any
// two entries of one name do (the first one wins).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel_core/discovery/archive_directory.hpp"

namespace quorvel_core::discovery {

struct EntryName {
  std::string stored;  // the bytes as the record holds them
  std::string text;    // valid UTF-8
};

// The name of the record's entry; none when the record cannot be read.
std::optional<EntryName> read_entry_name(int fd, const DirectoryRecord& record);

// The text of a stored name, given the record's extra fields.
std::string entry_name_text(std::string_view stored, std::string_view extra_fields);

}  // namespace quorvel_core::discovery
