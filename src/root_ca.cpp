/*
 * Loads a root certificate authority from a PEM file at the given path. Any failure to stat the
 * path is reported as a bad argument saying the file was not found. The file is then opened
 * read-only and close-on-exec, read whole and parsed as PEM, and an open, read or parse failure
 * becomes the returned VeltoClientError.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <velto_client/file_io.hpp>
#include <velto_client/root_ca.hpp>
#include <velto_types/error.hpp>

namespace velto_client::root_ca {

namespace {

using error::VeltoClientError;
using file_io::Fd;
using file_io::read_whole;
using velto_types::Unexpected;

}  // namespace

velto_types::Result<http_client::Certificate, VeltoClientError> load_root_certificate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Unexpected{VeltoClientError(velto_types::error::BadArgument::with_message("Root CA file was not found"))};
  }
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  auto pem = read_whole(fd.get());
  if (!pem) return Unexpected{std::move(pem).error()};
  auto certificate = http_client::Certificate::from_pem(*pem);
  if (!certificate) return Unexpected{VeltoClientError::from(std::move(certificate).error())};
  return std::move(certificate).value();
}

}  // namespace velto_client::root_ca
