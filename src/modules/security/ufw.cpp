#include "modules/security/ufw.hpp"

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace security {
namespace {

using core::json;

// The text after `prefix` on the first line that begins with it.
std::string after_prefix(const std::vector<std::string_view>& lines, std::string_view prefix, std::string fallback) {
  for (auto l : lines)
    if (l.starts_with(prefix)) return std::string(l.substr(prefix.size()));
  return fallback;
}

json column(const std::vector<std::string>& pieces, size_t i) {
  return i < pieces.size() ? json(pieces[i]) : json();
}

}  // namespace

std::optional<json> parse_ufw_rule(std::string_view line) {
  line = core::util::trim_view(line);
  if (!line.starts_with('[')) return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  json number;
  if (auto n = core::util::parse_u64(core::util::trim_view(line.substr(1, close - 1)));
      n && *n <= std::numeric_limits<uint32_t>::max())
    number = *n;
  std::string_view rest = line.substr(close + 1);
  // Columns are set apart by runs of two or more blanks; one blank stays inside.
  std::vector<std::string> pieces;
  for (std::string_view r = rest;;) {
    size_t gap = r.find("  ");
    std::string_view piece = core::util::trim_view(r.substr(0, gap));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (gap == std::string_view::npos) break;
    r.remove_prefix(gap + 2);
  }
  return json{{"number", number},
              {"to", column(pieces, 0)},
              {"action", column(pieces, 1)},
              {"from", column(pieces, 2)},
              {"raw", std::string(core::util::trim_view(rest))}};
}

json parse_ufw_status(std::string_view verbose, std::string_view numbered) {
  const auto lines = core::util::split_lines(verbose);
  json rules = json::array();
  for (auto l : core::util::split_lines(numbered))
    if (auto r = parse_ufw_rule(l)) rules.push_back(std::move(*r));
  return json{{"status", after_prefix(lines, "Status: ", "unknown")},
              {"defaults", after_prefix(lines, "Default: ", "")},
              {"logging", after_prefix(lines, "Logging: ", "")},
              {"rules", std::move(rules)}};
}

}  // namespace security
