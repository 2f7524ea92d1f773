/*
 * Replaces whole configuration files under /etc so that a reader sees either the old text or the
 * new, and builds four of them from action parameters: APT periodic settings, a timer schedule, a
 * unit's restart policy and lid handling. Each action formats the full text, hands it to
 * write_managed_file and stops if that fails. The two unit drop-ins then need a systemd reload
 * before the setting is read back, while the lid action signals logind. A setting that did not
 * take is reported in the status of a successful result, not as an error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "actions/native/executors.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace actions::native {
namespace fs = std::filesystem;

core::AppResult<void> write_managed_file(const fs::path& path, std::string_view content) {
  std::error_code ec;
  // The backup holds the text from just before the latest write, since each write overwrites the
  // previous backup. If the copy fails, the function returns with the live file untouched.
  if (fs::exists(fs::status(path, ec))) {
    fs::path bak = path;
    bak += ".zorq-bak";
    fs::copy_file(path, bak, fs::copy_options::overwrite_existing, ec);
    if (ec) return core::AppError::from_io(ec);
  }
  const fs::path folder = path.parent_path();
  fs::create_directories(folder, ec);
  if (ec) return core::AppError::from_io(ec);

  // The random value is shifted left by 16, so the counter fills the low bits: 0xabcd1234 with
  // counter 5 gives abcd12340005. The atomic counter keeps threads of one process from sharing a
  // value.
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / fmt::format(".{}.zorq-{}-{:x}", path.filename().string(), ::getpid(),
                                (static_cast<uint64_t>(rd()) << 16) ^ counter++);
    // O_EXCL refuses any existing name, links included. Only that collision is retried; other
    // errors return at once.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return core::AppError::from_errno(errno);
  }
  if (fd < 0) return core::AppError::from_errno(EEXIST);
  // Takes the error by value because close and unlink may overwrite errno. It must not be used
  // once fd has been closed, so the later steps clean up by themselves.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return core::AppError::from_errno(err);
  };
  // The umask must not narrow what every reader of these files needs.
  if (::fchmod(fd, 0644) != 0) return fail(errno);
  if (int err = core::util::write_all(fd, content)) return fail(err);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // empty or partial file.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return core::AppError::from_errno(err);
  }
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return core::AppError::from_errno(err);
  }
  // Syncing the folder makes the rename itself durable. This is best effort: the new file is
  // already in place, so a failure here is not reported.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

namespace {

core::json verdict(bool ok, std::string detail, const char* otherwise = "failed") {
  core::json v = core::json::object();
  v["status"] = ok ? "verified" : otherwise;
  v["detail"] = std::move(detail);
  core::json r = core::json::object();
  r["verification"] = std::move(v);
  return r;
}

// Standard output trimmed; empty when the program cannot run.
std::string probe_output(std::string_view program, const std::vector<std::string>& args, bool trimmed) {
  auto r = core::exec::run(program, args, std::chrono::seconds(30));
  if (!r) return {};
  return trimmed ? core::util::trim(r->out) : r->out;
}

}  // namespace

core::AppResult<core::json> set_auto_updates(const SetAutoUpdates& a) {
  // Zero switches an APT periodic job off. With interval 7 and download off, n is 7 and d is 0:
  // lists and upgrades run weekly, the separate download job does not.
  uint32_t n = a.enabled ? a.interval_days : 0;
  uint32_t d = a.download ? n : 0;
  std::string text = fmt::format(
      "{}\nAPT::Periodic::Update-Package-Lists \"{}\";\nAPT::Periodic::Download-Upgradeable-Packages \"{}\";\n"
      "APT::Periodic::Unattended-Upgrade \"{}\";\nAPT::Periodic::AutocleanInterval \"7\";\n",
      kManagedSlashes, n, d, n);
  const char* path = "/etc/apt/apt.conf.d/20auto-upgrades";
  if (auto w = write_managed_file(path, text); !w) return std::move(w).error();
  core::json r = core::json::object();
  r["written"] = path;
  return r;
}

core::AppResult<core::json> set_update_schedule(const SetUpdateSchedule& a) {
  // The empty OnCalendar= clears the times inherited from the timer unit; without it the new time
  // would be added to them.
  std::string text = fmt::format("{}\n[Timer]\nOnCalendar=\nOnCalendar={}\nRandomizedDelaySec=15m\n", kManagedHash,
                                 a.on_calendar);
  if (auto w = write_managed_file("/etc/systemd/system/apt-daily-upgrade.timer.d/zorq-schedule.conf", text); !w)
    return std::move(w).error();
  if (auto r = core::exec::run_checked("systemctl", {"daemon-reload"}); !r) return std::move(r).error();
  std::string t = probe_output("systemctl", {"show", "-p", "NextElapseUSecRealtime", "--value", "apt-daily-upgrade.timer"},
                               true);
  return verdict(!t.empty(), fmt::format("Next run: {}", t));
}

core::AppResult<core::json> service_restart_policy(const ServiceRestartPolicy& a) {
  std::string text = fmt::format("{}\n[Service]\nRestart={}\nRestartSec=5s\n", kManagedHash, a.policy);
  // The unit name must carry its suffix, as in cron.service, for systemd to look in the resulting
  // .d folder.
  if (auto w = write_managed_file(fmt::format("/etc/systemd/system/{}.d/zorq-restart.conf", a.unit), text); !w)
    return std::move(w).error();
  if (auto r = core::exec::run_checked("systemctl", {"daemon-reload"}); !r) return std::move(r).error();
  std::string t = probe_output("systemctl", {"show", "-p", "Restart", "--value", a.unit}, true);
  return verdict(t == a.policy, fmt::format("Restart={}", t));
}

core::AppResult<core::json> set_lid_action(const SetLidAction& a) {
  std::string text = fmt::format("{}\n[Login]\nHandleLidSwitch={}\nHandleLidSwitchExternalPower={}\n", kManagedHash,
                                 a.on_battery, a.on_ac);
  if (auto w = write_managed_file("/etc/systemd/logind.conf.d/zorq-lid.conf", text); !w) return std::move(w).error();
  (void)core::exec::run("systemctl", {"kill", "-s", "HUP", "systemd-logind"}, std::chrono::seconds(30));
  std::string r = probe_output("busctl",
                               {"get-property", "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "HandleLidSwitch"},
                               false);
  // busctl prints the type and quotes around the value, as in s "suspend", so this searches within
  // the output instead of comparing. Only the battery setting is checked.
  return verdict(r.find(a.on_battery) != std::string::npos, fmt::format("logind reports {}", core::util::trim(r)),
                 "unverifiable");
}

}  // namespace actions::native
