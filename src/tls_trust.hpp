#pragma once
// What the event stream's TLS client trusts: the certificates of the root-CA
// file, then the platform's roots.

#include <optional>
#include <string>

#include <openssl/types.h>

#include <velto_client/error.hpp>
#include <velto_types/result.hpp>

namespace velto_client::tls_trust {

// Fills `store` with the certificates of the PEM file at `root_ca_path` (when
// one is named) and the platform's roots, every one of them a trust anchor.
// Other PEM sections are logged by kind and dropped. An unreadable file is
// the I/O conversion; a damaged or unterminated section a `Client` error
// "Failed to read root CA file: ...". Platform roots that cannot be set up
// are a fatal error.
velto_types::Result<velto_types::Ok, error::VeltoClientError> load_trust_anchors(
    X509_STORE* store, const std::optional<std::string>& root_ca_path);

}  // namespace velto_client::tls_trust
