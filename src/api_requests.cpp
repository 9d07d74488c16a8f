#include <velto_client/api_requests.hpp>

namespace velto_client::api_requests {

VELTO_UNION_MEMBERS(ApiRequest)

namespace {

// The request's variant as the generic codec of externally tagged unions
// sees it, so the one instance of that codec here writes and prints it.
struct RequestView {
  using Variant = ApiRequest::Variant;
  static constexpr velto_types::json::UnionStyle union_style = ApiRequest::union_style;
  static constexpr const auto& variant_names = ApiRequest::variant_names;
  const Variant& value;
};

}  // namespace

}  // namespace velto_client::api_requests

namespace velto_types::json {

using velto_client::api_requests::ApiRequest;
using velto_client::api_requests::RequestView;

void Codec<ApiRequest>::write(Writer& w, const ApiRequest& v) { Codec<RequestView>::write(w, RequestView{v.value}); }

void Codec<ApiRequest>::debug(debug::Writer& d, const ApiRequest& v) {
  Codec<RequestView>::debug(d, RequestView{v.value});
}

}  // namespace velto_types::json
