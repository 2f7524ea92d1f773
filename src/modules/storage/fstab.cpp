/*
 * Shows the configured mounts beside the live ones: /etc/fstab is split into rows and findmnt's
 * tree is passed on as it came. Either source may fail without failing the reply.
 */
#include "modules/storage/fstab.hpp"

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace storage {

bool is_fstab_entry_line(std::string_view line) {
  // Trimming first makes an indented # line a comment too.
  std::string_view t = core::util::trim_view(line);
  return !t.empty() && t.front() != '#';
}

core::json fstab_entry(std::string_view line) {
  static constexpr const char* kFields[] = {"source", "target", "fstype", "options", "dump", "pass"};
  const auto words = core::util::split_words(line);
  core::json row = core::json::object();
  // Absent fields become null instead of a default: "/dev/sda1 / ext4 defaults" gives null for
  // dump and pass. Words past the sixth are dropped.
  for (size_t i = 0; i < std::size(kFields); ++i)
    row[kFields[i]] = i < words.size() ? core::json(std::string(words[i])) : core::json();
  return row;
}

core::json fstab_rows(std::string_view text) {
  core::json rows = core::json::array();
  for (std::string_view line : core::util::split_lines(text))
    if (is_fstab_entry_line(line)) rows.push_back(fstab_entry(line));
  return rows;
}

core::json fstab_data(const core::Host& host) {
  // Only a regular file is opened: a FIFO or a device in its place reads as empty.
  auto text = core::util::read_regular_file(host.path("/etc/fstab"));
  // JSON text must be UTF-8, so a file that is not gives no rows at all.
  if (text && !core::util::is_valid_utf8(*text)) text.reset();
  core::json mounted;
  if (auto r = host.run_json("findmnt", {"-J", "--real"}); r && r->is_object())
    if (auto it = r->find("filesystems"); it != r->end()) mounted = *it;
  return {{"fstab", fstab_rows(text ? *text : "")}, {"mounted", std::move(mounted)}};
}

core::Envelope fstab(const core::Host& host) { return core::envelope::ok(fstab_data(host)); }

}  // namespace storage
