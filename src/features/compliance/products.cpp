/*
 * Looks for a fixed table of security products under a root folder and asks systemctl about the
 * units of those it finds. antivirus_data drives the work: a product is listed when one of its
 * paths exists, and it is running when at least one of its units is "active". The overall status
 * is then derived from the list and the running flags. clamav_signatures adds the date of the
 * newest signature file to the one row that has such files.
 */
#include "features/compliance/products.hpp"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"

namespace compliance {
namespace fs = std::filesystem;
namespace {

// The paths and units stand in named arrays because SecurityProduct holds spans, which own
// nothing; the constexpr table below needs them to point at static storage.
constexpr std::string_view kClamPaths[] = {"/usr/bin/clamscan", "/usr/bin/clamdscan"};
constexpr std::string_view kClamUnits[] = {"clamav-daemon", "clamav-freshclam"};
constexpr std::string_view kMdePaths[] = {"/usr/bin/mdatp", "/opt/microsoft/mdatp"};
constexpr std::string_view kMdeUnits[] = {"mdatp"};
constexpr std::string_view kSophosPaths[] = {"/opt/sophos-spl"};
constexpr std::string_view kSophosUnits[] = {"sophos-spl"};
constexpr std::string_view kEsetPaths[] = {"/opt/eset"};
constexpr std::string_view kEsetUnits[] = {"eea", "efs"};
constexpr std::string_view kFalconPaths[] = {"/opt/CrowdStrike/falconctl"};
constexpr std::string_view kFalconUnits[] = {"falcon-sensor"};
constexpr std::string_view kS1Paths[] = {"/opt/sentinelone"};
constexpr std::string_view kS1Units[] = {"sentinelone"};
constexpr std::string_view kTrendPaths[] = {"/opt/ds_agent"};
constexpr std::string_view kTrendUnits[] = {"ds_agent"};
constexpr std::string_view kBdPaths[] = {"/opt/bitdefender-security-tools"};
constexpr std::string_view kBdUnits[] = {"bdsec"};

// The order here is the order in the reply. A new product needs its two arrays above and a row
// here; the loop in antivirus_data picks it up without further changes.
constexpr SecurityProduct kProducts[] = {
    {"ClamAV", kClamPaths, kClamUnits},
    {"Microsoft Defender for Endpoint", kMdePaths, kMdeUnits},
    {"Sophos Protection for Linux", kSophosPaths, kSophosUnits},
    {"ESET Endpoint Antivirus", kEsetPaths, kEsetUnits},
    {"CrowdStrike Falcon", kFalconPaths, kFalconUnits},
    {"SentinelOne", kS1Paths, kS1Units},
    {"Trend Micro Deep Security", kTrendPaths, kTrendUnits},
    {"Bitdefender GravityZone", kBdPaths, kBdUnits},
};

// Applies to one systemctl call, not to the whole query: a product with two units may wait up to
// 60 seconds.
constexpr auto kToolTimeout = std::chrono::seconds(30);

// Links followed: a dangling one is no product.
bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Adding the nanoseconds keeps files written within the same second in the right order.
std::chrono::system_clock::time_point mtime(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

// A folder that cannot be opened sets ec, the loop body does not run and the result is null. An
// error while advancing ends the loop and keeps the newest time found so far.
core::json clamav_signatures(const fs::path& folder) {
  std::optional<std::chrono::system_clock::time_point> newest;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.ends_with(".cvd") && !name.ends_with(".cld")) continue;
    struct stat st {};
    // An entry that vanishes during the walk or is a dangling link is passed over without ending
    // the search.
    if (::stat(it->path().c_str(), &st) != 0) continue;
    const auto t = mtime(st);
    if (!newest || t > *newest) newest = t;
  }
  return newest ? core::json(core::util::iso_from_time(*newest)) : core::json(nullptr);
}

core::json antivirus_data(const fs::path& root) {
  core::json products = core::json::array();
  bool any_running = false;
  for (const auto& product : kProducts) {
    bool found = false;
    for (auto p : product.paths)
      if (path_exists(root / fs::path(p).relative_path())) {
        found = true;
        break;
      }
    if (!found) continue;

    core::json services = core::json::array();
    bool running = false;
    for (auto unit : product.services) {
      // is-active ends non-zero for a unit that is not active and still prints its state.
      auto r = core::exec::run("systemctl", {"is-active", std::string(unit) + ".service"}, kToolTimeout);
      // When systemctl could not be run the state is empty: the unit is still listed, but does not
      // count as running.
      std::string active = r ? core::util::trim(r->out) : std::string();
      // The comparison has to come before the next statement, which moves active away.
      running = running || active == "active";
      services.push_back({{"unit", unit}, {"active", std::move(active)}});
    }
    any_running = any_running || running;
    // The signature time hangs on the product's name text, so renaming that row in the table would
    // turn its date into null.
    products.push_back({{"product", product.name},
                        {"services", std::move(services)},
                        {"running", running},
                        {"signatures_updated",
                         product.name == "ClamAV" ? clamav_signatures(root / "var/lib/clamav") : core::json(nullptr)}});
  }
  // Chosen before products is moved below, because empty() would no longer be reliable afterwards.
  // One product found with its units "inactive" gives "installed_not_running"; no product found
  // gives "none".
  const char* status = any_running ? "protected" : products.empty() ? "none" : "installed_not_running";
  return {{"products", std::move(products)},
          {"status", status},
          {"note",
           "Detection of installed security products only. Zerlap Orvan does not include a malware engine and does "
           "not scan files."}};
}

core::Envelope antivirus() { return modules::ok(antivirus_data()); }

}  // namespace compliance
