/*
 * Collects JSON readings of the machine, masks secrets in them and packs them with a README into
 * one tar.gz. bundle_files only describes the readings as closures; diagnostic_bundle_with runs
 * them one by one into a private staging folder, then creates the archive file and lets the host's
 * tar fill it. The staging folder is removed on every return after its creation, and the archive
 * is removed when tar fails. Cancellation is noticed between readings, before an archive exists.
 */
#include "actions/native/diagnostic_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "features/diagnostics/issues.hpp"
#include "modules/hardware/inventory.hpp"
#include "modules/logs/crashes.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"
#include "modules/network/dns.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/routes.hpp"
#include "modules/services/boot.hpp"
#include "modules/services/health.hpp"
#include "modules/storage/devices.hpp"
#include "modules/storage/errors.hpp"
#include "modules/storage/usage.hpp"
#include "modules/system/overview.hpp"
#include "modules/updates/holds.hpp"
#include "modules/updates/kernels.hpp"
#include "modules/updates/repo_health.hpp"

namespace actions::native {
namespace fs = std::filesystem;
using core::json;
using logs::crashes;
using logs::query;

namespace {

// Removes its folder, with everything in it, when the run ends however it ends.
struct RemoveWhenDone {
  // An empty path removes nothing. The guard must not be copied, because the first copy to end
  // would delete the folder under the others.
  fs::path path;
  ~RemoveWhenDone() {
    // The error code overload keeps remove_all from throwing for filesystem errors out of the
    // destructor; a folder that can't be removed is left behind.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The first free name of "zorq-diagnostics-{stamp}", "-2", "-3"… created
// here, empty and 0600, so no one else's file is ever filled or exposed.
core::AppResult<fs::path> create_archive(const fs::path& dest, const std::string& stamp) {
  // Tries 999 names. With the plain name and "-2" both taken, the third pass creates "-3"; when
  // all are taken the caller gets EEXIST.
  for (int n = 1; n < 1000; ++n) {
    fs::path p = dest / (n == 1 ? fmt::format("zorq-diagnostics-{}.tar.gz", stamp)
                                : fmt::format("zorq-diagnostics-{}-{}.tar.gz", stamp, n));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The umask may have taken bits off the mode given to open, so fchmod sets it exactly.
    if (fd >= 0) {
      (void)::fchmod(fd, 0600);
      ::close(fd);
      return p;
    }
    // Only a taken name leads to the next number. A missing folder or a lack of permission would
    // fail the same way for each name, so it ends the search.
    if (errno != EEXIST) return core::AppError::from_errno(errno);
  }
  return core::AppError::from_errno(EEXIST);
}

core::AppResult<void> write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before the test matters: the stream buffers, and a full disk may show only when the
  // rest is flushed.
  out.close();
  // A stream failure need not set errno, so EIO fills in when it is 0.
  if (!out) return core::AppError::from_errno(errno ? errno : EIO);
  return {};
}

json env_value(core::Envelope env) { return std::move(env.value); }

}  // namespace

// Nothing is read here. Each closure takes its reading when produce is called, so the files of one
// bundle are read one after another and not at a single moment.
std::vector<BundleFile> bundle_files(const core::Host& host) {
  // The files may be read after the caller's host is gone: they share a copy
  // of the machine of their own.
  const auto kept = std::make_shared<const core::Host>(host);
  return {
      {"system.json", [kept] { return env_value(modules::system::overview(*kept)); }},
      {"hardware.json", [kept] { return env_value(hardware::inventory(*kept)); }},
      {"storage.json",
       [kept] {
         return json{{"devices", env_value(storage::devices(*kept))},
                     {"usage", env_value(storage::usage(*kept))},
                     {"errors", env_value(storage::errors(*kept))}};
       }},
      {"services-failed.json", [kept] { return env_value(services::failed(*kept)); }},
      {"boot.json", [kept] { return env_value(services::boot(*kept)); }},
      {"issues.json", [kept] { return env_value(diagnostics::issues(*kept)); }},
      {"crashes.json", [kept] { return env_value(crashes(*kept)); }},
      {"network.json",
       [kept] {
         return json{{"interfaces", env_value(network::interfaces(*kept))},
                     {"routes", env_value(network::routes(*kept))},
                     {"dns", env_value(network::dns(*kept))}};
       }},
      {"packages.json",
       [kept] {
         return json{{"broken", env_value(updates::broken(*kept))},
                     {"repos", env_value(updates::repo_health(*kept))},
                     {"kernels", env_value(updates::kernels(*kept))}};
       }},
      {"journal-errors-this-boot.json",
       [kept] {
         return env_value(query(*kept, json{{"source", "boot"}, {"priority", "3"}, {"lines", 2000}}));
       }},
      {"kernel.json",
       [kept] {
         return env_value(query(*kept, json{{"source", "kernel"}, {"priority", "4"}, {"lines", 2000}}));
       }},
      {"capabilities.json", [kept] { return core::caps::detect_json(*kept); }},
  };
}

core::AppResult<json> diagnostic_bundle_with(const core::Host& host, const std::string& dest,
                                             core::tasks::ProgressSink& sink, const std::vector<BundleFile>& files,
                                             const fs::path& staging_root) {
  // Taken once, so the folder inside the archive and the archive itself carry the same stamp even
  // when collecting takes minutes.
  const std::string stamp = core::util::file_stamp(std::time(nullptr));
  const std::string folder_name = fmt::format("zorq-diagnostics-{}", stamp);
  std::error_code ec;
  fs::create_directories(staging_root, ec);
  if (ec) return core::AppError::from_io(ec);
  // A private folder per run: two runs in one second never share files.
  std::string tmpl = (staging_root / "bundle-XXXXXX").string();
  // mkdtemp replaces the X letters in tmpl itself, so from here on tmpl holds the real path, which
  // the guard and tar both use.
  if (!::mkdtemp(tmpl.data())) return core::AppError::from_errno(errno);
  // Set up straight after the folder exists, so each early return below cleans up.
  RemoveWhenDone cleanup{tmpl};
  // The stamped folder sits inside the randomly named one, so the archive unpacks to a readable
  // name.
  const fs::path staging = fs::path(tmpl) / folder_name;
  fs::create_directory(staging, ec);
  if (ec) return core::AppError::from_io(ec);

  const size_t n = files.size();
  for (size_t i = 0; i < n; ++i) {
    if (sink.cancelled()) return core::AppError::make(core::ErrorCode::Cancelled, "Cancelled");
    // Collecting takes the range from 0 to 90 percent: with twelve files, i = 3 reports 22.5 and
    // the last one starts at 82.5.
    sink.progress(static_cast<double>(i) * 90.0 / static_cast<double>(n), fmt::format("Collecting {}", files[i].name));
    // Masking happens in memory, before the value is written to the staging folder.
    json value = core::util::redact_value(files[i].produce());
    if (auto w = write_text(staging / files[i].name, core::json_io::dump_pretty(value)); !w)
      return std::move(w).error();
  }
  if (auto w = write_text(staging / "README.txt", kBundleReadme); !w) return std::move(w).error();

  // Created only after staging is complete, so a cancelled run or a failed write leaves nothing in
  // dest.
  auto archive = create_archive(dest, stamp);
  if (!archive) return std::move(archive).error();
  // "-C" makes tar enter the staging folder first, so the stored paths start at folder_name and do
  // not show where staging took place.
  auto tar = host.run("tar", {"-czf", archive->string(), "-C", tmpl, folder_name}, std::chrono::seconds(30));
  if (!tar || tar->code != 0) {
    // Takes away the empty or half-written archive. A failure to do so is ignored in favour of the
    // error from tar.
    fs::remove(*archive, ec);
    if (!tar) return std::move(tar).error();
    return core::exec::classify_failure("tar", *tar);
  }
  uint64_t size = 0;
  // On failure file_size returns the largest possible number, so it is used only without an error;
  // otherwise size stays 0 and the status becomes "failed".
  if (auto s = fs::file_size(*archive, ec); !ec) size = s;
  json verification = {{"status", size > 0 ? "verified" : "failed"},
                       {"detail", fmt::format("Bundle written: {} ({})", archive->string(), modules::fmt_bytes(size))}};
  return json{{"bundle", archive->string()}, {"size", size}, {"verification", std::move(verification)}};
}

core::AppResult<json> diagnostic_bundle(const core::Host& host, const std::string& dest,
                                        core::tasks::ProgressSink& sink) {
  return diagnostic_bundle_with(host, dest, sink, bundle_files(host), core::util::data_subdir("tmp"));
}

}  // namespace actions::native
