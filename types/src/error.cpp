/*
 * Converts between JSON and `VeltoError`. A value tree is tried first as a general error, then as
 * a short bad-argument record whose status code may pick a more specific kind. HTTP error bodies
 * are different: the response status picks the kind, and the "error" member is read as that
 * record. The writer emits only the held record, with no tag.
 */
#include "velto_types/error.hpp"

namespace velto_types::json {

namespace {

template <class T>
bool try_read(const Value& tree, T& out) {
  ValueReader reader(tree);
  // A read failure becomes false, so one shape can be tried after another; other exceptions
  // propagate.
  try {
    Codec<T>::read(reader, out);
    return true;
  } catch (ReadFailure&) {
    return false;
  }
}

template <class T>
T as_kind(error::BadArgument&& shape) {
  // Each kind below is built from the same three fields, moved out of `shape`.
  return T{shape.status_code, std::move(shape.reason), std::move(shape.message)};
}

}  // namespace

bool Codec<error::VeltoError>::read_tree(const Value& tree, error::VeltoError& out) {
  using namespace error;
  General general;
  if (try_read(tree, general)) {
    out = std::move(general);
    return true;
  }
  // A short record carries no tag; the status code names its kind wherever
  // the HTTP standard gives one. Any other status stays a bad argument.
  BadArgument shape;
  // If the tree fits neither shape, `out` is left as it was. Example: status 404 gives NotFound,
  // while 400 stays a BadArgument.
  if (!try_read(tree, shape)) return false;
  switch (shape.status_code) {
    case 401: out = as_kind<Unauthorized>(std::move(shape)); break;
    case 403: out = as_kind<ResourceLimit>(std::move(shape)); break;
    case 404: out = as_kind<NotFound>(std::move(shape)); break;
    case 409: out = as_kind<Conflict>(std::move(shape)); break;
    case 413: out = as_kind<PayloadTooLarge>(std::move(shape)); break;
    case 424: out = as_kind<FailedDependency>(std::move(shape)); break;
    case 501: out = as_kind<NotImplemented>(std::move(shape)); break;
    case 503: out = as_kind<ServiceUnavailable>(std::move(shape)); break;
    default: out = std::move(shape);
  }
  return true;
}

void Codec<error::VeltoError>::write(Writer& w, const error::VeltoError& v) {
  std::visit([&](const auto& record) { write_value(w, record); }, v.value);
}

void Codec<error::VeltoError>::debug(debug::Writer& d, const error::VeltoError& v) {
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& record) { debug_value(d, record); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json

namespace velto_types::error {

namespace {
template <class T>
Result<VeltoError, json::Error> read_as(const json::Value& member) {
  auto record = json::from_value<T>(member);
  if (!record) return Unexpected{std::move(record).error()};
  return VeltoError(std::move(record).value());
}
}  // namespace

Result<VeltoError, json::Error> read_http_error(std::uint16_t status, const json::Value& body) {
  static const json::Value null_value;
  const json::Value* member = body.find("error");
  // If the body has no "error" member, the record reader is given a null value instead.
  const json::Value& error = member ? *member : null_value;
  switch (status) {
    case 401: return read_as<Unauthorized>(error);
    case 403: return read_as<ResourceLimit>(error);
    case 404: return read_as<NotFound>(error);
    case 409: return read_as<Conflict>(error);
    // Here 413, 424, 501 and 503 read as BadArgument, unlike in `read_tree`.
    default: return read_as<BadArgument>(error);
  }
}

}  // namespace velto_types::error
