#pragma once
// Which queries the local API serves, and to which keys: the scope table and
// the query list with each name's scope. The scopes themselves are on the
// query rows, above this layer (modules/api hands them in).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace core::apiserver {

struct ScopeRow {
  std::string_view id;
  std::string_view description;
};
// "read" then "files".
std::span<const ScopeRow> scope_table();
bool is_scope(std::string_view id);

// One name of the query list and the scope a key needs to run it over the
// API; nothing when the API does not serve it.
struct Listed {
  std::string name;
  std::optional<std::string_view> scope;
};

// A name the API can list: lower-case letters and underscores, one dot.
bool is_query_name(std::string_view name);
// The entries of the registry that the API can list: byte-sorted by name,
// one per name (the first given).
std::vector<Listed> query_list(std::span<const Listed> registered);
// The entry of a list made by query_list, or null when the name is not in it.
const Listed* find_listed(std::span<const Listed> list, std::string_view name);

// A served query whose arguments ask for a write all the same
// ("settings.config_compare" with "current" on either side stores a
// snapshot): refused like a never-served name.
bool refused_arguments(std::string_view name, const json& args);

}  // namespace core::apiserver
