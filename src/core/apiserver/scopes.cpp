/*
 * Decides which query names can be listed, which scope ids exist and which calls are refused for
 * their arguments. The list built by query_list is what find_listed searches by bisection, so a
 * list in another order would make it miss names. Nothing here keeps state between calls.
 */
#include "core/apiserver/scopes.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace core::apiserver {
namespace {

constexpr std::array<ScopeRow, 2> kScopes{{
    {"read", "System information, metrics, inventories, reports, alerts (read-only)"},
    {"files", "File browser, search, previews and app logs inside your home folder (read-only)"},
}};

bool lower_or_underscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

std::span<const ScopeRow> scope_table() { return kScopes; }

bool is_scope(std::string_view id) {
  return std::any_of(kScopes.begin(), kScopes.end(), [&](const ScopeRow& s) { return s.id == id; });
}

bool is_query_name(std::string_view name) {
  // Only the first dot is exempt from the letter check, so "a.b.c" fails at its second dot.
  size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !lower_or_underscore(name[i])) return false;
  return true;
}

std::vector<Listed> query_list(std::span<const Listed> registered) {
  std::vector<Listed> out;
  for (const auto& q : registered)
    if (is_query_name(q.name)) out.push_back(q);
  // Stability keeps equal names in registration order, so the erase below leaves the first one
  // given.
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  out.erase(std::unique(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name == b.name; }),
            out.end());
  return out;
}

const Listed* find_listed(std::span<const Listed> list, std::string_view name) {
  // Finds the first name not below the one sought, possibly a different one, hence the equality
  // check. The pointer returned lives only as long as the list's storage.
  auto it = std::lower_bound(list.begin(), list.end(), name,
                             [](const Listed& q, std::string_view n) { return q.name < n; });
  return it != list.end() && it->name == name ? &*it : nullptr;
}

bool refused_arguments(std::string_view name, const json& args) {
  if (name != "settings.config_compare" || !args.is_object()) return false;
  for (const char* side : {"a", "b"}) {
    auto it = args.find(side);
    if (it != args.end() && it->is_string() && it->get_ref<const std::string&>() == "current") return true;
  }
  return false;
}

}  // namespace core::apiserver
