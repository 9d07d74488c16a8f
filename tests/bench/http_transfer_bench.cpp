// One large transfer through the client library, for http_transfer_bench.py,
// which runs it beside curl against the fake device and compares throughput
// and peak memory.
//
//   http_transfer_bench HOST CA_FILE upload FILE
//   http_transfer_bench HOST CA_FILE download PATH OUT_FILE
//
// Prints the wall time of the transfer in seconds; exits 1 when it failed.

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include <velto_client/http_client.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/http_responses.hpp>

#include "shared/downloads.hpp"
#include "shared/http_requests.hpp"

namespace {

namespace http = velto_client::http_client;
namespace shared = velto_client::shared;

int usage() {
  fmt::print(stderr,
             "usage: http_transfer_bench HOST CA_FILE upload FILE\n"
             "       http_transfer_bench HOST CA_FILE download PATH OUT_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string host = argv[1];
  const std::string mode = argv[3];
  std::ifstream ca_file(argv[2]);
  std::ostringstream ca_text;
  ca_text << ca_file.rdbuf();
  auto ca = http::Certificate::from_pem(ca_text.str());
  if (!ca) {
    fmt::print(stderr, "cannot read the CA certificate {}\n", argv[2]);
    return 1;
  }
  auto client = http::HttpClient::build({"bench-token", *ca});
  if (!client) return 1;
  const auto data = std::make_shared<shared::Mutex<shared::VeltoClientData>>(
      shared::VeltoClientData{shared::Config{host, "bench-token", argv[2]}, *client, std::nullopt});

  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (mode == "upload" && argc == 5) {
    const auto result = shared::send_recv_http_request_file<velto_types::http_responses::RequestResponse>(
        data, http::Method::Post, "v1/dut/binary-images", argv[4], "application/octet-stream", {{"label", "bench"}});
    ok = result.has_value() && result->reply.has_value();
    if (!result) fmt::print(stderr, "{}\n", velto_types::to_debug(result.error()));
  } else if (mode == "download" && argc == 6) {
    const auto result = shared::download_file(data, argv[4], argv[5]);
    ok = result.has_value() && !result->has_value();
    if (!result) fmt::print(stderr, "{}\n", velto_types::to_debug(result.error()));
  } else {
    return usage();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  fmt::print("{:.3f}\n", elapsed.count());
  return ok ? 0 : 1;
}
