#pragma once
// Reading tar archives back in tests, three ways: a block walk that accounts
// for every byte (headers, content, padding, end marker), libarchive, and
// GNU tar run as a child process. Also a scratch directory and small file
// helpers.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velto_test {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/velto-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// ---- Block walk --------------------------------------------------------------

struct RawEntry {
  std::string header;   // the 512 header bytes
  std::string content;  // the content, without padding
};

// The entries of an archive in the GNU layout as written: each header, its
// content of the size the header states (octal or base 256), zero padding to
// a whole block, and two zero blocks at the end with nothing after them.
// `problem` tells the first thing that does not fit.
struct RawArchive {
  std::vector<RawEntry> entries;
  std::string problem;
};

inline std::uint64_t header_number(std::string_view field) {
  if (static_cast<unsigned char>(field[0]) == 0x80) {
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < field.size(); ++i) value = (value << 8) | static_cast<unsigned char>(field[i]);
    return value;
  }
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '7') break;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

inline RawArchive walk_archive(const std::string& bytes) {
  RawArchive out;
  if (bytes.size() % 512 != 0) {
    out.problem = "length is not a whole number of blocks";
    return out;
  }
  std::size_t at = 0;
  const std::string zero_block(512, '\0');
  while (at + 512 <= bytes.size()) {
    std::string header = bytes.substr(at, 512);
    if (header == zero_block) {
      if (bytes.size() - at != 1024 || bytes.substr(at + 512) != zero_block) {
        out.problem = "end marker is not two zero blocks ending the file";
      }
      return out;
    }
    const std::uint64_t size = header_number(std::string_view(header).substr(124, 12));
    const std::size_t padded = static_cast<std::size_t>((size + 511) / 512 * 512);
    if (at + 512 + padded > bytes.size()) {
      out.problem = "content runs past the end";
      return out;
    }
    RawEntry entry{std::move(header), bytes.substr(at + 512, static_cast<std::size_t>(size))};
    if (bytes.substr(at + 512 + static_cast<std::size_t>(size), padded - static_cast<std::size_t>(size)) !=
        std::string(padded - static_cast<std::size_t>(size), '\0')) {
      out.problem = "padding is not zero";
      return out;
    }
    out.entries.push_back(std::move(entry));
    at += 512 + padded;
  }
  out.problem = "no end marker";
  return out;
}

// ---- libarchive and GNU tar ----------------------------------------------------

// One entry as a reader reports it.
struct ListedEntry {
  std::string name;
  char type = '?';  // '-' regular file, 'd' directory
  std::uint32_t permissions = 0;
  std::int64_t uid = 0;
  std::int64_t gid = 0;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::string content;
  bool operator==(const ListedEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ListedEntry& e) {
  return os << "{" << e.name << " " << e.type << " " << std::oct << e.permissions << std::dec << " " << e.uid << "/"
            << e.gid << " " << e.size << " " << e.mtime << " [" << e.content.size() << " bytes]}";
}

// The entries as libarchive reads them; `problem` holds its complaint.
inline std::vector<ListedEntry> list_with_libarchive(const std::string& path, std::string& problem) {
  std::vector<ListedEntry> out;
  archive* a = archive_read_new();
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
    problem = archive_error_string(a);
    archive_read_free(a);
    return out;
  }
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    ListedEntry e;
    e.name = archive_entry_pathname(entry);
    e.type = archive_entry_filetype(entry) == AE_IFDIR ? 'd' : archive_entry_filetype(entry) == AE_IFREG ? '-' : '?';
    e.permissions = archive_entry_perm(entry);
    e.uid = archive_entry_uid(entry);
    e.gid = archive_entry_gid(entry);
    e.size = archive_entry_size(entry);
    e.mtime = archive_entry_mtime(entry);
    char buffer[8192];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) e.content.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) problem = archive_error_string(a);
    out.push_back(std::move(e));
  }
  if (r != ARCHIVE_EOF) problem = archive_error_string(a) ? archive_error_string(a) : "read failed";
  archive_read_free(a);
  return out;
}

// Standard output of a shell command; `status` is its exit status.
inline std::string run_command(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

inline std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The entries as GNU tar lists them (`tar tvf` with numeric owners, times in
// UTC), each with its content from `tar xOf` of the whole archive, split by
// the listed sizes. Names must not hold line breaks. `problem` holds what
// tar wrote to standard error or a non-zero exit.
inline std::vector<ListedEntry> list_with_gnu_tar(const std::string& path, std::string& problem) {
  std::vector<ListedEntry> out;
  const std::string err = path + ".tar-stderr";
  int status = 0;
  const std::string listing = run_command(
      "TZ=UTC tar --numeric-owner --full-time -tvf " + shell_quote(path) + " 2>" + shell_quote(err), status);
  std::string complaints = read_file(err);
  if (status != 0 || !complaints.empty()) problem = "tar tvf: exit " + std::to_string(status) + ": " + complaints;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // -rw-r--r-- 0/0 123 2024-01-01 00:00:00 name
    std::istringstream fields(line);
    std::string mode, owner, date, time;
    ListedEntry e;
    fields >> mode >> owner >> e.size >> date >> time;
    fields.get();
    std::getline(fields, e.name);
    if (!e.name.empty() && e.name.back() == '/') e.name.pop_back();
    e.type = mode[0];
    for (std::size_t i = 1; i < 10; ++i) e.permissions = (e.permissions << 1) | (mode[i] != '-' ? 1u : 0u);
    e.uid = std::stoll(owner.substr(0, owner.find('/')));
    e.gid = std::stoll(owner.substr(owner.find('/') + 1));
    std::tm tm{};
    std::istringstream(date + " " + time) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
    e.mtime = ::timegm(&tm);
    out.push_back(std::move(e));
  }
  const std::string contents = run_command("tar -xOf " + shell_quote(path) + " 2>" + shell_quote(err), status);
  complaints = read_file(err);
  if (status != 0 || !complaints.empty()) problem += "tar xOf: exit " + std::to_string(status) + ": " + complaints;
  std::size_t at = 0;
  for (ListedEntry& e : out) {
    if (e.type != '-') continue;
    e.content = contents.substr(std::min(at, contents.size()), static_cast<std::size_t>(e.size));
    at += static_cast<std::size_t>(e.size);
  }
  if (at != contents.size()) problem += "tar xOf gave " + std::to_string(contents.size()) + " bytes";
  std::remove(err.c_str());
  return out;
}

}  // namespace velto_test
