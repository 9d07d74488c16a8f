#include "tls_trust.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <velto_client/log.hpp>
#include <velto_client/worker.hpp>
#include <velto_types/text.hpp>

#include "openssl_error.hpp"

namespace velto_client::tls_trust {

namespace {

constexpr std::string_view trust_log_target = "velto_client";

using velto_types::text::debug_quoted;

// Adds the certificates of a PEM file to the store; other sections are logged
// by kind and dropped (never with a key's bytes).
velto_types::Result<velto_types::Ok, error::VeltoClientError> add_root_ca_file(X509_STORE* store,
                                                                               const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return velto_types::Unexpected{error::VeltoClientError::from(error::IoError::last_os_error())};
  std::ostringstream whole;
  whole << file.rdbuf();
  if (file.bad()) return velto_types::Unexpected{error::VeltoClientError::from(error::IoError::last_os_error())};
  const std::string text = whole.str();

  std::istringstream lines(text);
  std::string line;
  std::optional<std::string> label;  // the open section's label
  std::string body;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!label) {
      constexpr std::string_view begin = "-----BEGIN ";
      if (line.rfind(begin, 0) == 0 && line.size() >= begin.size() + 5 && line.substr(line.size() - 5) == "-----") {
        label = line.substr(begin.size(), line.size() - begin.size() - 5);
        body.clear();
      }
      continue;  // text outside sections is skipped
    }
    if (line != "-----END " + *label + "-----") {
      body += line;
      continue;
    }
    auto der = velto_types::text::decode_base64(body);
    if (!der) {
      return velto_types::Unexpected{
          error::client_error(fmt::format("Failed to read root CA file: section {}: {}", *label, der.error()),
                              error::sites::root_ca_section_unreadable)};
    }
    const std::string& bytes = *der;
    if (*label == "CERTIFICATE") {
      VELTO_LOG_DEBUG(trust_log_target, "Provided pem");
      const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
      X509* cert = d2i_X509(nullptr, &data, static_cast<long>(bytes.size()));
      if (cert == nullptr || X509_STORE_add_cert(store, cert) != 1) {
        VELTO_LOG_ERROR(trust_log_target, "Failed to add user provided PEM: {}",
                        debug_quoted(openssl_error::openssl_error_text()));
      }
      X509_free(cert);
    } else if (*label == "X509 CRL") {
      VELTO_LOG_DEBUG(trust_log_target, "certificate revocation list: CertificateRevocationListDer({} bytes)",
                      bytes.size());
    } else if (*label == "CERTIFICATE REQUEST") {
      VELTO_LOG_DEBUG(trust_log_target, "certificate signing request: CertificateSigningRequestDer({} bytes)",
                      bytes.size());
    } else if (*label == "RSA PRIVATE KEY") {
      VELTO_LOG_DEBUG(trust_log_target, "rsa pkcs1 key PrivatePkcs1KeyDer(..)");
    } else if (*label == "PRIVATE KEY") {
      VELTO_LOG_DEBUG(trust_log_target, "pkcs8 key PrivatePkcs8KeyDer(..)");
    } else if (*label == "EC PRIVATE KEY") {
      VELTO_LOG_DEBUG(trust_log_target, "sec1 ec key PrivateSec1KeyDer(..)");
    }
    label.reset();
  }
  if (label) {
    return velto_types::Unexpected{
        error::client_error(fmt::format("Failed to read root CA file: section {} has no end line", *label),
                            error::sites::root_ca_section_unterminated)};
  }
  return velto_types::Ok{};
}

bool same_file(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The platform's roots. The hashed certificate directory is searched per
// issuer while a chain is verified, whereas reading the whole bundle file
// costs about 100 ms at every start, during which the thread cannot notice
// an exit. The platform's bundle holds the same roots as that directory, so
// only another bundle named by SSL_CERT_FILE is read.
bool add_system_roots(X509_STORE* store) {
  X509_LOOKUP* directory = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
  if (directory == nullptr || X509_LOOKUP_add_dir(directory, nullptr, X509_FILETYPE_DEFAULT) != 1) return false;
  const char* named = std::getenv(X509_get_default_cert_file_env());
  if (named != nullptr && !same_file(named, X509_get_default_cert_file())) {
    X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (file == nullptr) return false;
    // Like OpenSSL's defaults: a bundle that cannot be read adds nothing.
    X509_LOOKUP_load_file(file, named, X509_FILETYPE_PEM);
  }
  ERR_clear_error();
  return true;
}

}  // namespace

velto_types::Result<velto_types::Ok, error::VeltoClientError> load_trust_anchors(
    X509_STORE* store, const std::optional<std::string>& root_ca_path) {
  if (!root_ca_path) {
    VELTO_LOG_INFO(trust_log_target, "Root CA path not set, ignoring and relying on system certs");
  } else if (auto added = add_root_ca_file(store, *root_ca_path); !added) {
    return velto_types::Unexpected{std::move(added).error()};
  }
  if (!add_system_roots(store)) {
    throw worker::FatalError(
        fmt::format("could not load platform certs: {}", debug_quoted(openssl_error::openssl_error_text())));
  }
  // Every certificate of the root-CA file is a trust anchor, an
  // intermediate one too, as on the HTTPS channel.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  return velto_types::Ok{};
}

}  // namespace velto_client::tls_trust
