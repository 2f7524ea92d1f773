#include "modules/processes/readers.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace processes {
namespace fs = std::filesystem;

namespace {
fs::path pid_dir(const core::Host& host, uint32_t pid) { return host.path("/proc") / std::to_string(pid); }

// The stat line of a process, read as bytes: only the name, which ends at the
// last ")", can hold text that is not UTF-8, and everything after it is ASCII
// written by the kernel. The caller parses it where it keeps the text: views
// into a short string would not survive a move.
std::optional<std::string> read_stat(const core::Host& host, uint32_t pid) {
  return core::util::read_file(pid_dir(host, pid) / "stat");
}
}  // namespace

std::optional<std::vector<std::string_view>> stat_fields(std::string_view stat_text) {
  std::vector<std::string_view> out;
  if (!stat_fields_into(stat_text, out)) return std::nullopt;
  return out;
}

bool stat_fields_into(std::string_view stat_text, std::vector<std::string_view>& out) {
  out.clear();
  size_t close = stat_text.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string_view rest = stat_text.substr(close + 1);
  // Past the name the kernel writes ASCII only; anything else is not a stat
  // line unless it is UTF-8, split as any text is.
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (!core::util::is_valid_utf8(rest)) return false;
    for (std::string_view w : core::util::split_words(rest)) out.push_back(w);
    return true;
  }
  // The blanks split_words knows among ASCII.
  auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && blank(rest[i])) ++i;
    const size_t start = i;
    while (i < rest.size() && !blank(rest[i])) ++i;
    if (i > start) out.push_back(rest.substr(start, i - start));
  }
  return true;
}

std::optional<std::string_view> stat_name(std::string_view stat_text) {
  const size_t open = stat_text.find('('), close = stat_text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return std::nullopt;
  return stat_text.substr(open + 1, close - open - 1);
}

std::optional<std::string> unit_from_cgroup(std::string_view cgroup_text) {
  for (std::string_view line : core::util::split_lines(cgroup_text)) {
    if (!line.starts_with("0::")) continue;
    std::string_view rest = line.substr(3);
    while (!rest.empty()) {
      size_t slash = rest.rfind('/');
      std::string_view piece = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
      if (piece.ends_with(".service") || piece.ends_with(".scope")) return std::string(piece);
      if (slash == std::string_view::npos) break;
      rest = rest.substr(0, slash);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> line_starting(std::string_view text, std::string_view prefix) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(prefix)) return line;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

std::optional<uint32_t> uid_from_status(std::string_view status_text) {
  const auto line = line_starting(status_text, "Uid:");
  if (!line) return std::nullopt;
  auto words = core::util::split_words(line->substr(4));
  if (words.empty()) return std::nullopt;
  return decimal<uint32_t>(words[0]);
}

std::optional<std::string> state_from_fields(const std::vector<std::string_view>& fields) {
  if (fields.empty()) return std::nullopt;
  return std::string(fields.front());
}

std::optional<int32_t> nice_from_fields(const std::vector<std::string_view>& fields) {
  if (fields.size() < 17) return std::nullopt;
  std::string_view s = fields[16];
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  return decimal<int32_t>(s);
}

std::optional<std::string> state_of(const core::Host& host, uint32_t pid) {
  auto text = read_stat(host, pid);
  auto fields = text ? stat_fields(*text) : std::nullopt;
  return fields ? state_from_fields(*fields) : std::nullopt;
}

std::optional<int32_t> nice_of(const core::Host& host, uint32_t pid) {
  auto text = read_stat(host, pid);
  auto fields = text ? stat_fields(*text) : std::nullopt;
  return fields ? nice_from_fields(*fields) : std::nullopt;
}

uint64_t start_ticks(const fs::path& proc_dir) {
  auto text = core::util::read_file(proc_dir / "stat");
  auto fields = text ? stat_fields(*text) : std::nullopt;
  if (!fields || fields->size() < 20) return 0;
  return decimal<uint64_t>((*fields)[19]).value_or(0);
}

std::optional<PidInfo> describe_pid(const core::Host& host, uint32_t pid) {
  const fs::path dir = pid_dir(host, pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  PidInfo info;
  info.name = core::util::read_trimmed(dir / "comm").value_or("");
  std::string raw = core::util::read_file(dir / "cmdline").value_or("");
  std::replace(raw.begin(), raw.end(), '\0', ' ');
  info.cmd = core::util::redact(core::util::trim(core::util::repair_utf8(std::move(raw))));
  // The real user: /proc/<pid> itself belongs to root while a process is not
  // dumpable (agents that protect their memory), whoever runs it.
  auto status = core::util::read_file(dir / "status");
  info.uid = (status ? uid_from_status(*status) : std::nullopt).value_or(st.st_uid);
  return info;
}

}  // namespace processes
