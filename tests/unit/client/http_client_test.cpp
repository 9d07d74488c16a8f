// The HTTP client itself: TLS trust, bearer tokens, a proxy on the way and
// failures inside its callbacks.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <velto_client/deadline.hpp>

#include "support/client_http.hpp"

namespace http_client_test {

namespace {

using namespace velto_test::client_http;

class ConnectProxy {
 public:
  ConnectProxy() : thread_([this] { serve(); }) {}
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  ~ConnectProxy() {
    stop_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  int tunnels() const { return tunnels_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      tunnel(client);
      ::close(client);
    }
  }
  void tunnel(int client) {
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1) head.push_back(c);
    const auto colon = head.find(':');
    const auto space = head.find(' ', colon);
    if (!head.starts_with("CONNECT ") || colon == std::string::npos || space == std::string::npos) return;
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<std::uint16_t>(std::stoi(head.substr(colon + 1, space - colon - 1))));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
      const std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
      if (::write(client, established.data(), established.size()) == static_cast<ssize_t>(established.size())) {
        ++tunnels_;
        pump(client, upstream);
      }
    }
    ::close(upstream);
  }
  void pump(int a, int b) {
    std::array<char, 16384> buffer{};
    while (!stop_) {
      std::array<pollfd, 2> ends{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
      if (::poll(ends.data(), ends.size(), 100) <= 0) continue;
      for (std::size_t i = 0; i < 2; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t got = ::read(ends[i].fd, buffer.data(), buffer.size());
        if (got <= 0) return;
        if (::write(ends[1 - i].fd, buffer.data(), static_cast<std::size_t>(got)) != got) return;
      }
    }
  }

  const velto_test::LoopbackListener listener_{4};
  std::atomic<bool> stop_{false};
  std::atomic<int> tunnels_{0};
  std::thread thread_;  // last: it runs on the members above
};

// Sets a client's exit flag unless let go within `bound`: a transfer that
// would otherwise wait out the device's hold is abandoned, and the test
// sees that it had to be.
class Abandon {
 public:
  Abandon(std::shared_ptr<shared::ExitFlag> flag, std::chrono::seconds bound)
      : thread_([this, flag = std::move(flag), bound] {
          if (released_.wait_for(bound)) return;
          fired_ = true;
          flag->set();
        }) {}
  Abandon(const Abandon&) = delete;
  Abandon& operator=(const Abandon&) = delete;
  ~Abandon() {
    released_.set();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  shared::ExitFlag released_;
  std::atomic<bool> fired_{false};
  std::thread thread_;  // last: it runs on the members above
};

// Sets the environment for one scope, then puts it back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST_F(ClientHttp, BehindAProxyTheDevicesOwnReplyCounts) {
  // The proxy's "200 Connection established" must not pass for the device's
  // answer: the device's 404 is what the caller sees.
  device().load(scenario({route("POST", "/v1/system/pause", 404, error_body(404, "Not Found", "gone"))}));
  ConnectProxy proxy;
  ASSERT_NE(proxy.port(), 0);
  const std::string address = fmt::format("http://127.0.0.1:{}", proxy.port());
  const ScopedEnv https_proxy("https_proxy", address.c_str());
  const ScopedEnv upper_https_proxy("HTTPS_PROXY", address.c_str());
  const ScopedEnv no_proxy("no_proxy", nullptr);
  const ScopedEnv upper_no_proxy("NO_PROXY", nullptr);
  const auto result = pause(client_data());
  ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
  EXPECT_FALSE(result->reply.has_value());
  ASSERT_TRUE(result->error.has_value());
  EXPECT_EQ(error_kind(*result->error), "NotFound");
  EXPECT_EQ(proxy.tunnels(), 1);
}

TEST_F(ClientHttp, ExceptionInACallbackSurfacesAfterTheTransfer) {
  // Thrown while libcurl is in the middle of a transfer, it must not unwind
  // through libcurl; it comes out of `send`, and the client stays usable.
  device().load(scenario({route("GET", "/v1/system/state", 200, R"("body": "x")")}));
  auto client = http::HttpClient::build({"t", test_ca()});
  ASSERT_TRUE(client.has_value());
  http::Request request;
  request.url = fmt::format("https://{}/v1/system/state", device().hostname());
  const auto throwing_plan = [](const http::ResponseHead&) -> http::BodyPlan { throw std::runtime_error("boom"); };
  const auto throwing_sink = [](const http::ResponseHead&) {
    return http::BodyPlan::stream([](std::string_view) -> http::Piece { throw std::length_error("sink"); });
  };
  EXPECT_THROW((void)(*client)->send(request, throwing_plan), std::runtime_error);
  EXPECT_THROW((void)(*client)->send(request, throwing_sink), std::length_error);
  const auto after = (*client)->send(request);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->head.status, 200);
  EXPECT_EQ(after->body, "x");
}

TEST_F(ClientHttp, TlsTrust) {
  device().load(scenario(
      {route("POST", "/v1/system/pause", 200, fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid))}));
  const auto with_client = [&](http::ClientOptions options, const std::string& hostname) {
    auto data = client_data("t", false);
    auto client = http::HttpClient::build(std::move(options));
    EXPECT_TRUE(client.has_value());
    data->lock()->http_client = *client;
    data->lock()->config.hostname = hostname;
    return pause(data);
  };
  const auto other_ca = http::Certificate::from_pem(read_file(device().cert("other-ca.crt")));
  ASSERT_TRUE(other_ca.has_value());
  // The system's roots alone, and an unrelated extra root, do not vouch for the device.
  for (const auto& options : {http::ClientOptions{"t", std::nullopt}, http::ClientOptions{"t", *other_ca}}) {
    const auto refused = with_client(options, device().hostname());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().variant_name(), "Http");
    EXPECT_NE(message_of(refused.error()).find("certificate"), std::string::npos) << message_of(refused.error());
  }
  EXPECT_TRUE(device().record().empty());
  EXPECT_TRUE(with_client({"t", test_ca()}, device().hostname()).has_value());
  // The first certificate of a file with several is the one trusted.
  const auto bundle =
      http::Certificate::from_pem(read_file(device().cert("ca.crt")) + read_file(device().cert("other-ca.crt")));
  ASSERT_TRUE(bundle.has_value());
  EXPECT_TRUE(with_client({"t", *bundle}, device().hostname()).has_value());
  const auto reversed =
      http::Certificate::from_pem(read_file(device().cert("other-ca.crt")) + read_file(device().cert("ca.crt")));
  ASSERT_TRUE(reversed.has_value());
  EXPECT_FALSE(with_client({"t", *reversed}, device().hostname()).has_value());

  // A certificate for another host name fails, even from the trusted CA.
  std::uint16_t port = 0;
  const auto guard = device().start_other("wronghost", port);
  ASSERT_NE(port, 0) << device().failure();
  const auto wrong_host = with_client({"t", test_ca()}, fmt::format("localhost:{}", port));
  ASSERT_FALSE(wrong_host.has_value());
  EXPECT_EQ(wrong_host.error().variant_name(), "Http");

  // A device whose certificate comes from an intermediate CA: the root, or
  // the intermediate itself, as the extra root.
  const auto chained_guard = device().start_other("chained", port);
  ASSERT_NE(port, 0) << device().failure();
  const auto intermediate = http::Certificate::from_pem(read_file(device().cert("intermediate.crt")));
  ASSERT_TRUE(intermediate.has_value());
  for (const http::Certificate& root : {test_ca(), *intermediate}) {
    const auto chained = with_client({"t", root}, fmt::format("localhost:{}", port));
    EXPECT_TRUE(chained.has_value()) << message_of(chained.error());
  }
}

TEST(ClientHttpUnits, BearerTokens) {
  for (const std::string& token : std::vector<std::string>{"abc", "with space", "tab\there", "é-ok"}) {
    EXPECT_TRUE(http::valid_bearer_token(token)) << token;
    EXPECT_TRUE(http::HttpClient::build({token, std::nullopt}).has_value()) << token;
  }
  for (const std::string& token :
       std::vector<std::string>{"line\nfeed", "carriage\rreturn", std::string("nul\0x", 5), "del\x7F"}) {
    EXPECT_FALSE(http::valid_bearer_token(token));
    const auto refused = http::HttpClient::build({token, std::nullopt});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().causes, std::vector<std::string>{"Invalid bearer header value"});
  }
  EXPECT_FALSE(
      http::Certificate::from_pem("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n").has_value());
}

// A Content-Length that is no length, or two that disagree, fails the
// exchange once the head is in, whatever the body turns out to be.
TEST_F(ClientHttp, AContentLengthThatCannotBeReadFailsTheBody) {
  auto client = http::HttpClient::build({"t", test_ca()});
  ASSERT_TRUE(client.has_value());
  http::Request request;
  request.url = fmt::format("https://{}/v1/system/state", device().hostname());
  for (const std::string& length : std::vector<std::string>{"99999999999999999999999", "abc", "-1", "5, 6", "1e3"}) {
    device().load(scenario(
        {route("GET", "/v1/system/state", 200, fmt::format(R"("body": "hello", "content_length": "{}")", length))}));
    const auto result = (*client)->send(request);
    ASSERT_FALSE(result.has_value()) << length;
  }
  // One that overflows is no length at all: not a body up to the connection's end.
  device().load(scenario(
      {route("GET", "/v1/system/state", 200, R"("body": "hello", "content_length": "99999999999999999999999")")}));
  const auto overflow = (*client)->send(request);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().kind, velto_client::http_error::ErrorKind::Body);
  EXPECT_EQ(overflow.error().causes, std::vector<std::string>{R"(invalid Content-Length: "99999999999999999999999")"});
  // A true one, and a reply whose body is skipped, are fine.
  device().load(scenario({route("GET", "/v1/system/state", 200, R"("body": "hello", "content_length": "5")")}));
  const auto good = (*client)->send(request);
  ASSERT_TRUE(good.has_value()) << velto_types::to_debug(good.error());
  EXPECT_EQ(good->body, "hello");
  device().load(scenario(
      {route("GET", "/v1/system/state", 200, R"("body": "hello", "content_length": "99999999999999999999999")")}));
  const auto skipped = (*client)->send(request, [](const http::ResponseHead&) { return http::BodyPlan::skip(); });
  EXPECT_TRUE(skipped.has_value());
}

// A Content-Length is read into a signed 64-bit length with room to spare:
// up to 18 digits. Longer ones, at the limit of that type and around its
// unsigned counterpart's, are refused before anything could overflow; a
// length that is read but not met is a body cut short instead.
TEST_F(ClientHttp, AContentLengthIsReadUpToEighteenDigits) {
  auto client = http::HttpClient::build({"t", test_ca()});
  ASSERT_TRUE(client.has_value());
  http::Request request;
  request.url = fmt::format("https://{}/v1/system/state", device().hostname());
  const auto refused = [](const std::string& length) {
    return std::vector<std::string>{fmt::format(R"(invalid Content-Length: "{}")", length)};
  };
  const auto cut_short = [](const std::string& missing) {
    return std::vector<std::string>{"Transferred a partial file",
                                    fmt::format("transfer closed with {} bytes remaining to read", missing)};
  };
  struct Case {
    std::string length;
    std::vector<std::string> causes;
  };
  const std::vector<Case> cases = {
      {"999999999999999999", cut_short("999999999999999994")},
      {"1000000000000000000", refused("1000000000000000000")},
      {"9223372036854775807", refused("9223372036854775807")},
      {"9223372036854775808", refused("9223372036854775808")},
      {"18446744073709551615", refused("18446744073709551615")},
      {"18446744073709551616", refused("18446744073709551616")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    device().load(scenario(
        {route("GET", "/v1/system/state", 200, fmt::format(R"("body": "hello", "content_length": "{}")", c.length))}));
    const auto result = (*client)->send(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, velto_client::http_error::ErrorKind::Body);
    EXPECT_EQ(result.error().causes, c.causes);
  }
}

// A piped body reaches its reader as it arrives and is never kept; the
// transfer finishes whatever the reader takes of it, and a body that breaks
// off is the transfer's failure while the reader sees what came. A reader
// that refuses the body ends the transfer there, even one the device holds
// back; a refusal once the body has ended is no refusal of the transfer's.
// A transfer still going after 20 s (the device holds its rest back for
// 600 s) is abandoned, and fails its case rather than waiting.
TEST_F(ClientHttp, APipedBodyIsReadAsItArrivesAndNeverKept) {
  // Several times the pipe's capacity, so the transfer waits on the reader.
  const std::string bytes = random_bytes(5 * 1024 * 1024 + 7, 11);
  const fs::path file = temp("listing.bin");
  write_file(file, bytes);
  http::Request request;
  request.url = fmt::format("https://{}/v1/test-script-runs", device().hostname());
  enum class Reader : std::uint8_t { Whole, StopsEarly, RefusesAtOnce, RefusesAtTheEnd, Throws };
  struct Case {
    std::string name;
    std::string rest;
    Reader reader;
    std::size_t arrives;  // bytes the reader can get
    bool transfer_ok;
    bool refused;
  };
  const std::string body_file = fmt::format(R"("body_file": {})", json_string(file.string()));
  // Held back for longer than any test may run.
  const std::string stalls = body_file + R"(, "stall_after": 100000, "hold": 600)";
  const std::vector<Case> cases = {
      {"whole", body_file, Reader::Whole, bytes.size(), true, false},
      {"empty", R"("body": "")", Reader::Whole, 0, true, false},
      {"reader stops early", body_file, Reader::StopsEarly, bytes.size(), true, false},
      {"reader throws", body_file, Reader::Throws, bytes.size(), true, false},
      {"broken off", body_file + R"(, "cut_after": 3000000)", Reader::Whole, 3000000, false, false},
      {"reader refuses at once", body_file, Reader::RefusesAtOnce, bytes.size(), false, true},
      {"reader refuses what came before a stall", stalls, Reader::RefusesAtOnce, 100000, false, true},
      {"reader refuses the whole body", body_file, Reader::RefusesAtTheEnd, bytes.size(), true, false},
      {"reader refuses a body broken off", body_file + R"(, "cut_after": 3000000)", Reader::RefusesAtTheEnd, 3000000,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device().load(scenario({route("GET", "/v1/test-script-runs", 200, c.rest)}));
    const auto exit_flag = std::make_shared<shared::ExitFlag>();
    auto client = http::HttpClient::build({"t", test_ca(), exit_flag});
    ASSERT_TRUE(client.has_value());
    std::string read;
    http::PipedBody piped([&](int body) {
      if (c.reader == Reader::Throws) throw std::length_error("reader");
      std::array<char, 4096> buffer{};
      ssize_t got = 0;
      while ((got = ::read(body, buffer.data(), buffer.size())) > 0) {
        read.append(buffer.data(), static_cast<std::size_t>(got));
        if (c.reader == Reader::StopsEarly) return true;
        if (c.reader == Reader::RefusesAtOnce) return false;
      }
      return c.reader != Reader::RefusesAtTheEnd;
    });
    const Abandon bound(exit_flag, 20s);
    const auto result = (*client)->send(request, [&](const http::ResponseHead&) { return piped.start(); });
    EXPECT_FALSE(bound.fired()) << "the transfer had to be abandoned";
    EXPECT_TRUE(piped.started());
    if (c.reader == Reader::Throws) {
      EXPECT_THROW(piped.finish(), std::length_error);
    } else {
      piped.finish();
    }
    EXPECT_EQ(piped.refused(), c.refused);
    ASSERT_EQ(result.has_value(), c.transfer_ok);
    if (result) {
      EXPECT_EQ(result->head.status, 200);
      EXPECT_TRUE(result->body.empty());
    } else {
      EXPECT_EQ(result.error().kind, velto_client::http_error::ErrorKind::Body);
    }
    if (c.reader == Reader::Whole || c.reader == Reader::RefusesAtTheEnd) {
      ASSERT_EQ(read.size(), c.arrives);
      EXPECT_TRUE(read == std::string_view(bytes).substr(0, c.arrives));
    } else if (c.reader != Reader::Throws) {
      EXPECT_FALSE(read.empty());
      EXPECT_LT(read.size(), c.arrives);
    }
  }
}

// A piped body holds small pieces back and passes a whole batch (a quarter
// MiB) on at once, and says which it did: the transfer counts the time of
// held bytes from what it is told. Whatever it held reaches the reader.
TEST(ClientHttpUnits, APipedBodySaysWhetherItHoldsPiecesBack) {
  std::string read;
  http::PipedBody piped([&](int body) {
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = ::read(body, buffer.data(), buffer.size())) > 0) read.append(buffer.data(), static_cast<size_t>(got));
    return true;
  });
  const http::BodyPlan plan = piped.start();
  ASSERT_TRUE(piped.started());
  ASSERT_TRUE(plan.flush);
  const std::size_t batch = 256 * 1024;
  struct Step {
    std::string piece;
    http::Piece answer;
  };
  const std::vector<Step> steps = {
      {"", http::Piece::Passed}, {std::string(100, 'a'), http::Piece::Held},
      {"", http::Piece::Held},   {std::string(batch - 100, 'b'), http::Piece::Passed},
      {"c", http::Piece::Held},  {std::string(batch + 5, 'd'), http::Piece::Passed},
      {"e", http::Piece::Held},
  };
  std::string sent;
  for (const Step& step : steps) {
    EXPECT_EQ(plan.sink(step.piece), step.answer) << sent.size() << " bytes in, then " << step.piece.size();
    sent += step.piece;
  }
  plan.flush();
  piped.finish();
  EXPECT_FALSE(piped.refused());
  EXPECT_TRUE(read == sent) << read.size() << " of " << sent.size() << " bytes read";
}

// An upload announces its file's size: a file that then yields fewer or more
// bytes fails the request before its body is complete.
TEST_F(ClientHttp, AnUploadOfAFileThatChangedSizeFails) {
  device().load(scenario({route("POST", "/v1/dut/binary-images", 200, R"("json": {})")}));
  auto client = http::HttpClient::build({"t", test_ca()});
  ASSERT_TRUE(client.has_value());
  const fs::path image = temp("image.bin");
  const std::string bytes = random_bytes(1024 * 1024 + 3, 7);
  write_file(image, bytes);
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    std::string name;
    std::uint64_t announced;
    bool fails;
  };
  for (const Case& c : std::vector<Case>{{"as announced", bytes.size(), false},
                                         {"grew", bytes.size() - 10, true},
                                         {"shrank", bytes.size() + 10, true},
                                         {"grew from nothing", 0, true}}) {
    bool changed = false;
    http::Request request;
    request.method = http::Method::Post;
    request.url = fmt::format("https://{}/v1/dut/binary-images", device().hostname());
    request.form = std::vector<http::FormPart>{
        {"file", "image.bin", "application/octet-stream", http::FileSource{fd, c.announced, &changed}}};
    const auto result = (*client)->send(request);
    EXPECT_EQ(result.has_value(), !c.fails) << c.name;
    EXPECT_EQ(changed, c.fails) << c.name;
  }
  ::close(fd);
}

// Transfers that track their progress move the instant the reply wait counts
// from; others leave it alone.
TEST_F(ClientHttp, TrackedTransfersReportTheirProgress) {
  device().load(scenario({route("GET", "/v1/system/state", 200, R"("body": "x")")}));
  auto client = http::HttpClient::build({"t", test_ca()});
  ASSERT_TRUE(client.has_value());
  http::Request request;
  request.url = fmt::format("https://{}/v1/system/state", device().hostname());
  const auto before = http::last_transfer_progress();
  ASSERT_TRUE((*client)->send(request).has_value());
  EXPECT_EQ(http::last_transfer_progress(), before);
  const auto started = std::chrono::steady_clock::now();
  request.tracks_progress = true;
  ASSERT_TRUE((*client)->send(request).has_value());
  const auto after = http::last_transfer_progress();
  ASSERT_TRUE(after.has_value());
  EXPECT_GE(*after, started);
}

TEST(ClientHttpUnits, TheReplyWaitCountsFromTheLaterOfItsStartAndTheLastProgress) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start{std::chrono::seconds(100)};
  const auto wait = std::chrono::seconds(60);
  struct Case {
    std::string name;
    std::optional<Clock::time_point> progress;
    Clock::time_point deadline;
  };
  for (const Case& c : std::vector<Case>{
           {"no transfer yet", std::nullopt, start + wait},
           {"progress before the wait", start - std::chrono::seconds(30), start + wait},
           {"progress during the wait", start + std::chrono::seconds(45), start + std::chrono::seconds(105)}}) {
    EXPECT_EQ(velto_client::deadline::deadline_after_progress(wait, start, c.progress), c.deadline) << c.name;
  }
  EXPECT_EQ(velto_client::deadline::deadline_after_progress(std::chrono::hours::max(), start, std::nullopt),
            std::nullopt);
}

}  // namespace

}  // namespace http_client_test
