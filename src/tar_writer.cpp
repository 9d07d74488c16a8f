/*
 * Builds GNU tar header blocks and streams entries to a descriptor. Each header builder fills a
 * zeroed 512-byte Block field by field and calls put_checksum last, since the sum needs every
 * other byte in place. append_data and append_file each emit an optional LongLink entry through
 * append_name, then the header, then the content padded to whole blocks. finish adds the closing
 * zero blocks and must be the last call. File content passes through the Writer's one buffer.
 */
#include "tar_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include <velto_client/file_io.hpp>

namespace velto_client::tar {

namespace {

using velto_types::Ok;
using velto_types::Unexpected;

// Field offsets and widths of a header block.
struct Field {
  std::size_t offset;
  std::size_t width;
};
constexpr Field name_field{0, 100};
constexpr Field mode_field{100, 8};
constexpr Field uid_field{108, 8};
constexpr Field gid_field{116, 8};
constexpr Field size_field{124, 12};
constexpr Field mtime_field{136, 12};
constexpr Field chksum_field{148, 8};
constexpr std::size_t typeflag_offset = 156;
constexpr Field magic_field{257, 6};
constexpr Field version_field{263, 2};
constexpr Field devmajor_field{329, 8};
constexpr Field devminor_field{337, 8};

constexpr std::string_view long_link_name = "././@LongLink";

void put_bytes(Block& block, Field field, std::string_view bytes) {
  // Copies at most the field's width, so longer input is cut; shorter input leaves the rest of the
  // field zero in a fresh block.
  std::memcpy(block.data() + field.offset, bytes.data(), std::min(bytes.size(), field.width));
}

// Octal digits filling the field but its last byte, which stays NUL.
void put_octal(Block& block, Field field, std::uint64_t value) {
  const std::size_t digits = field.width - 1;
  // Fills digits from the right, three bits each: 0644 in the 8-byte mode field gives "0000644"
  // then a NUL.
  for (std::size_t i = digits; i-- > 0;) {
    block[field.offset + i] = static_cast<unsigned char>('0' + (value & 7));
    value >>= 3;
  }
  block[field.offset + digits] = 0;
}

// Octal when the value fits the field's digits; otherwise GNU base 256: the
// value big-endian in the whole field, its first byte marked with 0x80. A
// negative value is its two's complement, which sets the first byte to 0xFF.
void put_number(Block& block, Field field, std::int64_t signed_value, bool negative) {
  const std::size_t digits = field.width - 1;
  const auto value = static_cast<std::uint64_t>(signed_value);
  // The size field's 11 digits hold values up to 8589934591 (8^11 − 1). A size of 8589934592 goes
  // to base 256, with 0x80 as its first byte.
  if (!negative && (value >> (3 * digits)) == 0) {
    put_octal(block, field, value);
    return;
  }
  std::uint64_t rest = value;
  for (std::size_t i = field.width; i-- > 0;) {
    block[field.offset + i] = static_cast<unsigned char>(rest & 0xFF);
    // A negative value is shifted arithmetically, so sign bits fill in from the left.
    rest = negative ? static_cast<std::uint64_t>(static_cast<std::int64_t>(rest) >> 8) : rest >> 8;
  }
  block[field.offset] = negative ? 0xFF : 0x80;
}

void put_unsigned(Block& block, Field field, std::uint64_t value) {
  put_number(block, field, static_cast<std::int64_t>(value), false);
}

void put_gnu_magic(Block& block) {
  put_bytes(block, magic_field, "ustar ");
  put_bytes(block, version_field, std::string_view(" \0", 2));
}

void put_checksum(Block& block) {
  // Stored as 7 octal digits and a NUL.
  const std::uint32_t sum = header_checksum(block);
  put_octal(block, chksum_field, sum);
}

void put_name(Block& block, std::string_view name) {
  put_bytes(block, name_field, utf8_prefix(name, name_field.width));
}

std::error_code unexpected_eof() { return std::make_error_code(std::errc::io_error); }

}  // namespace

FileMeta FileMeta::from_stat(const struct stat& st) {
  FileMeta meta;
  meta.mode = static_cast<std::uint32_t>(st.st_mode);
  meta.uid = st.st_uid;
  meta.gid = st.st_gid;
  meta.directory = S_ISDIR(st.st_mode);
  // A directory gets size 0 whatever st_size says, and only whole seconds of the modification time
  // are kept.
  meta.size = meta.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
  meta.mtime = st.st_mtim.tv_sec;
  return meta;
}

std::string_view utf8_prefix(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t end = limit;
  // Step back over continuation bytes to the lead byte of the character
  // that `limit` cuts into, unless that character ends exactly at `limit`.
  std::size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(name[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto first = static_cast<unsigned char>(name[lead - 1]);
    const std::size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    // With limit 100, an é (0xC3 0xA9) at bytes 99–100 gives lead 100 and length 2. Since 99 + 2 >
    // 100, the cut moves to 99. If the é sits at bytes 98–99, it ends at 100 and the cut stays.
    if ((lead - 1) + length > end) end = lead - 1;
  }
  return name.substr(0, end);
}

std::uint32_t header_checksum(const Block& header) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < block_size; ++i) {
    const bool in_chksum = i >= chksum_field.offset && i < chksum_field.offset + chksum_field.width;
    // The 8 checksum bytes count as 256 in all whatever they hold, so the sum is the same before
    // and after the checksum is stored.
    sum += in_chksum ? static_cast<unsigned char>(' ') : header[i];
  }
  return sum;
}

Block data_header(std::string_view name, std::uint64_t size) {
  Block block{};
  put_name(block, name);
  put_octal(block, mode_field, 0644);
  put_unsigned(block, size_field, size);
  put_octal(block, mtime_field, 0);
  put_gnu_magic(block);
  put_checksum(block);
  return block;
}

Block file_header(std::string_view name, const FileMeta& meta) {
  Block block{};
  put_name(block, name);
  // Keeps the low 21 bits, which fit 7 octal digits. A regular file with permissions 0644 gives
  // "0100644", because the file-type bits are kept.
  put_octal(block, mode_field, meta.mode & 07777777);
  put_unsigned(block, uid_field, meta.uid);
  put_unsigned(block, gid_field, meta.gid);
  put_unsigned(block, size_field, meta.directory ? 0 : meta.size);
  // Only the time can be negative, so it is the only field whose sign is passed on.
  put_number(block, mtime_field, meta.mtime, meta.mtime < 0);
  block[typeflag_offset] = meta.directory ? '5' : '0';
  put_gnu_magic(block);
  put_octal(block, devmajor_field, 0);
  put_octal(block, devminor_field, 0);
  put_checksum(block);
  return block;
}

Block long_name_header(std::uint64_t name_size) {
  Block block{};
  put_bytes(block, name_field, long_link_name);
  put_octal(block, mode_field, 0644);
  put_octal(block, uid_field, 0);
  put_octal(block, gid_field, 0);
  // The size counts the name and its NUL, so a 150-byte name gives 151.
  put_unsigned(block, size_field, name_size + 1);
  put_octal(block, mtime_field, 0);
  block[typeflag_offset] = 'L';
  put_gnu_magic(block);
  put_checksum(block);
  return block;
}

// The buffer is at least one block long, whatever size is asked for.
Writer::Writer(int fd, std::size_t buffer_size) : fd_(fd), buffer_(std::max(buffer_size, block_size)) {}

WriteResult Writer::write_all(const void* data, std::size_t size) {
  if (!file_io::write_all(fd_, std::string_view(static_cast<const char*>(data), size))) {
    return Unexpected{error::IoError::last_os_error()};
  }
  return Ok{};
}

WriteResult Writer::pad_to_block(std::uint64_t content_size) {
  static constexpr Block zeros{};
  // Content of 700 bytes leaves 188 bytes in its last block, so 324 zero bytes follow. A multiple
  // of 512 needs no padding.
  const std::size_t tail = static_cast<std::size_t>(content_size % block_size);
  if (tail == 0) return Ok{};
  return write_all(zeros.data(), block_size - tail);
}

WriteResult Writer::append_name(std::string_view name) {
  // Names that fit the 100-byte field need no extra entry. Longer ones are written in full here
  // and cut in the header that follows.
  if (name.size() <= name_field.width) return Ok{};
  const Block header = long_name_header(name.size());
  if (auto r = write_all(header.data(), header.size()); !r) return r;
  if (auto r = write_all(name.data(), name.size()); !r) return r;
  static constexpr unsigned char nul = 0;
  if (auto r = write_all(&nul, 1); !r) return r;
  return pad_to_block(name.size() + 1);
}

WriteResult Writer::append_data(std::string_view name, std::string_view content) {
  if (auto r = append_name(name); !r) return r;
  const Block header = data_header(name, content.size());
  if (auto r = write_all(header.data(), header.size()); !r) return r;
  if (auto r = write_all(content.data(), content.size()); !r) return r;
  return pad_to_block(content.size());
}

WriteResult Writer::append_file(std::string_view name, const FileMeta& meta, int in, std::string_view path) {
  if (auto r = append_name(name); !r) return r;
  const Block header = file_header(name, meta);
  if (auto r = write_all(header.data(), header.size()); !r) return r;
  if (meta.directory) return Ok{};

  std::uint64_t remaining = meta.size;
  while (remaining > 0) {
    // Reads at most what remains, so a file that grew after its stat is not read past meta.size.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_.size()));
    const ssize_t got = ::read(in, buffer_.data(), want);
    if (got < 0) {
      // An interrupted read is retried without counting toward the bytes read.
      if (errno == EINTR) continue;
      return Unexpected{error::IoError::last_os_error()};
    }
    // A file that shrank ends early; the message gives the bytes packed against the expected size.
    if (got == 0) {
      return Unexpected{error::IoError(
          unexpected_eof(),
          fmt::format("when packing {}: it ended after {} of its {} bytes", path, meta.size - remaining, meta.size))};
    }
    if (auto r = write_all(buffer_.data(), static_cast<std::size_t>(got)); !r) return r;
    remaining -= static_cast<std::uint64_t>(got);
  }
  return pad_to_block(meta.size);
}

WriteResult Writer::finish() {
  // Two zero blocks, 1024 bytes in all, mark the end of the archive.
  static constexpr std::array<unsigned char, 2 * block_size> zeros{};
  return write_all(zeros.data(), zeros.size());
}

}  // namespace velto_client::tar
