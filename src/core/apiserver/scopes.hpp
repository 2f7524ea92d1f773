#pragma once
// Which queries the local API serves, and to which keys: the scope table,
// the names it never serves and the rule that gives every other name its
// scope. The list of names itself comes from the query table, above this
// layer (modules/api).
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

// Queries that change state, hog the machine or manage the API itself: the
// API never serves them.
std::span<const std::string_view> never_served();

// "read", "files", or nothing when the API never serves the name. Does not
// check that the name is registered.
std::optional<std::string_view> query_scope(std::string_view name);

// A name the API can list: lower-case letters and underscores, one dot.
bool is_query_name(std::string_view name);
// The names of the registry that the API can list: byte-sorted, unique.
std::vector<std::string> query_list(std::span<const std::string_view> registered);

// A served query whose arguments ask for a write all the same
// ("settings.config_compare" with "current" on either side stores a
// snapshot): refused like a never-served name.
bool refused_arguments(std::string_view name, const json& args);

}  // namespace core::apiserver
