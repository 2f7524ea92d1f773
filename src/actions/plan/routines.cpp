/*
 * Holds the helpers that planning code shares: building an apt step, closing a plan, and checking
 * tools, names and paths before a step is made from them. The checks return either the validated
 * value or the first error, so a caller can pass the error straight on. Plan::finish comes last in
 * building a plan, because it derives the preview lines from the steps as they stand then. The
 * only state is a folder cache that lives for one check_paths call.
 */
#include "actions/plan/routines.hpp"

#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace actions::plan {
namespace fs = std::filesystem;

Step apt_step(std::vector<Arg> args) {
  // Status-Fd=1 makes apt write its machine-readable status to standard output, so this option and
  // the progress parser set below belong together. The two dpkg options settle questions about
  // changed configuration files: take the default where there is one, otherwise keep the installed
  // file.
  Step s = Step::make("apt-get", {"-y", "-o", "APT::Status-Fd=1", "-o", "Dpkg::Options::=--force-confdef", "-o",
                                  "Dpkg::Options::=--force-confold"});
  // The caller's arguments come after the fixed options, so a "--" among them cannot turn those
  // options into operands.
  for (auto& a : args) s.arg(std::move(a));
  s.env = {{"DEBIAN_FRONTEND", "noninteractive"}};
  s.progress = ProgressParser::AptStatusFd;
  return s;
}

std::vector<std::string> step_command_lines(std::span<const Step> steps, bool privileged) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (const auto& s : steps) {
    // Arguments are joined without quoting, so the line is meant for reading and not for running
    // again. A privileged step "apt-get" with "-y" and "install" becomes "[admin] apt-get -y
    // install".
    std::string line = fmt::format("{} {}", s.prog, fmt::join(s.args, " "));
    if (s.stdin_secret) line += "   (secret supplied via stdin, not shown)";
    if (privileged) line.insert(0, "[admin] ");
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace actions::plan

namespace actions {

// Consumes the plan: it can be called only on an rvalue, and the content moves into the result.
// The first step that fails the option check ends it, and then the caller gets the error and no
// plan.
core::AppResult<Plan> Plan::finish() && {
  for (const auto& step : steps)
    if (auto r = check_option_words(step); !r) return std::move(r).error();
  // Replaces whatever commands held before, so the preview always matches the steps. A step added
  // after this would run without being shown.
  commands = plan::step_command_lines(steps, privileged);
  if (native && commands.empty()) commands.emplace_back("(performed natively by Zerlap Orvan; no shell involved)");
  return std::move(*this);
}

}  // namespace actions

namespace actions::plan {

core::AppResult<void> require_tool(const core::Host& host, std::string_view program) {
  if (host.has_tool(program)) return {};
  return core::AppError::missing_tool(program, core::exec::pkg_for(program));
}

std::string capitalize(std::string_view text) {
  std::string out(text);
  // Only the bytes a to z change. The first byte of a multi-byte UTF-8 character lies outside that
  // range, so such text comes back untouched.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

core::AppResult<void> check_file_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 255 && name.find('/') == std::string_view::npos &&
            name.find('\0') == std::string_view::npos && name != "." && name != "..";
  return core::util::ensure_valid(ok, "file name", name);
}

core::AppResult<std::vector<fs::path>> check_paths(std::span<const std::string> paths, bool refuse_protected) {
  // True selects the rule for places written into, not the stricter removal rule; callers that
  // move or delete must pass a PathGuard themselves.
  return check_paths(paths, refuse_protected ? PathGuard::Protected : PathGuard::None);
}

namespace {

// The removal rule on the text and on the path as its links resolve ("/tmp/x/"
// may be the home folder itself). Most paths of one request share a folder:
// a folder resolved once and found free of links settles its entries by the
// text alone.
class RemovalRule {
 public:
  bool refuses(const fs::path& path) {
    if (core::util::is_protected_for_removal(path)) return true;
    const fs::path name = path.filename();
    // With such an ending the last piece does not name an entry of the parent folder, so the
    // shortcut below does not apply and the whole path is resolved.
    if (name.empty() || name == "." || name == "..") return core::util::canonical_protected(path, true);
    const std::string parent = path.parent_path().lexically_normal().string();
    // A new folder starts as false, the careful answer, and it stays false if resolving fails. For
    // /data/a and /data/b only the first resolves /data; if /data is a link to /home, both paths
    // then get the full check.
    auto [it, fresh] = plain_.try_emplace(parent, false);
    if (fresh) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(parent, ec);
      it->second = !ec && real.string() == parent;
    }
    return !it->second && core::util::canonical_protected(path, true);
  }

 private:
  std::unordered_map<std::string, bool> plain_;  // folder -> holds no link on the way
};

}  // namespace

core::AppResult<std::vector<fs::path>> check_paths(std::span<const std::string> paths, PathGuard guard) {
  if (paths.empty()) return core::AppError::make(core::ErrorCode::InvalidInput, "No files selected");
  std::vector<fs::path> out;
  out.reserve(paths.size());
  RemovalRule removal;
  for (const auto& p : paths) {
    auto v = core::util::validate_path(p);
    if (!v) return std::move(v).error();
    // Protection is tested before existence, so a protected path gets the same refusal whether or
    // not it exists.
    const bool refused = guard == PathGuard::Protected ? core::util::is_protected_path(*v)
                         : guard == PathGuard::Removal ? removal.refuses(*v)
                         : guard == PathGuard::RemovalAsWritten ? core::util::is_protected_for_removal(*v)
                                                                : false;
    if (refused)
      return core::AppError::make(core::ErrorCode::Protected,
                                  fmt::format("{} is a protected location; modification is not allowed here", p));
    std::error_code ec;
    // status follows links, so a link whose target is gone is reported as not existing. The error
    // code argument keeps a failed lookup from throwing.
    if (!fs::exists(fs::status(*v, ec))) return core::AppError::make(core::ErrorCode::NotFound, fmt::format("{} does not exist", p));
    out.push_back(std::move(v).value());
  }
  return out;
}

core::AppResult<fs::path> require_dir(std::string_view path) {
  auto v = core::util::validate_path(path);
  if (!v) return std::move(v).error();
  if (core::util::is_protected_path(*v))
    return core::AppError::make(core::ErrorCode::Protected, fmt::format("{} is a protected location", path));
  std::error_code ec;
  if (!fs::is_directory(*v, ec))
    return core::AppError::make(core::ErrorCode::InvalidInput, fmt::format("{} is not a directory", path));
  return std::move(v).value();
}

std::string_view diagnostic_description(std::string_view kind) {
  if (kind == "cpu") return "CPU stress (~10 s, all cores) checking for errors, frequency and temperature behaviour";
  if (kind == "memory") return "User-space memory pattern test on up to 25% of free RAM (not a replacement for memtest86+)";
  if (kind == "storage") return "Filesystem errors, SMART availability, I/O error scan";
  if (kind == "network") return "Interfaces, gateway, DNS, internet reachability";
  if (kind == "hardware") return "Hardware inventory and sensor checks";
  if (kind == "packages") return "dpkg/apt consistency, held/broken packages, repository health";
  // An unknown kind ends here too, so the result is never empty.
  return "All diagnostics";
}

uint64_t paths_total_size(std::span<const fs::path> paths) {
  uint64_t total = 0;
  // Nothing is deduplicated: a path given twice, or a folder together with something inside it,
  // counts twice.
  for (const auto& p : paths) total += modules::dir_size(p);
  return total;
}

std::string running_release(const core::Host& host) {
  return core::util::read_trimmed(host.path("/proc/sys/kernel/osrelease")).value_or("");
}

std::vector<std::string> without_separator(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (const auto& a : args)
    if (a != "--") out.push_back(a);
  return out;
}

}  // namespace actions::plan
