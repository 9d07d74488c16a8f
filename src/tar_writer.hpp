#pragma once
// A tar archive in the GNU format, written straight to a file descriptor:
// 512-byte blocks, each entry a header block and its content padded with
// zero bytes to whole blocks, two zero blocks at the end. Names over 100
// bytes are carried by a "././@LongLink" entry before their header; numbers
// too large for a field's octal digits are written in base 256.
//
// Two kinds of header are made. A data entry (the bundle's "spec.yaml") has
// fixed metadata: mode 0000644, no owner ids, time 0 and the old NUL type
// flag. A file entry takes mode, owner ids, size and time from the file it
// describes, with the type flag 0 (regular file) or 5 (directory).
//
// Content is copied through one fixed buffer, so memory stays flat whatever
// the size of the files packed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <velto_client/error.hpp>
#include <velto_types/result.hpp>

struct stat;

namespace velto_client::tar {

inline constexpr std::size_t block_size = 512;
// The longest name a header's name field holds.
inline constexpr std::size_t name_field_size = 100;

using Block = std::array<unsigned char, block_size>;

// What a file entry's header says of the file.
struct FileMeta {
  std::uint32_t mode = 0;  // the whole mode word, file-type bits included
  std::uint64_t uid = 0;
  std::uint64_t gid = 0;
  std::uint64_t size = 0;  // 0 for a directory
  std::int64_t mtime = 0;  // seconds since 1970
  bool directory = false;

  static FileMeta from_stat(const struct stat& st);
};

// Header blocks, checksum included. `name` is cut to the name field (at the
// last whole UTF-8 character) when it is longer.
Block data_header(std::string_view name, std::uint64_t size);
Block file_header(std::string_view name, const FileMeta& meta);
// The header of the "././@LongLink" entry that carries a name of
// `name_size` bytes (its content is the name and one NUL byte).
Block long_name_header(std::uint64_t name_size);

// The sum of the header's bytes with the checksum field counted as spaces.
std::uint32_t header_checksum(const Block& header);

// The longest prefix of `name` of at most `limit` bytes that ends at a whole
// UTF-8 character.
std::string_view utf8_prefix(std::string_view name, std::size_t limit);

using WriteResult = velto_types::Result<velto_types::Ok, error::IoError>;

class Writer {
 public:
  // Writes to `fd`, which stays the caller's; `buffer_size` is the copy
  // buffer's fixed size.
  explicit Writer(int fd, std::size_t buffer_size = 256 * 1024);

  // An entry with fixed metadata holding `content`.
  WriteResult append_data(std::string_view name, std::string_view content);

  // An entry for the open file `in` as `meta` describes it. A regular file
  // gives exactly `meta.size` bytes: a file that ends sooner fails (`path`
  // names it in the message), one that has grown is not read past that size.
  // A directory gives a header alone.
  WriteResult append_file(std::string_view name, const FileMeta& meta, int in, std::string_view path);

  // The end-of-archive marker.
  WriteResult finish();

 private:
  WriteResult append_name(std::string_view name);
  WriteResult write_all(const void* data, std::size_t size);
  WriteResult pad_to_block(std::uint64_t content_size);

  int fd_;
  std::vector<unsigned char> buffer_;
};

}  // namespace velto_client::tar
