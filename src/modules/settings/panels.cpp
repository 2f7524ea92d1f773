/*
 * Finds the panels of GNOME Settings by the names of their desktop entries. panel_exists builds
 * the file name from an id and tests for it; panels goes the other way, taking the id out of each
 * matching name and reading the entry for its texts.
 */
#include "modules/settings/panels.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "modules/software/desktop.hpp"

namespace settings {
namespace fs = std::filesystem;
using core::json;

bool panel_exists(std::string_view id, const core::Host& host) {
  // "$" only at the very end: an id with a trailing line feed is not an id.
  static const core::util::Regex re(R"(^[a-z][a-z0-9\-]{1,30}$)", core::util::Regex::kDollarEndOnly);
  // Must come before the path is built: the pattern admits no "/" or ".", so the id cannot lead
  // out of the folder.
  if (!re.search(id)) return false;
  std::error_code ec;
  return fs::exists(host.path("/usr/share/applications") / ("gnome-" + std::string(id) + "-panel.desktop"), ec);
}

core::Envelope panels(const core::Host& host) {
  if (!host.has_tool("gnome-control-center")) return core::envelope::missing("gnome-control-center");
  constexpr std::string_view kPrefix = "gnome-", kSuffix = "-panel.desktop";
  std::vector<json> rows;
  std::error_code ec;
  const fs::path apps = host.path("/usr/share/applications");
  for (fs::directory_iterator it(apps, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = core::util::repair_utf8(it->path().filename().string());
    // At least 20 bytes, so prefix and suffix never share a character.
    if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
      continue;
    const auto entry = software::desktop_entry(it->path());
    // A key the entry lacks becomes null, not "".
    auto value = [&](const char* key) -> json {
      auto v = entry.find(key);
      return v == entry.end() ? json(nullptr) : json(v->second);
    };
    // For gnome-wifi-panel.desktop, 24 bytes long, this takes 24 - 6 - 14 = 4 bytes from position
    // 6: wifi.
    rows.push_back({{"id", name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size())},
                    {"name", value("Name")},
                    {"comment", value("Comment")},
                    {"icon", value("Icon")},
                    {"keywords", value("Keywords")}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    const json &x = a["name"], &y = b["name"];
    // Null names are settled first because get_ref throws on them. Two nulls compare as equal,
    // which the sort's strict ordering requires, and so keep directory order.
    if (x.is_null() || y.is_null()) return x.is_null() && !y.is_null();
    return x.get_ref<const std::string&>() < y.get_ref<const std::string&>();
  });
  return core::envelope::ok(json(std::move(rows)));
}

}  // namespace settings
