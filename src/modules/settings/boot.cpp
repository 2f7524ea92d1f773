/*
 * Gathers how the machine boots into one JSON object. boot goes through its sources in turn:
 * GRUB's files, EFI and systemd tools, the firmware folder, Secure Boot and the kernels the
 * updates module reports. The three helpers above it work on text already read, so they touch no
 * file themselves. A source that gives nothing leaves null, an empty array or a fallback under its
 * key, and the answer is still ok.
 */
#include "modules/settings/boot.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/settings/machine.hpp"
#include "modules/settings/readers.hpp"
#include "modules/updates/kernels.hpp"

namespace settings {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr std::string_view kNote =
    "GRUB settings are shown read-only. Editing boot configuration is not offered because a mistake can make the "
    "system unbootable; edit /etc/default/grub and run update-grub only if you know how to recover.";

}  // namespace

json grub_settings(std::string_view text) {
  json out = json::array();
  for (std::string_view line : core::util::split_lines(text)) {
    if (!is_assignment_line(line)) continue;
    // eq is used unchecked, so is_assignment_line must pass only lines that hold a "=".
    const size_t eq = line.find('=');
    // Cutting at the first "=" leaves later ones in the value: KEY="root=x" gives root=x. The trim
    // must come before the quote loops, which look only at the outermost characters; blanks inside
    // the quotes stay.
    std::string_view value = core::util::trim_view(line.substr(eq + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    out.push_back({{"key", core::util::trim(line.substr(0, eq))}, {"value", value}});
  }
  return out;
}

std::vector<std::string> grub_menu_entries(std::string_view text) {
  constexpr std::string_view kPrefix = "menuentry '";
  std::vector<std::string> out;
  for (std::string_view line : core::util::split_lines(text)) {
    line = core::util::trim_start_view(line);
    if (!line.starts_with(kPrefix)) continue;
    line.remove_prefix(kPrefix.size());
    // With no closing quote find gives npos, and the whole rest of the line becomes the title.
    out.emplace_back(line.substr(0, line.find('\'')));
  }
  return out;
}

std::string first_lines(std::string_view text, size_t count) {
  std::string out;
  size_t n = 0;
  for (std::string_view line : core::util::split_lines(text)) {
    // n counts the lines seen, this one included once the test is past. With count 2 and three
    // lines, the second adds "\n" before itself and the third breaks; count 0 gives "".
    if (n++ == count) break;
    if (n > 1) out += '\n';
    out += line;
  }
  return out;
}

core::Envelope boot(const core::Host& host) {
  json data;
  const std::string grub = text_or_empty(host.path("/etc/default/grub"));
  data["grub_d"] = folder_files_json(folder_files("/etc/default/grub.d", host));
  data["grub_default"] = grub_settings(grub);

  auto cfg = read_text(host.path("/boot/grub/grub.cfg"));
  // Tells an unreadable grub.cfg from one without entries, since menu_entries is an empty array in
  // both cases.
  data["grub_cfg_readable"] = cfg.has_value();
  data["menu_entries"] = cfg ? json(grub_menu_entries(*cfg)) : json::array();

  json efibootmgr = nullptr;
  if (host.has_tool("efibootmgr"))
    if (auto out = tool_output(host, "efibootmgr", {})) efibootmgr = std::move(*out);
  data["efibootmgr"] = std::move(efibootmgr);

  auto bootctl = tool_output(host, "bootctl", {"status", "--no-pager"});
  data["bootctl"] = bootctl ? json(first_lines(*bootctl, 30)) : json(nullptr);

  struct stat st {};
  // Linux has this folder only when it was started through EFI. Any failure of stat reads as BIOS.
  data["firmware"] = ::stat((host.path("/sys/firmware/efi")).c_str(), &st) == 0 ? "UEFI" : "BIOS";
  json target = trimmed_output(host, "systemctl", {"get-default"});
  // systemctl reads the configured default even where systemd did not boot
  // the machine: then it names what is not in use.
  if (auto silent = core::caps::silent_service(host, "systemd"); silent && target.is_string())
    target = fmt::format("{} (not in use: {})", target.get<std::string>(), *silent);
  data["default_target"] = std::move(target);
  data["secure_boot"] = hardware::secure_boot_state(host);

  json kernels = nullptr;
  // A named copy, because the iterators below point into it. kernels stays null unless the reply
  // holds an object "data" with a member "installed".
  const json reply = updates::kernels(host).value;
  if (reply.is_object())
    if (auto d = reply.find("data"); d != reply.end() && d->is_object())
      if (auto k = d->find("installed"); k != d->end()) kernels = *k;
  data["kernels"] = std::move(kernels);
  data["note"] = kNote;
  return core::envelope::ok(std::move(data));
}

}  // namespace settings
