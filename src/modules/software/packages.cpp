#include "modules/software/packages.hpp"

#include <chrono>

#include "core/exec.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace software {

bool is_installed_status(std::string_view abbrev) {
  return abbrev.starts_with("ii") || abbrev.starts_with("hi");
}

std::unordered_set<std::string> installed_names_from(std::string_view listing) {
  std::unordered_set<std::string> out;
  for (std::string_view line : core::util::split_lines(listing)) {
    if (line.size() < 2 || !is_installed_status(line)) continue;
    auto words = core::util::split_words(line);
    if (words.size() >= 2) out.emplace(words[1]);
  }
  return out;
}

std::unordered_set<std::string> installed_package_names() {
  auto r = core::exec::run("dpkg-query", {"-W", "-f=${db:Status-Abbrev} ${Package}\n"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return {};
  return installed_names_from(r->out);
}

std::unordered_set<std::string> manual_packages() {
  auto r = core::exec::run("apt-mark", {"showmanual"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return {};
  std::unordered_set<std::string> out;
  for (std::string_view line : core::util::split_lines(r->out)) out.emplace(line);
  return out;
}

std::string maintainer_name(std::string_view value) {
  std::string_view name = core::util::trim_view(value.substr(0, value.find('<')));
  while (name.starts_with('"')) name.remove_prefix(1);
  while (name.ends_with('"')) name.remove_suffix(1);
  return std::string(name);
}

uint64_t kib_bytes(std::string_view kib) {
  auto n = core::util::parse_u64(kib);
  return !n || *n > UINT64_MAX / 1024 ? 0 : *n * 1024;
}

}  // namespace software
