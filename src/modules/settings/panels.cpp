#include "modules/settings/panels.hpp"

#include <string>
#include <system_error>

#include "core/util/regex.hpp"

namespace settings {

bool panel_exists(std::string_view id, const std::filesystem::path& root) {
  // "$" only at the very end: an id with a trailing line feed is not an id.
  static const core::util::Regex re(R"(^[a-z][a-z0-9\-]{1,30}$)", core::util::Regex::kDollarEndOnly);
  if (!re.search(id)) return false;
  std::error_code ec;
  return std::filesystem::exists(root / "usr/share/applications" / ("gnome-" + std::string(id) + "-panel.desktop"), ec);
}

}  // namespace settings
