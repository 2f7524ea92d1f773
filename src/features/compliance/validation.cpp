/*
 * Runs a fixed series of read-only checks on the host's configuration files and package state and
 * collects one record for each check made. config_validation_data holds the sequence; each block
 * gathers its own evidence from a file, file metadata or a tool and appends a record. fstab_record
 * and environment_record take plain text, so their verdicts do not depend on a host. The totals of
 * failures and warnings are taken from the finished list.
 */
#include "features/compliance/validation.hpp"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "features/compliance/password.hpp"
#include "features/compliance/records.hpp"
#include "modules/mod.hpp"

namespace compliance {
namespace fs = std::filesystem;
namespace util = core::util;
namespace {

// Limits one tool call; the checks run one after another, so their waits can add up.
constexpr auto kToolTimeout = std::chrono::seconds(30);

// The program's output when it started and finished in time, whatever its code.
std::optional<core::exec::CommandOutput> ran(const core::Host& host, std::string_view program,
                                             const std::vector<std::string>& args) {
  auto r = host.run(program, args, kToolTimeout);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

// Tells an empty file from an absent one, which config_text alone does not: empty text is returned
// as text when the path is a regular file, links followed, and as no value otherwise. Oversized or
// non-UTF-8 regular files also come back as empty text.
std::optional<std::string> text_file(const fs::path& p) {
  std::string t = config_text(p);
  if (t.empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
  }
  return t;
}

bool stat_follow(const fs::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

}  // namespace

// Sorts findmnt's lines by their "[E]" and "[W]" marks. The collected lines are views into output,
// which must outlive the call; the record gets its own copy.
core::json fstab_record(std::string_view output, bool success) {
  std::vector<std::string_view> errors, warnings;
  for (std::string_view line : util::split_lines(output)) {
    // The two exceptions apply to warnings alone: an "[E]" line that mentions "Permission denied"
    // still counts as an error.
    if (line.find("[E]") != std::string_view::npos)
      errors.push_back(line);
    else if (line.find("[W]") != std::string_view::npos && line.find("Permission denied") == std::string_view::npos &&
             line.find("regular file") == std::string_view::npos)
      warnings.push_back(line);
  }
  // A failed run is a "fail" even when no line carries an error mark.
  const char* status = !errors.empty() || !success ? "fail" : !warnings.empty() ? "warn" : "pass";
  std::string detail;
  size_t shown = 0;
  // Errors come first so that the limit of three lines cuts warnings before errors: two errors and
  // four warnings show both errors and the first warning.
  for (const auto* list : {&errors, &warnings})
    for (std::string_view line : *list)
      if (shown < 3) {
        // The increment inside the test puts the separator before the second and third line, but
        // not before the first.
        if (shown++) detail += "; ";
        detail += line;
      }
  if (shown == 0) detail = "No problems found (checks that need root were skipped)";
  return check_record("fstab", "/etc/fstab syntax and targets", status, std::move(detail),
                      "Fix the reported lines before rebooting; a broken fstab can stop boot.");
}

// Checks just that a line which is neither blank nor a comment contains '='; the key and the
// quoting are not examined. The first line without one settles the verdict.
core::json environment_record(const std::string* text) {
  bool bad = false;
  if (text)
    for (std::string_view line : util::split_lines(*text)) {
      std::string_view t = util::trim_view(line);
      if (t.empty() || t.starts_with('#')) continue;
      if (line.find('=') == std::string_view::npos) {
        bad = true;
        break;
      }
    }
  return check_record("environment", "/etc/environment format", bad ? "fail" : "pass",
                      bad ? "Contains lines that are not KEY=value" : "KEY=value lines only",
                      "Edit /etc/environment: one KEY=\"value\" per line, no shell syntax");
}

core::json config_validation_data(const core::Host& host) {
  core::json checks = core::json::array();

  // Without findmnt the fstab record is left out altogether, so the number of records can differ
  // between hosts.
  if (host.has_tool("findmnt")) {
    auto out = ran(host, "findmnt", {"--verify", "--tab-file", host.path("/etc/fstab").string()});
    // Both streams are joined so that marked lines are found whichever one findmnt wrote them to.
    checks.push_back(out ? fstab_record(out->out + out->err, out->code == 0) : fstab_record("", false));
  }

  {
    // Debug::NoLocking keeps apt-get from taking the package locks, which an ordinary user may not
    // hold.
    auto out = ran(host, "apt-get", {"check", "-q", "-o", "Debug::NoLocking=1"});
    const bool ok = out && out->code == 0;
    checks.push_back(check_record("apt", "APT dependency consistency", ok ? "pass" : "fail",
                                  ok ? "apt-get check passed" : "apt-get check reported problems",
                                  "Updates → Holds & integrity → Repair"));
  }

  {
    auto out = ran(host, "dpkg", {"--audit"});
    // A check command: 1 is "problems found", printed; past that it has not looked.
    if (!out || out->code > 1) {
      checks.push_back(check_record("dpkg", "Package database state", "info",
                                    out ? fmt::format("dpkg --audit failed (exit code {})", out->code)
                                        : std::string("dpkg --audit could not run"),
                                    "Updates → Configure pending"));
    } else {
      // Silence means a consistent database. Since the audit text is trimmed, its first line is
      // not blank and front() has an element to return.
      const std::string_view audit = util::trim_view(out->out);
      const bool clean = audit.empty();
      checks.push_back(check_record(
          "dpkg", "Package database state", clean ? "pass" : "fail",
          clean ? std::string("No half-installed packages") : std::string(util::split_lines(audit).front()),
          "Updates → Configure pending"));
    }
  }

  {
    // The kernel's file ends in a newline; without the trim the name would equal none of the words
    // below.
    const std::string name = util::trim(config_text(host.path("/proc/sys/kernel/hostname")));
    bool found = false;
    // Named: the words are views into it.
    const std::string hosts = config_text(host.path("/etc/hosts"));
    // Whole words are compared, so the name "box" is not found in "box.lan".
    for (std::string_view w : util::split_words(hosts))
      if (w == name) {
        found = true;
        break;
      }
    // The system resolver is asked only when the file does not hold the name; getent exits 0 when
    // it resolves.
    if (!found) {
      auto out = ran(host, "getent", {"hosts", name});
      found = out && out->code == 0;
    }
    checks.push_back(check_record("hosts", "Hostname resolves locally", found ? "pass" : "warn",
                                  fmt::format("{} {}", name, found ? "found" : "not in /etc/hosts"),
                                  "Add '127.0.1.1 <hostname>' to /etc/hosts (sudo may print 'unable to resolve "
                                  "host' otherwise)."));
  }

  {
    bool ns = false;
    if (auto text = text_file(host.path("/etc/resolv.conf")))
      for (std::string_view line : util::split_lines(*text))
        if (line.starts_with("nameserver")) {
          ns = true;
          break;
        }
    checks.push_back(check_record("dns", "DNS resolver configured", ns ? "pass" : "fail",
                                  ns ? "nameserver present in /etc/resolv.conf" : "No nameserver in /etc/resolv.conf",
                                  "Network → DNS"));
  }

  {
    // Validity follows the link, while the detail names the link's own target. A link to a removed
    // zone file therefore fails and still shows where it points.
    const fs::path lt = host.path("/etc/localtime");
    struct stat st {};
    const bool valid = stat_follow(lt, st);
    std::error_code ec;
    std::string detail = "missing";
    if (fs::is_symlink(fs::symlink_status(lt, ec))) {
      auto target = fs::read_symlink(lt, ec);
      // A path may hold arbitrary bytes, so it is repaired before it becomes JSON text.
      if (!ec) detail = util::repair_utf8(std::string_view(target.native()));
    }
    checks.push_back(check_record("timezone", "Time zone file valid", valid ? "pass" : "fail", std::move(detail),
                                  "System Settings → Date & time"));
  }

  {
    // The user's own locale settings: under C.UTF-8, which tools are
    // otherwise given, locale would never complain.
    std::optional<core::exec::CommandOutput> out;
    // The call goes to host.run directly because ran has no way to pass these options.
    core::exec::RunOptions own;
    own.own_locale = true;
    if (auto r = host.run("locale", {}, kToolTimeout, own)) out = std::move(r).value();
    // The complaints are expected on the error stream; the normal output, which lists the
    // settings, is ignored.
    const bool warn = out && !util::trim_view(out->err).empty();
    checks.push_back(check_record("locale", "Locale settings valid", warn ? "warn" : "pass",
                                  warn ? "locale reports missing locales" : "No locale warnings",
                                  "System Settings → Language: generate the missing locale"));
  }

  {
    struct stat st {};
    // Existence of either file is enough; the contents of st are not used here.
    const bool grub = stat_follow(host.path("/boot/grub/grub.cfg"), st) ||
                      stat_follow(host.path("/boot/efi/EFI/ubuntu/grub.cfg"), st);
    checks.push_back(check_record("grub", "Boot loader configuration present", grub ? "pass" : "warn",
                                  grub ? "grub.cfg found" : "grub.cfg not found (other boot loader?)",
                                  "Run 'sudo update-grub' if you use GRUB"));
  }

  {
    // It ends non-zero for every state but "running" and still prints the state.
    auto out = ran(host, "systemctl", {"is-system-running"});
    std::string state = out ? util::trim(out->out) : std::string();
    // The status is worked out before state is moved into the record. An empty state, left when
    // the tool could not run, becomes "info", as does "starting".
    const char* status = state == "running" ? "pass" : state == "degraded" ? "warn" : "info";
    checks.push_back(check_record("systemd", "systemd state", status, std::move(state), "Startup & Services → Failed"));
  }

  {
    // A YAML file (links followed) that its group or others may read: what chmod 600 takes away.
    std::vector<std::string> offending;
    std::error_code ec;
    // A missing folder sets ec and skips the loop, which leaves offending empty and the check
    // passed.
    for (fs::directory_iterator it(host.path("/etc/netplan"), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = util::repair_utf8(std::string_view(it->path().filename().native()));
      struct stat st {};
      // The order matters: st is filled by stat_follow, so the file type may be looked at only
      // after that call succeeded.
      if (!name.ends_with(".yaml") || !stat_follow(it->path(), st) || !S_ISREG(st.st_mode)) continue;
      // Mode 600 & 077 is 0 and passes; 640 leaves 040 and is listed.
      if (st.st_mode & 077) offending.push_back(name);
    }
    std::string detail;
    // The parentheses are needed: without them the file name would join the second branch alone
    // and detail would stay empty.
    for (const auto& n : offending) detail += (detail.empty() ? "" : ", ") + n;
    checks.push_back(check_record("netplan", "Netplan files not world-readable", offending.empty() ? "pass" : "warn",
                                  offending.empty() ? std::string("OK") : std::move(detail),
                                  "sudo chmod 600 /etc/netplan/*.yaml (they can contain Wi-Fi passwords)"));
  }

  {
    struct stat st {};
    const bool readable = stat_follow(host.path("/etc/sudoers"), st);
    // The mask keeps the setuid, setgid and sticky bits too, so 4440 leaves 4000 in the test below
    // and warns.
    const unsigned mode = readable ? (st.st_mode & 07777) : 0;
    // Nothing beyond r--r-----: 440 and 400 pass, 640 does not.
    const bool ok = readable && (mode & ~0440u) == 0;
    checks.push_back(check_record("sudoers", "/etc/sudoers permissions", ok ? "pass" : "warn",
                                  readable ? fmt::format("{:o}", mode) : std::string("unreadable"),
                                  "sudo chmod 440 /etc/sudoers (validate with 'sudo visudo -c')"));
  }

  {
    auto text = text_file(host.path("/etc/environment"));
    // The pointer refers to the local text, which lives until the record is built.
    checks.push_back(environment_record(text ? &*text : nullptr));
  }

  // Counted before checks is moved into the reply. Records with status "info" appear in neither
  // total.
  const size_t failed = count_status(checks, "fail");
  const size_t warnings = count_status(checks, "warn");
  return {{"checks", std::move(checks)},
          {"failed", failed},
          {"warnings", warnings},
          {"note",
           "Read-only checks. SSH server and sudoers syntax validation need administrator access "
           "(Security → SSH)."}};
}

core::Envelope config_validation(const core::Host& host) { return modules::ok(config_validation_data(host)); }

}  // namespace compliance
