#pragma once
// The notifications the client thread sends the command line besides its
// replies. Not the device's events: those are `velto_types::events::Event`.

#include <cstddef>
#include <string>
#include <utility>

#include <velto_types/json/codec.hpp>

namespace velto_client::events {

#define VELTO_CLIENT_EVENT_VARIANTS(X)   \
  X(Startup, ::velto_types::json::Unit)  \
  X(Shutdown, ::velto_types::json::Unit) \
  X(WebsocketText, std::string)

// `Startup`: the client thread is ready (sent once, right after the startup
// reply). `Shutdown`: the event stream has closed. `WebsocketText`: one text
// message of the device's event stream, unchanged.
struct Event {
  VELTO_UNION(Event, External, VELTO_CLIENT_EVENT_VARIANTS)

  // Builds the variant `K`, for instance `make<Kind::Startup>()`.
  template <Kind K, class... A>
  static Event make(A&&... args) {
    return Event(std::in_place_index<static_cast<std::size_t>(K)>, std::forward<A>(args)...);
  }
};

}  // namespace velto_client::events
