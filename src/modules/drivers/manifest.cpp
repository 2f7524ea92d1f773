// The driver manifest: the driver packages with their versions, the DKMS
// builds and the running kernel, shown and optionally saved.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/software/packages.hpp"

namespace drivers {
namespace fs = std::filesystem;
using core::json;

namespace {

// Holds for each run on its own. The side task runs dkms and then uname, so together they may take
// up to 60 seconds.
constexpr auto kToolTimeout = std::chrono::seconds(30);

// Anything but a regular file, a folder for instance, is listed with size 0. Names and paths are
// repaired because the JSON library refuses to write out invalid UTF-8.
json backup_entry(const fs::directory_entry& e) {
  std::error_code ec;
  uint64_t size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
  // On failure file_size returns the largest uint64_t, which would be shown as a real size without
  // this reset.
  if (ec) size = 0;
  return json{{"name", core::util::repair_utf8(e.path().filename().string())},
              {"path", core::util::repair_utf8(e.path().string())},
              {"size", size}};
}

// A folder that is missing or cannot be opened sets ec at once and gives an empty array. An error
// halfway ends the loop and keeps the entries read so far, and the ec overloads keep either case
// from throwing.
json backup_entries(const fs::path& folder) {
  std::vector<json> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(backup_entry(*it));
  // Directory order is unspecified, so the rows are sorted by name, greatest first.
  std::sort(out.begin(), out.end(),
            [](const json& a, const json& b) { return a["name"].get<std::string>() > b["name"].get<std::string>(); });
  return out;
}

}  // namespace

// Works on the output of the dpkg-query format used below: status, name and version parted by
// tabs. An empty listing gives an empty array, not null.
json manifest_packages(std::string_view listing) {
  // Compiled once per listing; tested on the name field alone.
  const core::util::Regex pattern(kDriverPackagePattern, core::util::Regex::kDollarEndOnly);
  json out = json::array();
  for (auto line : core::util::split_lines(listing)) {
    // A held package ("hi") is installed too.
    if (!software::is_installed_status(line)) continue;
    if (auto row = manifest_package_row(pattern, line)) out.push_back(std::move(*row));
  }
  return out;
}

// A tool that is absent, fails or times out leaves its part of the manifest empty; of the steps
// here, a failed save is what returns an error.
core::AppResult<core::Envelope> backup_manifest(const core::Host& host, bool save) {
  // The three runs are independent: the short ones go while dpkg-query lists.
  auto side = std::async(std::launch::async, [&host] {
    std::pair<json, std::string> out{json::array(), ""};
    if (host.has_tool("dkms"))
      if (auto r = host.run("dkms", {"status"}, kToolTimeout); r && r->code == 0)
        for (auto line : core::util::split_lines(r->out)) out.first.push_back(std::string(line));
    if (auto r = host.run("uname", {"-r"}, kToolTimeout); r && r->code == 0) out.second = core::util::trim(r->out);
    return out;
  });
  std::string listing;
  if (auto r = host.run("dpkg-query", {"-W", "-f=${db:Status-Abbrev}\t${Package}\t${Version}\n"}, kToolTimeout);
      r && r->code == 0)
    listing = std::move(r->out);
  // Waits for the side task; the manifest must not be built before this.
  auto [dkms, kernel] = side.get();
  json manifest{{"format", "zerlap-driver-manifest-v1"},
                {"created", core::util::iso_from_epoch(host.wall_ms() / 1000)},
                {"kernel", std::move(kernel)},
                {"packages", manifest_packages(listing)},
                {"dkms", std::move(dkms)},
                {"restore",
                 "Reinstall with: sudo apt install <package>=<version> (older versions may only be available from the "
                 "APT cache or archive). Previous kernels remain selectable in the GRUB 'Advanced options' menu."}};
  // Needed without saving too, since the reply lists the earlier backups in either case.
  const fs::path folder = core::util::data_subdir("driver-backups");
  json saved_to = nullptr;
  if (save) {
    fs::path file = folder / ("drivers-" + core::util::file_stamp(host.wall_ms() / 1000) + ".json");
    // Written like save_json (pretty, temporary file, rename) but without the
    // store's lock file, which would show in the folder's list.
    core::store::remove_stale_temporaries(file);
    if (auto r = core::store::replace_file(file, core::store::Stored<json>::write(manifest), 0666); !r)
      return std::move(r).error();
    saved_to = core::util::repair_utf8(file.string());
  }
  // The folder is read after the save, so a file just written is already among the backups.
  return core::envelope::ok(
      json{{"manifest", std::move(manifest)}, {"saved_to", std::move(saved_to)}, {"backups", backup_entries(folder)}});
}

core::AppResult<core::Envelope> backup(const core::Host& host) { return backup_manifest(host, false); }
core::AppResult<core::Envelope> backup_save(const core::Host& host) { return backup_manifest(host, true); }

}  // namespace drivers
