#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include <velto_client/file_io.hpp>

namespace velto_client::file_io {

velto_types::Result<std::string, error::VeltoClientError> read_whole(int fd) {
  std::string data;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return velto_types::Unexpected{error::VeltoClientError::from(error::IoError::last_os_error())};
    if (got == 0) return data;
    data.append(buffer.data(), static_cast<size_t>(got));
  }
}

bool write_all(int fd, std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t put = ::write(fd, piece.data(), piece.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    piece.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

bool PartFile::create() {
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const auto slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    path_ = fmt::format("{}.{}.{:08x}.part", directory, name, entropy());
    fd_.adopt(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_) {
      if (exists) ::fchmod(fd_.get(), existing.st_mode & 07777);
      return true;
    }
    if (errno != EEXIST) break;
  }
  path_.clear();
  return false;
}

bool PartFile::commit() {
  if (!fd_.reset()) return false;
  if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
  path_.clear();
  return true;
}

void PartFile::discard() {
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace velto_client::file_io
