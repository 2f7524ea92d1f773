/*
 * Orders JSON rows by their "size" and turns colon-separated account lines into an id-to-name map.
 * Both sort overloads hand their range to one template, which sorts rows paired with their keys
 * and moves them back. Bad input raises no error here: it is ranked last, skipped or given a
 * fallback id.
 */
#include "core/util/collections.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"

namespace core::util {
namespace {

std::optional<uint64_t> size_key(const json& row) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find("size");
  if (it == row.end()) return std::nullopt;
  // Unsigned is tried first so that sizes above INT64_MAX survive; a float matches neither test
  // and counts as no size.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
  }
  return std::nullopt;
}

template <class It>
void sort_range(It first, It last) {
  // Keys are read once, not on every comparison.
  std::vector<std::pair<std::optional<uint64_t>, json>> keyed;
  keyed.reserve(static_cast<size_t>(std::distance(first, last)));
  // std::move only casts here, so size_key has finished reading the row before the pair takes its
  // contents.
  for (It it = first; it != last; ++it) keyed.emplace_back(size_key(*it), std::move(*it));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Two rows without a key compare as equal, which keeps the ordering strict: none, 5, 9 becomes
    // 9, 5, none.
    if (!a.first) return false;
    if (!b.first) return true;
    return *a.first > *b.first;
  });
  It out = first;
  for (auto& k : keyed) *out++ = std::move(k.second);
}

// Unsigned 32-bit decimal with one optional leading "+".
std::optional<uint32_t> parse_id(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps v far from overflowing 64 bits, however long the input is.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

void sort_by_size_desc(std::vector<json>& rows) { sort_range(rows.begin(), rows.end()); }

void sort_by_size_desc(json& rows) {
  if (rows.is_array()) sort_range(rows.begin(), rows.end());
}

std::map<uint32_t, std::string> id_name_map(std::string_view text) {
  std::map<uint32_t, std::string> out;
  for (std::string_view line : split_lines(text)) {
    size_t c1 = line.find(':');
    if (c1 == std::string_view::npos) continue;
    size_t c2 = line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    size_t c3 = line.find(':', c2 + 1);
    // For "root:x:0:" c2 is 6 and c3 is 8, so one character, "0", is taken; without a third colon
    // the id runs to the line's end.
    std::string_view id = line.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos
                                                                           : c3 - c2 - 1);
    out[parse_id(id).value_or(UINT32_MAX)] = std::string(line.substr(0, c1));
  }
  return out;
}

}  // namespace core::util
