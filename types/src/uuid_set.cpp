#include "velto_types/uuid_set.hpp"

#include <algorithm>

#include "uuid_sort.hpp"

namespace velto_types {

UuidSet UuidSet::from_unordered(std::vector<Uuid> items) {
  uuid_sort::sort_by_uuid(items.begin(), items.end(), [](const Uuid& uuid) -> const Uuid& { return uuid; });
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return UuidSet(std::move(items));
}

bool UuidSet::contains(const Uuid& uuid) const { return std::binary_search(items_.begin(), items_.end(), uuid); }

std::pair<UuidSet::const_iterator, bool> UuidSet::insert(const Uuid& uuid) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), uuid);
  if (at != items_.end() && *at == uuid) return {at, false};
  return {items_.insert(at, uuid), true};
}

}  // namespace velto_types
