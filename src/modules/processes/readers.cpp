#include "modules/processes/readers.hpp"

#include <charconv>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace processes {
namespace fs = std::filesystem;

namespace {
// The file as text; nothing when unreadable or not UTF-8.
std::optional<std::string> read_text(const fs::path& p) {
  auto t = core::util::read_file(p);
  if (!t || !core::util::is_valid_utf8(*t)) return std::nullopt;
  return t;
}

fs::path pid_file(const fs::path& root, uint32_t pid, const char* name) {
  return root / "proc" / std::to_string(pid) / name;
}
}  // namespace

std::optional<std::vector<std::string_view>> stat_fields(std::string_view stat_text) {
  size_t close = stat_text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  return core::util::split_words(stat_text.substr(close + 1));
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

std::optional<std::string> state_of(uint32_t pid, const fs::path& root) {
  auto text = read_text(pid_file(root, pid, "stat"));
  if (!text) return std::nullopt;
  auto f = stat_fields(*text);
  if (!f || f->empty()) return std::nullopt;
  return std::string(f->front());
}

std::optional<int32_t> nice_of(uint32_t pid, const fs::path& root) {
  auto text = read_text(pid_file(root, pid, "stat"));
  if (!text) return std::nullopt;
  auto f = stat_fields(*text);
  if (!f || f->size() < 17) return std::nullopt;
  std::string_view s = (*f)[16];
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string> unit_of(uint32_t pid, const fs::path& root) {
  auto text = read_text(pid_file(root, pid, "cgroup"));
  if (!text) return std::nullopt;
  return unit_from_cgroup(*text);
}

}  // namespace processes
