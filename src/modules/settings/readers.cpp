/*
 * Turns tool output and configuration files into texts, JSON and line lists, keeping no state
 * between calls. Commands run through the host with a time limit, and KEY=value output goes on to
 * the same splitter that serves captured text. Folder entries are read relative to one open
 * directory, and their text is kept when it is valid UTF-8. Failures end as an absent value, an
 * empty result or the unchanged line.
 */
#include "modules/settings/readers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <unordered_set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace settings {
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr size_t kMaxDiffLines = 400;

}  // namespace

std::optional<std::string> gsettings_get(const core::Host& host, std::string_view schema, std::string_view key) {
  auto r = host.run("gsettings", {"get", std::string(schema), std::string(key)}, kToolTimeout);
  if (!r || r->code != 0) return std::nullopt;
  return core::util::trim(r->out);
}

core::json kv_object(std::string_view text) {
  core::json out = core::json::object();
  for (std::string_view line : core::util::split_lines(text)) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return out;
}

core::json command_kv(const core::Host& host, std::string_view program, std::string_view arg) {
  auto r = host.run(program, {std::string(arg)}, kToolTimeout);
  // A non-zero exit also gives the empty object, whatever the program printed.
  if (!r || r->code != 0) return core::json::object();
  return kv_object(r->out);
}

bool is_assignment_line(std::string_view line) {
  return !core::util::trim_start_view(line).starts_with('#') && line.find('=') != std::string_view::npos;
}

bool is_setting_line(std::string_view line) {
  // The blank test comes first because front() on an empty line is undefined.
  return !core::util::trim_view(line).empty() && line.front() != '[' && line.front() != '#';
}

bool is_locale_format_line(std::string_view line) {
  return line.starts_with("d_fmt=") || line.starts_with("t_fmt=") || line.starts_with("decimal_point=") ||
         line.starts_with("currency_symbol=");
}

std::string locale_format_words(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::string(line);
  const std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 1);
  // The length test keeps a lone quote from being taken as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  const bool is_date = key == "d_fmt", is_time = key == "t_fmt";
  const char* label = is_date ? "Date format"
                      : is_time ? "Time format"
                      : key == "decimal_point" ? "Decimal point"
                      : key == "currency_symbol" ? "Currency symbol"
                                                 : nullptr;
  if (!label) return std::string(line);
  if (value.empty()) return fmt::format("{}: none", label);
  if (!is_date && !is_time) return fmt::format("{}: {}", label, value);
  // strftime derives no field from another, so weekday and day of year are set to fit the date:
  // months count from 0, 4 is Thursday, and 364 is the last day of a 365-day year. The value
  // %m/%d/%y gives "12/31/26".
  std::tm example{};
  example.tm_year = 2026 - 1900;
  example.tm_mon = 11;
  example.tm_mday = 31;
  example.tm_wday = 4;
  example.tm_yday = 364;
  example.tm_hour = 13;
  example.tm_min = 45;
  example.tm_sec = 30;
  char shown[128];
  const std::string format(value);
  const size_t n = std::strftime(shown, sizeof shown, format.c_str(), &example);
  // A zero return means the result was empty or did not fit in 128 bytes; the buffer is then not
  // usable, so the raw format is shown.
  return n == 0 ? fmt::format("{}: {}", label, value) : fmt::format("{}: {}", label, std::string_view(shown, n));
}

std::vector<FolderFile> folder_files(std::string_view folder, const core::Host& host) {
  std::vector<FolderFile> out;
  const std::filesystem::path where = host.path(folder);
  int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return out;
  // On success the stream owns the descriptor and closedir closes it; only the failure branch
  // closes it directly.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return out;
  }
  while (const struct dirent* de = ::readdir(dir)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    FolderFile f;
    f.file = core::util::repair_utf8(std::string(folder) + "/" + de->d_name);
    // The bare name is looked up in the folder already open, even if its path is renamed
    // meanwhile. Text that is not UTF-8 is left out because the JSON library throws by default
    // when dumping it.
    if (auto text = core::util::read_regular_file(de->d_name, SIZE_MAX, ::dirfd(dir));
        text && core::util::is_valid_utf8(*text))
      f.content = std::move(*text);
    out.push_back(std::move(f));
  }
  ::closedir(dir);
  return out;
}

core::json folder_files_json(const std::vector<FolderFile>& files) {
  core::json out = core::json::array();
  for (const auto& f : files) out.push_back({{"content", f.content}, {"file", f.file}});
  return out;
}

std::vector<std::string> line_diff(std::string_view a, std::string_view b) {
  std::vector<std::string> out;
  const auto a_lines = core::util::split_lines(a);
  const auto b_lines = core::util::split_lines(b);
  // Hash sets keep this linear; a search through the other list per line
  // would be quadratic on large files.
  const std::unordered_set<std::string_view> in_b(b_lines.begin(), b_lines.end());
  for (std::string_view line : a_lines) {
    if (out.size() == kMaxDiffLines) return out;
    // A line missing from b is listed as often as it occurs in a, while a line that b has at least
    // once is not listed, however the counts differ.
    if (!in_b.count(line)) out.push_back("- " + std::string(line));
  }
  if (out.size() == kMaxDiffLines) return out;
  const std::unordered_set<std::string_view> in_a(a_lines.begin(), a_lines.end());
  for (std::string_view line : b_lines) {
    if (out.size() == kMaxDiffLines) break;
    if (!in_a.count(line)) out.push_back("+ " + std::string(line));
  }
  return out;
}

}  // namespace settings
