#include "handlers/system_handlers.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/json/number.hpp>
#include <velto_types/json/value.hpp>
#include <velto_types/json/writer.hpp>

namespace velto::system_handlers {

namespace {

constexpr std::string_view log_target = "velto::system_handlers";

using velto_client::api_requests::ApiRequest;
using Kind = ApiRequest::Kind;
using Reply = shared::HTTPResponse::Kind;

HandlerResult simple(const HandlerChannels& channels, std::string_view debug_text, ApiRequest request, Reply expected) {
  return shared::request_and_print(channels, log_target, debug_text, std::move(request), std::nullopt, expected);
}

namespace json = velto_types::json;

void newline(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void write_string(std::string& out, std::string_view text) {
  out += '"';
  json::append_escaped(out, text);
  out += '"';
}

// Pretty JSON of a parsed value; the event records' writers mask a
// passphrase wherever it occurs, and so does this.
void write_value(std::string& out, const json::Value& value, std::size_t depth) {
  switch (value.kind()) {
    case json::Value::Kind::Null: out += "null"; return;
    case json::Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case json::Value::Kind::Number: {
      const json::Number& n = value.as_number();
      if (n.kind == json::Number::Kind::U64) {
        out += std::to_string(n.u);
      } else if (n.kind == json::Number::Kind::I64) {
        out += std::to_string(n.i);
      } else {
        out += json::format_float(n.f);
      }
      return;
    }
    case json::Value::Kind::String: write_string(out, value.as_string()); return;
    case json::Value::Kind::Array: {
      const auto& items = value.as_array();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        newline(out, depth + 1);
        write_value(out, items[i], depth + 1);
      }
      newline(out, depth);
      out += ']';
      return;
    }
    case json::Value::Kind::Object: {
      const auto& members = value.as_object();
      if (members.empty()) {
        out += "{}";
        return;
      }
      std::vector<const std::pair<std::string, json::Value>*> sorted;
      sorted.reserve(members.size());
      for (const auto& member : members) sorted.push_back(&member);
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      out += '{';
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out += ',';
        newline(out, depth + 1);
        write_string(out, sorted[i]->first);
        out += ": ";
        const json::Value& member = sorted[i]->second;
        if (sorted[i]->first == "passphrase" && member.kind() != json::Value::Kind::Null) {
          write_string(out, json::mask_text);
        } else {
          write_value(out, member, depth + 1);
        }
      }
      newline(out, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

velto_types::Result<std::string, velto_types::json::Error> pretty_event(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) return velto_types::Unexpected{std::move(parsed).error()};
  std::string out;
  write_value(out, *parsed, 0);
  return out;
}

HandlerResult info(const HandlerChannels& channels) {
  return simple(channels, "Getting status...", ApiRequest::make<Kind::SystemGetInfo>(), Reply::SystemInfoResponse);
}

HandlerResult requests(const HandlerChannels& channels) {
  return simple(channels, "Getting Requests...", ApiRequest::make<Kind::SystemGetRequests>(),
                Reply::GetRequestsResponse);
}

HandlerResult request_status(const velto_types::Uuid& uuid, const HandlerChannels& channels) {
  velto_client::api_requests::SystemGetRequestStatus payload;
  payload.uuid = uuid;
  return simple(channels, "Getting request status...",
                ApiRequest::make<Kind::SystemGetRequestStatus>(std::move(payload)), Reply::GetRequestStatusResponse);
}

HandlerResult state(const HandlerChannels& channels) {
  return simple(channels, "Getting system state...", ApiRequest::make<Kind::SystemGetState>(),
                Reply::SystemStateResponse);
}

HandlerResult pause(const HandlerChannels& channels) {
  return simple(channels, "Pausing system...", ApiRequest::make<Kind::SystemPause>(), Reply::EmptyResponse);
}

HandlerResult resume(const HandlerChannels& channels) {
  return simple(channels, "Resuming system...", ApiRequest::make<Kind::SystemResume>(), Reply::EmptyResponse);
}

HandlerResult stop(const HandlerChannels& channels) {
  return simple(channels, "Stopping system...", ApiRequest::make<Kind::SystemStop>(), Reply::EmptyResponse);
}

HandlerResult abort(const HandlerChannels& channels) {
  return simple(channels, "Aborting system...", ApiRequest::make<Kind::SystemAbort>(), Reply::EmptyResponse);
}

HandlerResult send_logs(const HandlerChannels& channels) {
  return simple(channels, "Sending logs...", ApiRequest::make<Kind::SystemSendLogs>(), Reply::EmptyResponse);
}

HandlerResult watch(const HandlerChannels& channels) {
  using velto_client::events::Event;
  VELTO_LOG_DEBUG(log_target, "Watching system events...");
  ApiRequest request = ApiRequest::make<Kind::SystemWatch>();
  if (channels.before_send) {
    if (auto refused = channels.before_send(request)) return velto_types::Unexpected{std::move(*refused)};
  }
  if (auto sent = channels.requests.send(std::move(request)); !sent) {
    return velto_types::Unexpected{velto_client::error::VeltoClientError::from(std::move(sent).error())};
  }
  for (;;) {
    auto received = channels.events.recv_timeout(std::chrono::seconds(1));
    if (!received) {
      if (received.error() == velto_client::channel::RecvTimeoutError::Timeout) continue;
      VELTO_LOG_WARN(log_target, "Channel disconnected, quitting");
      return 0u;
    }
    Event& event = *received;
    switch (event.kind()) {
      case Event::Kind::Startup: continue;
      case Event::Kind::Shutdown: VELTO_LOG_WARN(log_target, "Channel shutting down, quitting"); return 0u;
      case Event::Kind::WebsocketText: {
        auto printed = pretty_event(std::get<std::string>(event.value));
        if (!printed) {
          return velto_types::Unexpected{velto_client::error::VeltoClientError::from(std::move(printed).error())};
        }
        shared::velto_print(std::move(*printed) + "\n", shared::TextStyle::Bold);
        continue;
      }
    }
  }
}

}  // namespace velto::system_handlers
