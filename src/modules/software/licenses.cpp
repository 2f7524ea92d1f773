#include "modules/software/licenses.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/orders.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_list.hpp"
#include "modules/software/snaps.hpp"

namespace software {
namespace {

}  // namespace

core::json copyright_licenses(std::string_view text) {
  core::json out = core::json::array();
  for (auto line : core::util::split_lines(text)) {
    // The field must start the line, so indented text that mentions it is ignored. Its name and
    // colon take 8 bytes: "License: MIT" gives MIT.
    if (line.size() < 8 || !line.starts_with("License:")) continue;
    auto value = core::util::trim_view(line.substr(8));
    // A value of 80 bytes or more is dropped whole, not shortened.
    if (!value.empty() && value.size() < 80) out.push_back(std::string(value));
  }
  return out;
}

// A listing line that is too short or whose status does not count as installed is skipped, and so
// is not counted either.
core::json licenses_data(std::string_view listing, const std::filesystem::path& doc_root, const core::json& snaps) {
  core::json packages = core::json::array();
  std::unordered_map<std::string, uint64_t> counts;
  std::vector<std::string> order;  // first-seen order, for a stable summary
  // The map has no useful order, so a licence is appended to the order list when its count leaves
  // 0. Sorting then starts from the same sequence for the same input.
  auto count = [&](const std::string& licence) {
    if (counts[licence]++ == 0) order.push_back(licence);
  };
  for (auto line : core::util::split_lines(listing)) {
    auto fields = core::util::split_fields(line);
    if (fields.size() < 3 || !is_installed_status(fields[0])) continue;
    // An architecture suffix is cut off, so "libc6:amd64" becomes libc6, which also names its
    // folder under doc_root. Without a colon the whole field is kept.
    std::string name(fields[1].substr(0, fields[1].find(':')));
    std::string text;
    // A name that could leave the folder reads nothing.
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
      text = core::util::read_file(doc_root / name / "copyright").value_or("");
    std::vector<std::string> list;
    for (auto& l : copyright_licenses(text)) list.push_back(l.get<std::string>());
    // std::unique drops only neighbouring duplicates, so the sort has to come first. A package
    // that repeats MIT in ten stanzas then adds 1 to the MIT count, not 10.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // Each package ends up with at least one entry. These placeholder texts go through the same
    // count and so appear in the summary beside real licence names.
    if (list.empty()) list.push_back(text.empty() ? "No copyright file" : "Not machine-readable (see copyright file)");
    for (auto& l : list) count(l);
    packages.push_back({{"name", name}, {"version", std::string(fields[2])}, {"source", "apt"}, {"licenses", list}});
  }
  // Null, which licenses passes when snapd gave nothing, skips this block.
  if (snaps.is_array()) {
    for (const auto& s : snaps) {
      // A missing, non-text or empty licence, or a snap that is not an object, counts under
      // "unset".
      std::string licence = "unset";
      if (s.is_object())
        if (auto it = s.find("license"); it != s.end() && it->is_string() && !it->get<std::string>().empty())
          licence = it->get<std::string>();
      count(licence);
      // A missing member becomes null, so each snap row has the same keys as a package row.
      auto member = [&](const char* k) {
        if (!s.is_object()) return core::json(nullptr);
        auto it = s.find(k);
        return it == s.end() ? core::json(nullptr) : *it;
      };
      packages.push_back({{"name", member("name")},
                          {"version", member("version")},
                          {"source", "snap"},
                          {"licenses", core::json::array({licence})}});
    }
  }
  // One package can raise several counts, so the counts may add up to more than the number of
  // packages. Licences with equal counts stay in first-seen order because sort_licences is stable.
  std::vector<core::json> summary;
  for (auto& l : order) summary.push_back({{"license", l}, {"packages", counts[l]}});
  sort_licences(summary);
  core::json rows = core::json::array();
  for (auto& r : summary) rows.push_back(std::move(r));
  return {{"packages", std::move(packages)},
          {"summary", std::move(rows)},
          {"note",
           "Licences are read from /usr/share/doc/<package>/copyright (DEP-5 'License:' fields) and the snap store "
           "metadata. This is an inventory, not legal advice; proprietary apps installed outside packages are not "
           "listed."}};
}

core::Envelope licenses(const core::Host& host) {
  auto out =
      host.run("dpkg-query", {"-W", "-f=${db:Status-Abbrev}\t${Package}\t${Version}\n"}, std::chrono::seconds(30));
  // No result at all from the run is reported as unsupported; a run that ended with a non-zero
  // code is classified from its output below.
  if (!out) return modules::avail(modules::Status::Unsupported, out.error().message, nullptr);
  if (out->code != 0) return core::envelope::tool_failure(core::exec::classify_failure("dpkg-query", *out), nullptr);
  auto snaps = snapd_snaps(host);
  return modules::ok(licenses_data(out->out, host.path("/usr/share/doc"), snaps ? *snaps : core::json(nullptr)));
}

}  // namespace software
