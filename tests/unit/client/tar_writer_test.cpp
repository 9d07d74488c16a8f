// The tar writer: every header field of the three kinds of entry, numbers at
// the edge of their octal fields, long names, and the copy of exactly the
// size a header states.

#include "tar_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/tar_reading.hpp"

namespace tar_writer_test {

namespace {

namespace tar = velto_client::tar;
using velto_test::TempDir;

// Builds n NUL bytes for the unused tail of a fixed-width field, so "spec.yaml" + nul(91) fills
// exactly the 100-byte name field; nul(0) is empty.
std::string nul(std::size_t n) { return std::string(n, '\0'); }
// Bytes with NULs, from a literal: bytes("0000644\0") keeps the NUL.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // N - 1 drops only the literal's own terminating NUL and keeps every NUL written into it, so
  // bytes("0000644\0") is eight bytes: seven digits and one NUL.
  return std::string(literal, N - 1);
}

// Copies width bytes from offset, NULs included; the cast is needed because the block's bytes are
// not of type char, and comparing as std::string makes a failing field print in full.
std::string field(const tar::Block& block, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(block.data()) + offset, width);
}

// The whole block as one string, so a header read back from an archive can be compared byte for
// byte with one built directly.
std::string header_text(const tar::Block& block) { return field(block, 0, tar::block_size); }

// The checksum field as written: seven octal digits and a NUL, holding the
// sum of all bytes with the field itself counted as eight spaces.
void expect_checksum(const tar::Block& block) {
  // Bytes 148 to 155 are the checksum field and count as spaces (32) whatever they hold. The
  // largest possible sum, 512 * 255 = 130560, is 0377000 in octal, so seven digits always suffice.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32u : block[i];
  // Nine bytes hold seven digits plus snprintf's NUL with room to spare; only the first seven are
  // compared, followed by the NUL the writer must put at byte 155.
  char expected[9];
  std::snprintf(expected, sizeof expected, "%07o", sum);
  EXPECT_EQ(field(block, 148, 8), std::string(expected, 7) + '\0');
}

// One header field to check: a label printed on failure, its byte range, and the exact bytes
// expected there, NUL padding included.
struct FieldCase {
  const char* what;
  std::size_t offset;
  std::size_t width;
  std::string expected;
};

// Only the listed fields are compared, so a case can check just a few of them; the checksum is
// always checked, and it covers every byte, so an unlisted byte that is wrong still makes it fail.
void expect_fields(const tar::Block& block, const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    EXPECT_EQ(field(block, c.offset, c.width), c.expected) << c.what;
  }
  expect_checksum(block);
}

// In-memory data gets fixed metadata: mode 644 with no file-type bits, uid, gid and device fields
// left all NUL, and time 0.
TEST(TarHeader, DataEntryHasFixedMetadata) {
  // 1234 is 2322 in octal (2 * 512 + 3 * 64 + 2 * 8 + 2), which is the eleven-digit size expected
  // below; "ustar " plus " \0" is the GNU form of magic and version.
  const tar::Block block = tar::data_header("spec.yaml", 1234);
  expect_fields(block, {
                           {"name", 0, 100, "spec.yaml" + nul(91)},
                           {"mode", 100, 8, bytes("0000644\0")},
                           {"uid", 108, 8, nul(8)},
                           {"gid", 116, 8, nul(8)},
                           {"size", 124, 12, bytes("00000002322\0")},
                           {"mtime", 136, 12, bytes("00000000000\0")},
                           {"typeflag", 156, 1, nul(1)},
                           {"linkname", 157, 100, nul(100)},
                           {"magic", 257, 6, "ustar "},
                           {"version", 263, 2, bytes(" \0")},
                           {"uname", 265, 32, nul(32)},
                           {"gname", 297, 32, nul(32)},
                           {"devmajor", 329, 8, nul(8)},
                           {"devminor", 337, 8, nul(8)},
                           {"rest", 345, 167, nul(167)},
                       });
}

// FileMeta's fields here are mode, uid, gid, size, mtime and a directory flag: uid 1234 becomes
// 2322 in octal, gid 5678 becomes 13056 and size 99 becomes 143. Unlike a data entry, the mode
// keeps its file-type bits (0100644), the type flag is '0', and the device numbers are zero digits
// rather than NULs.
TEST(TarHeader, FileEntryTakesTheFilesMetadata) {
  const tar::FileMeta file{0100644, 1234, 5678, 99, 1700000000, false};
  expect_fields(tar::file_header("fw.bin", file), {
                                                      {"name", 0, 100, "fw.bin" + nul(94)},
                                                      {"mode", 100, 8, bytes("0100644\0")},
                                                      {"uid", 108, 8, bytes("0002322\0")},
                                                      {"gid", 116, 8, bytes("0013056\0")},
                                                      {"size", 124, 12, bytes("00000000143\0")},
                                                      {"mtime", 136, 12, bytes("14524770400\0")},
                                                      {"typeflag", 156, 1, "0"},
                                                      {"linkname", 157, 100, nul(100)},
                                                      {"magic", 257, 6, "ustar "},
                                                      {"version", 263, 2, bytes(" \0")},
                                                      {"uname", 265, 32, nul(32)},
                                                      {"gname", 297, 32, nul(32)},
                                                      {"devmajor", 329, 8, bytes("0000000\0")},
                                                      {"devminor", 337, 8, bytes("0000000\0")},
                                                      {"rest", 345, 167, nul(167)},
                                                  });

  // A directory: type 5 and no content, whatever size the file system gives.
  const tar::FileMeta dir{040755, 0, 0, 4096, 0, true};
  // Only the fields that differ for a directory are checked here; the reported size of 4096 must
  // come out as zero because a type-5 entry carries no content.
  expect_fields(tar::file_header("sub", dir), {
                                                  {"mode", 100, 8, bytes("0040755\0")},
                                                  {"size", 124, 12, bytes("00000000000\0")},
                                                  {"typeflag", 156, 1, "5"},
                                              });
}

// A GNU long-name entry: the real name travels as the content of an entry called ././@LongLink
// with type 'L'.
TEST(TarHeader, LongNameEntry) {
  // The size is the name's length plus its terminating NUL, 150 + 1 = 151, which is 227 in octal.
  // The ranges checked skip the link name at byte 157, and everything from byte 265 on must be
  // NUL.
  expect_fields(tar::long_name_header(150), {
                                                {"name", 0, 100, "././@LongLink" + nul(87)},
                                                {"mode", 100, 8, bytes("0000644\0")},
                                                {"uid", 108, 8, bytes("0000000\0")},
                                                {"gid", 116, 8, bytes("0000000\0")},
                                                {"size", 124, 12, bytes("00000000227\0")},  // 151
                                                {"mtime", 136, 12, bytes("00000000000\0")},
                                                {"typeflag", 156, 1, "L"},
                                                {"magic", 257, 6, "ustar "},
                                                {"version", 263, 2, bytes(" \0")},
                                                {"rest of the header", 265, 247, nul(247)},
                                            });
}

// A value that does not fit its field's octal digits is written in base 256: the first byte's top
// bit is set (0x80) and the value follows big-endian in the remaining bytes. A negative time fills
// the field with two's complement, so -1 gives twelve 0xFF bytes.
TEST(TarHeader, NumbersBeyondTheirOctalDigitsAreBase256) {
  struct Case {
    const char* what;
    tar::FileMeta meta;
    std::size_t offset;
    std::size_t width;
    std::string expected;
  };
  // 2^33 (8 GiB) is one past 8^11 - 1, the largest value eleven octal digits hold. In the 12-byte
  // field it is 0x80, six zero bytes, 0x02 and four zero bytes, since 2^33 = 0x200000000.
  const std::uint64_t gib8 = std::uint64_t{1} << 33;
  const Case cases[] = {
      {"largest octal size", {0100644, 0, 0, gib8 - 1, 0, false}, 124, 12, bytes("77777777777\0")},
      {"size of 8 GiB", {0100644, 0, 0, gib8, 0, false}, 124, 12, bytes("\x80\0\0\0\0\0\0\x02\0\0\0\0")},
      {"largest octal uid", {0100644, (1u << 21) - 1, 0, 0, 0, false}, 108, 8, bytes("7777777\0")},
      {"uid of 2^21", {0100644, 1u << 21, 0, 0, 0, false}, 108, 8, bytes("\x80\0\0\0\0\x20\0\0")},
      {"gid of 2^21", {0100644, 0, 1u << 21, 0, 0, false}, 116, 8, bytes("\x80\0\0\0\0\x20\0\0")},
      {"time past 2242",
       {0100644, 0, 0, 0, std::int64_t{1} << 33, false},
       136,
       12,
       bytes("\x80\0\0\0\0\0\0\x02\0\0\0\0")},
      {"time before 1970",
       {0100644, 0, 0, 0, -1, false},
       136,
       12,
       bytes("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF")},
  };
  // Each case builds a header for the one-byte name "f" and compares only the field under test,
  // plus the checksum, which must sum the binary bytes too.
  for (const Case& c : cases) {
    const tar::Block block = tar::file_header("f", c.meta);
    EXPECT_EQ(field(block, c.offset, c.width), c.expected) << c.what;
    expect_checksum(block);
  }
}

// The 100-byte name field is filled from utf8_prefix, which keeps the longest prefix of at most
// 100 bytes that ends on a whole UTF-8 character. A two-byte é at bytes 100-101 leaves 99 bytes, a
// three-byte € at 99-101 leaves 98, and a four-byte emoji at 98-101 leaves 97. An exact 100-byte
// name fills the field with no terminating NUL.
TEST(TarHeader, NamesAreCutAtWholeUtf8Characters) {
  const std::string ascii99(99, 'a');
  const struct {
    std::string name;
    std::size_t kept;
  } cases[] = {
      {std::string(100, 'a'), 100},
      {std::string(101, 'a'), 100},
      {ascii99 + "\xC3\xA9", 99},                      // é would end at byte 101
      {std::string(98, 'a') + "\xC3\xA9" + "b", 100},  // é ends at byte 100
      {std::string(98, 'a') + "\xE2\x82\xAC", 98},     // € would end at byte 101
      {std::string(97, 'a') + "\xF0\x9F\x98\x80" + "x", 97},
  };
  for (const auto& c : cases) {
    // Checks both the cut itself and that data_header stores it NUL-padded to the field's width.
    EXPECT_EQ(tar::utf8_prefix(c.name, 100), std::string_view(c.name).substr(0, c.kept)) << c.name;
    EXPECT_EQ(field(tar::data_header(c.name, 0), 0, 100), c.name.substr(0, c.kept) + nul(100 - c.kept));
  }
}

// An archive written through a buffer much smaller than the file: entries,
// long-name entry, padding and end marker, byte for byte.
TEST(TarWriter, WritesEntriesPaddingAndEndMarker) {
  // A 3000-byte file with a repeating alphabet, so any shifted or repeated chunk from copying in
  // 512-byte pieces changes the bytes read back.
  TempDir dir;
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i % 26);
  velto_test::write_file(dir / "in", content);
  const std::string long_name(150, 'n');

  // The result is read back from disk after close, so every buffered byte must have been written
  // by then.
  const int out = ::open((dir / "out.tar").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  // A 512-byte buffer makes the 3000-byte copy and its padding cross many buffer fills.
  tar::Writer writer(out, 512);
  ASSERT_TRUE(writer.append_data("spec.yaml", "x: 1\n"));
  const int in = ::open((dir / "in").c_str(), O_RDONLY);
  const tar::FileMeta meta{0100600, 7, 8, 3000, 42, false};
  // The 150-byte name does not fit the name field, so a long-name entry must come first; the path
  // given last is the one used in error messages.
  ASSERT_TRUE(writer.append_file(long_name, meta, in, dir / "in"));
  ::close(in);
  // A directory has no content, so -1 is passed as its descriptor.
  ASSERT_TRUE(writer.append_file("sub", tar::FileMeta{040700, 0, 0, 0, 5, true}, -1, "sub"));
  ASSERT_TRUE(writer.finish());
  ::close(out);

  const std::string archive = velto_test::read_file(dir / "out.tar");
  // Data entry: header plus 5 bytes padded to one block. Long-name entry: header plus 151 bytes
  // padded to one block. File: header plus 3000 bytes padded to 3072 (six blocks). Directory:
  // header only. Then the 1024-byte end marker of two zero blocks.
  EXPECT_EQ(archive.size(), 512 + 512 + 512 + 512 + 512 + 3072 + 512 + 1024);
  const velto_test::RawArchive walked = velto_test::walk_archive(archive);
  EXPECT_EQ(walked.problem, "");
  // The raw walk counts the long-name entry on its own, so there are four entries, where the two
  // tar listings below give three.
  ASSERT_EQ(walked.entries.size(), 4u);
  // 5 is the length of "x: 1\n".
  EXPECT_EQ(walked.entries[0].header, header_text(tar::data_header("spec.yaml", 5)));
  EXPECT_EQ(walked.entries[0].content, "x: 1\n");
  EXPECT_EQ(walked.entries[1].header, header_text(tar::long_name_header(150)));
  // The long-name entry's content is the full name followed by one NUL, matching the 151 stated in
  // its header.
  EXPECT_EQ(walked.entries[1].content, long_name + '\0');
  EXPECT_EQ(walked.entries[2].header, header_text(tar::file_header(long_name, meta)));
  // The file's own header still holds the first 100 bytes of the name, with no NUL, as the readers
  // below need the long-name entry to recover the rest.
  EXPECT_EQ(field(tar::file_header(long_name, meta), 0, 100), std::string(100, 'n'));
  EXPECT_EQ(walked.entries[2].content, content);
  EXPECT_EQ(walked.entries[3].header, header_text(tar::file_header("sub", tar::FileMeta{040700, 0, 0, 0, 5, true})));
  EXPECT_EQ(walked.entries[3].content, "");

  std::string problem;
  // libarchive joins the long-name entry to the entry after it, which leaves three entries, with
  // the file second and under its full 150-byte name; GNU tar must list the same three.
  const auto listed = velto_test::list_with_libarchive(dir / "out.tar", problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].name, long_name);
  EXPECT_EQ(listed[1].content, content);
  EXPECT_EQ(listed, velto_test::list_with_gnu_tar(dir / "out.tar", problem));
  EXPECT_EQ(problem, "");
}

// The header's size is the contract: a file that has shrunk since it was
// described fails, one that has grown is cut at the stated size.
TEST(TarWriter, CopiesExactlyTheStatedSize) {
  // Every case reads the same 3000-byte file; only the size stated in FileMeta changes.
  TempDir dir;
  velto_test::write_file(dir / "in", std::string(3000, 'z'));
  const struct {
    std::uint64_t stated;
    bool fails;
  } cases[] = {{1000, false}, {3000, false}, {5000, true}};
  for (const auto& c : cases) {
    const int out = ::open((dir / "out.tar").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open((dir / "in").c_str(), O_RDONLY);
    // Each case opens its own writer on a freshly truncated output file.
    tar::Writer writer(out, 1024);
    // "dir/in" appears only in the error message, which shows that the given path, not the entry
    // name, names the file.
    const auto appended = writer.append_file("in", tar::FileMeta{0100644, 0, 0, c.stated, 0, false}, in, "dir/in");
    ::close(in);
    // On failure the archive is left unfinished and is not read back.
    if (c.fails) {
      ASSERT_FALSE(appended);
      EXPECT_EQ(appended.error().text(),
                "Input/output error when packing dir/in: it ended after 3000 of its 5000 bytes");
      ::close(out);
      continue;
    }
    ASSERT_TRUE(appended);
    ASSERT_TRUE(writer.finish());
    ::close(out);
    const auto walked = velto_test::walk_archive(velto_test::read_file(dir / "out.tar"));
    EXPECT_EQ(walked.problem, "");
    ASSERT_EQ(walked.entries.size(), 1u);
    // The copied content is the first stated bytes of the file, so a file that has grown is cut
    // rather than overflowing its entry.
    EXPECT_EQ(walked.entries[0].content, std::string(c.stated, 'z'));
  }
}

TEST(TarWriter, WriteFailureIsAnIoError) {
  TempDir dir;
  velto_test::write_file(dir / "ro", "");
  // A descriptor opened read-only makes the writer's output fail.
  const int fd = ::open((dir / "ro").c_str(), O_RDONLY);
  tar::Writer writer(fd);
  // The failed write shows up in append_data's result.
  const auto r = writer.append_data("spec.yaml", "x");
  ::close(fd);
  ASSERT_FALSE(r);
  // The error text is the system's message for EBADF, with no packing context added.
  EXPECT_EQ(r.error().text(), "Bad file descriptor");
}

}  // namespace

}  // namespace tar_writer_test
