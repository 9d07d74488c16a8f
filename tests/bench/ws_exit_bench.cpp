// How long the WebSocket thread takes to end once the exit flag is set, over
// real WSS against the fake device: with the stream silent, with the device
// sending as fast as it can, and with the TLS handshake stuck. The goal is
// well under 50 ms in every case.
//
//   ws_exit_bench [--fake-device=DIR] [benchmark flags]
//
// DIR holds server.py and certs.py (default: tests/fake_device of the source
// tree). Each iteration's time is the time from setting the flag to the end
// of the join; connecting is not counted.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <velto_client/shared/client_data.hpp>
#include <velto_client/websocket.hpp>

#include "support/fake_device.hpp"

namespace {

namespace ws = velto_client::websocket;
namespace sh = velto_client::shared;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path fake_device_dir = VELTO_BENCH_FAKE_DEVICE_DIR;

// One fake device with a fixed scenario and TLS material of its own, for the
// whole run.
class Device {
 public:
  Device(const fs::path& dir, const std::string& scenario) {
    const fs::path certs = dir / "certs";
    fs::create_directories(dir);
    if (!velto_test::make_certs(fake_device_dir, certs).empty()) return;
    ca_ = (certs / "ca.crt").string();
    process_ = std::make_unique<velto_test::FakeDevice>(velto_test::FakeDevice::Options{
        .scripts = fake_device_dir, .certdir = certs, .workdir = dir, .scenario = scenario});
  }

  bool up() const { return process_ && process_->up(); }
  std::string hostname() const { return process_->hostname(); }
  const std::string& ca() const { return ca_; }

 private:
  std::string ca_;
  std::unique_ptr<velto_test::FakeDevice> process_;
};

struct Stream {
  ws::Started started;
  std::optional<velto_client::channel::Receiver<velto_client::websocket_message::Message>> receiver;
  std::shared_ptr<sh::ExitFlag> exit_flag;
};

Stream start(const std::string& hostname, const std::string& ca) {
  auto data = std::make_shared<sh::Mutex<sh::VeltoClientData>>();
  data->lock()->config = sh::Config{hostname, "bench-token", ca};
  auto flag = std::make_shared<sh::ExitFlag>();
  ws::Started started = ws::start("bench-token", data, flag);
  auto receiver = data->lock()->ws_receiver;
  return Stream{std::move(started), std::move(receiver), flag};
}

// Sets the flag and gives the seconds until the thread has ended.
double exit_seconds(Stream& stream) {
  const auto set_at = Clock::now();
  stream.exit_flag->set();
  (void)stream.started.thread.join();
  return std::chrono::duration<double>(Clock::now() - set_at).count();
}

fs::path work_dir() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/velto-ws-bench-XXXXXX";
    return fs::path(mkdtemp(pattern));
  }();
  return dir;
}

// Started on first use, stopped by main before the work directory goes.
std::unique_ptr<Device> silent;
std::unique_ptr<Device> busy;

Device& silent_device() {
  if (!silent) {
    silent =
        std::make_unique<Device>(work_dir() / "silent", R"({"ws": {"actions": [{"text": "hello"}], "hold": 600}})");
  }
  return *silent;
}

Device& busy_device() {
  if (!busy) {
    std::string actions;
    for (int i = 0; i < 100000; ++i) actions += fmt::format("{}{{\"text\": \"event {}\"}}", i ? "," : "", i);
    busy = std::make_unique<Device>(work_dir() / "busy", R"({"ws": {"actions": [)" + actions + R"(], "hold": 600}})");
  }
  return *busy;
}

void report(benchmark::State& state, double worst) { state.counters["worst_ms"] = benchmark::Counter(worst * 1000.0); }

// The stream is up and quiet: the thread waits on its one outstanding read.
void BM_ExitSilentStream(benchmark::State& state) {
  Device& device = silent_device();
  if (!device.up()) return state.SkipWithError("the fake device did not start");
  double worst = 0;
  for (auto _ : state) {
    Stream stream = start(device.hostname(), device.ca());
    if (!stream.receiver || !stream.receiver->recv_timeout(10s)) return state.SkipWithError("no first event");
    std::this_thread::sleep_for(20ms);
    const double took = exit_seconds(stream);
    worst = std::max(worst, took);
    state.SetIterationTime(took);
  }
  report(state, worst);
}

// The device sends without pause: the thread is forwarding when the flag comes.
void BM_ExitBusyStream(benchmark::State& state) {
  Device& device = busy_device();
  if (!device.up()) return state.SkipWithError("the fake device did not start");
  double worst = 0;
  for (auto _ : state) {
    Stream stream = start(device.hostname(), device.ca());
    for (int i = 0; i < 200; ++i) {
      if (!stream.receiver || !stream.receiver->recv_timeout(10s)) return state.SkipWithError("no events");
    }
    const double took = exit_seconds(stream);
    worst = std::max(worst, took);
    state.SetIterationTime(took);
  }
  report(state, worst);
}

// TCP is accepted by the kernel but nobody answers the TLS handshake.
void BM_ExitWhileConnecting(benchmark::State& state) {
  const velto_test::LoopbackListener listener(512);
  if (!listener.up()) return state.SkipWithError("no listener");
  const std::string hostname = listener.hostname();
  double worst = 0;
  for (auto _ : state) {
    Stream stream = start(hostname, silent_device().ca());
    if (stream.started.handshake->wait_for(50ms) != ws::Handshake::State::Pending) {
      return state.SkipWithError("the handshake did not hang");
    }
    const double took = exit_seconds(stream);
    worst = std::max(worst, took);
    state.SetIterationTime(took);
  }
  report(state, worst);
}

BENCHMARK(BM_ExitSilentStream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ExitBusyStream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ExitWhileConnecting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--fake-device=", 0) == 0) {
      fake_device_dir = arg.substr(14);
    } else {
      fmt::print(stderr, "unknown argument {}\nusage: ws_exit_bench [--fake-device=DIR] [benchmark flags]\n", arg);
      return 2;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  silent.reset();
  busy.reset();
  std::error_code ignored;
  fs::remove_all(work_dir(), ignored);
  return 0;
}
