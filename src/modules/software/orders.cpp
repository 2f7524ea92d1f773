/*
 * Puts the rows of the software lists into their display order. Each public sort first turns every
 * row into a small typed key, tolerating missing or wrongly typed members, and then calls
 * sort_by_key with a comparison. Working on ready keys keeps JSON lookups and lower-casing out of
 * the comparisons. The search order is also offered as a comparison of two single rows, built on
 * the same key and rule as the full sort.
 */
#include "modules/software/orders.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"

namespace software {
using core::json;

namespace {

// Null stands for a row that is not an object as well as for a missing member. The pointer refers
// into the row, so it must not be used after the row moves.
const json* field(const json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(key);
  return it == row.end() ? nullptr : &*it;
}

// Sorts rows by keys computed once per row, stable.
template <class Key, class Less>
void sort_by_key(std::vector<json>& rows, const std::vector<Key>& keys, Less less) {
  // Indices are sorted, not rows, so keys[i] keeps belonging to rows[i]; there must be one key per
  // row. Keys b, a, b give the order 1, 0, 2, with the two equal keys in their old sequence.
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(keys[a], keys[b]); });
  std::vector<json> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once, so each row is moved exactly once; the emptied originals are then
  // replaced as a whole.
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace

void sort_launchers(std::vector<json>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const json& r : rows) {
    const json* name = field(r, "name");
    keys.push_back(name && name->is_string() ? core::util::lower_utf8(name->get_ref<const std::string&>()) : "");
  }
  sort_by_key(rows, keys, std::less<std::string>());
}

void sort_unused(std::vector<json>& rows) {
  std::vector<int64_t> keys;
  keys.reserve(rows.size());
  for (const json& r : rows) {
    const json* v = field(r, "last_access_days");
    // 0 is also the key of a missing or unusable value, so such a row sorts after positive ages
    // and before negative ones.
    int64_t k = 0;
    if (v && v->is_number_integer()) {
      if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // Larger unsigned values would not survive the cast to a signed number, so they take the
        // fallback of 0.
        k = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : 0;
      } else {
        k = v->get<int64_t>();
      }
    }
    keys.push_back(k);
  }
  sort_by_key(rows, keys, std::greater<int64_t>());
}

void sort_licences(std::vector<json>& rows) {
  std::vector<std::optional<uint64_t>> keys;
  keys.reserve(rows.size());
  for (const json& r : rows) {
    const json* v = field(r, "packages");
    std::optional<uint64_t> k;
    // The JSON library stores signed and unsigned integers as different kinds, so a non-negative
    // count is accepted from either.
    if (v && v->is_number_unsigned()) k = v->get<uint64_t>();
    else if (v && v->is_number_integer() && v->get<int64_t>() >= 0) k = static_cast<uint64_t>(v->get<int64_t>());
    keys.push_back(k);
  }
  // Two rows without a count compare as equal in both directions, which keeps the ordering valid
  // for the sort and leaves them in their old sequence.
  sort_by_key(rows, keys, [](const std::optional<uint64_t>& a, const std::optional<uint64_t>& b) {
    if (a && b) return *a > *b;
    return a.has_value() && !b.has_value();
  });
}

namespace {
struct SearchKey {
  bool begins = false;
  size_t length = 0;
};
SearchKey search_key(std::string_view query, const json& row) {
  const json* name = field(row, "name");
  // The default key has begins false and length 0, so such a row follows the names that begin with
  // the query and precedes the other text names.
  if (!name || !name->is_string()) return {};
  const std::string& n = name->get_ref<const std::string&>();
  return {std::string_view(n).starts_with(query), n.size()};
}
// For the query "vim", the names neovim, vim-tiny and vim sort as vim, vim-tiny, neovim: the
// prefix decides before length, although neovim is shorter than vim-tiny.
bool search_less(const SearchKey& a, const SearchKey& b) {
  if (a.begins != b.begins) return a.begins;
  return a.length < b.length;
}
}  // namespace

// Builds both keys on each call, which suits a single comparison; sort_search_results builds them
// once per row.
bool search_order(std::string_view query, const json& a, const json& b) {
  return search_less(search_key(query, a), search_key(query, b));
}

void sort_search_results(std::string_view query, std::vector<json>& rows) {
  std::vector<SearchKey> keys;
  keys.reserve(rows.size());
  for (const json& r : rows) keys.push_back(search_key(query, r));
  sort_by_key(rows, keys, search_less);
}

}  // namespace software
