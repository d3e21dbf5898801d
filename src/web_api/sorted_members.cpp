#include "web_api/sorted_members.hpp"

#include <algorithm>
#include <vector>

namespace zarn::web_api {

Json with_sorted_members(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(with_sorted_members(item));
    return out;
  }
  if (!value.is_object()) return value;
  const auto& members = value.get_ref<const Json::object_t&>();
  std::vector<const Json::object_t::value_type*> sorted;
  sorted.reserve(members.size());
  for (const auto& member : members) sorted.push_back(&member);
  // std::string compares as unsigned bytes, which is the order wanted here.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  Json out = Json::object();
  auto& target = out.get_ref<Json::object_t&>();
  target.reserve(sorted.size());
  // The names are unique already, so the members go in without the map's look-up per insert.
  for (const auto* member : sorted)
    target.Container::emplace_back(member->first, with_sorted_members(member->second));
  return out;
}

}  // namespace zarn::web_api
