#pragma once
// The extra root certificate the user names, read for the HTTPS client.

#include <string>

#include <velto_client/error.hpp>
#include <velto_client/http_client.hpp>
#include <velto_types/result.hpp>

namespace velto_client::root_ca {

// The extra root certificate of `path`: BadArgument "Root CA file was not
// found" when nothing exists there, the I/O conversion when it cannot be
// read, the HTTP conversion when it holds no PEM certificate.
velto_types::Result<http_client::Certificate, error::VeltoClientError> load_root_certificate(const std::string& path);

}  // namespace velto_client::root_ca
