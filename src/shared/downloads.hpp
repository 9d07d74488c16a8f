#pragma once
// The downloads: a text resource (a run's output) read whole, and a resource
// streamed into a file that takes the target's place once complete.

#include <optional>
#include <string>

#include <velto_client/error.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

#include "shared/http_requests.hpp"

namespace velto_client::shared {

// A text resource (a run's output): GET without Content-Type, query or body.
// 200 gives the text; 401 and 404 the device's error record; anything else
// is the client failure "Other HTTP (...) failure".
HttpResult<std::string> download_string(const ClientData& client_data, std::string path);

// A resource streamed into the file `file_path`: GET as for download_string.
// A target that cannot be written (no such directory, a directory, a link
// loop, no permission) is refused with the I/O error before the request. On
// 200 the body goes to a new temporary file beside the target (resolved
// through its links), which replaces it only once the whole body has been
// written, with the replaced file's mode; on any failure the temporary file
// is removed and the target keeps what it held. A target that is no regular
// file (a FIFO, a device) is written directly. 400, 401, 403, 404 and 409
// give the device's error record and touch no file.
velto_types::Result<std::optional<velto_types::http_responses::ErrorResponse>, error::VeltoClientError> download_file(
    const ClientData& client_data, std::string path, std::string file_path);

}  // namespace velto_client::shared
