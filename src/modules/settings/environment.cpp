/*
 * Answers two questions about what this process inherited: its variables with the files that may
 * set them, and its search path folder by folder. env turns each variable into a row through
 * variable_row, which decides on masking, and takes only names from environment.d files. path
 * splits PATH once and walks the pieces twice, first to describe each folder and then to find
 * tools that occur more than once. Paths shown to the user stay as written, while lookups of
 * system files go through host.path.
 */
#include "modules/settings/environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"

namespace settings {
namespace fs = std::filesystem;
using core::json;

namespace {

// The mask has a fixed width, so it does not follow the length of the value it replaces.
constexpr std::string_view kMask = "••••••••";
constexpr std::string_view kNote =
    "Values of variables that look like secrets (tokens, keys, passwords) are always masked. This is the "
    "environment of the Zerlap Orvan process, inherited from your session.";
// A file of environment.d is a few lines; anything bigger is not one.
constexpr size_t kEnvironmentDCap = 64 * 1024;

json variable_row(std::string_view name, std::string_view value) {
  // redact gets name and value as one text, so it can judge the value beside its name; any change
  // it makes counts as a find.
  const std::string pair = fmt::format("{}={}", name, value);
  // A harmless name still hides a value that carries a recognisable secret.
  const bool masked = core::util::is_secret_name(name) || core::util::redact(pair) != pair;
  // The length is that of the raw value in bytes, before repair or masking, and is given for
  // masked values too. An unmasked value passes redact once more after the repair, as the first
  // pass saw the raw bytes.
  return {{"name", core::util::repair_utf8(name)},
          {"value", masked ? std::string(kMask) : core::util::redact(core::util::repair_utf8(value))},
          {"masked", masked},
          {"length", value.size()}};
}

json environment_d(const fs::path& folder) {
  json rows = json::array();
  std::error_code ec;
  // A missing or unreadable folder sets ec at once and gives no rows; an error on the way ends the
  // loop and keeps the rows so far. Rows come in directory order.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Only regular files (or links to them) are opened, without blocking: a
    // FIFO or a device here must not hang the query.
    auto read = core::util::read_own_file(it->path(), kEnvironmentDCap);
    // A file that does not read as text still gets its row, with an empty list of names.
    const std::string text = read.state == core::util::OwnRead::State::Text
                                 ? core::util::repair_utf8(std::move(read.text))
                                 : std::string();
    json vars = json::array();
    for (auto& name : environment_d_names(text)) vars.push_back(std::move(name));
    rows.push_back({{"file", core::util::repair_utf8(it->path().native())}, {"vars", std::move(vars)}});
  }
  return rows;
}

}  // namespace

std::vector<std::string> environment_d_names(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view line : core::util::split_lines(text)) {
    auto eq = line.find('=');
    // "A=b=c" gives A. A line without "=" is skipped, and a name set twice is listed twice.
    if (eq != std::string_view::npos) names.push_back(core::util::trim(line.substr(0, eq)));
  }
  return names;
}

core::Envelope env(const core::Host& host) {
  std::vector<json> variables;
  for (const auto& [name, value] : host.env_all()) variables.push_back(variable_row(name, value));
  // By the name shown: a name that is no text is shown repaired.
  std::stable_sort(variables.begin(), variables.end(), [](const json& a, const json& b) {
    // get_ref throws when the member is no string; variable_row makes every name one. Names that
    // become equal through repair keep their order.
    return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
  });

  const fs::path home = host.home_dir();
  json sources = json::array();
  // Takes the path to show and the path to test apart: a system file is shown as /etc/... but
  // looked for where host.path puts it. An error while testing counts as not existing.
  auto source = [&](const fs::path& shown, const fs::path& real) {
    std::error_code ec;
    sources.push_back({{"file", core::util::repair_utf8(shown.native())}, {"exists", fs::exists(real, ec)}});
  };
  for (const char* rel :
       {".profile", ".bashrc", ".zshrc", ".bash_profile", ".config/environment.d", ".pam_environment"})
    source(home / rel, home / rel);
  for (const char* path : {"/etc/environment", "/etc/profile", "/etc/environment.d"}) source(path, host.path(path));

  return core::envelope::ok({{"variables", std::move(variables)},
                             {"sources", std::move(sources)},
                             {"environment_d", environment_d(home / ".config/environment.d")},
                             {"note", kNote}});
}

core::Envelope path(const core::Host& host) {
  const std::string value = host.env_text("PATH").value_or("");
  std::vector<std::string> pieces;
  // Keeps empty pieces, so n colons give n + 1 entries: "/bin::/sbin" gives "/bin", "" and
  // "/sbin". An unset PATH gives a single empty piece.
  for (size_t start = 0;;) {
    size_t colon = value.find(':', start);
    pieces.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }

  // An absolute folder is the host's; a relative one is this process's.
  auto on_host = [&host](const std::string& p) { return p.starts_with('/') ? host.path(p).native() : p; };
  json entries = json::array();
  // Compares the pieces as text: the first of two equal ones is no duplicate, and "/bin" and
  // "/bin/" count as different.
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& dir = pieces[i];
    const std::string read = on_host(dir);
    struct stat st {};
    // stat follows links and accepts a plain file too. st holds real values only when this is
    // true, so the mode and owner below depend on it.
    const bool exists = !dir.empty() && ::stat(read.c_str(), &st) == 0;
    json count = nullptr;
    std::error_code ec;
    // When the folder cannot be opened, count stays null, which differs from 0 for an empty one.
    // If a later step fails, the entries counted so far stand.
    fs::directory_iterator it(read, ec);
    if (!ec) {
      uint64_t n = 0;
      for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) ++n;
      count = n;
    }
    // Positions count from 1, as the user reads the list.
    entries.push_back({{"order", i + 1},
                       {"dir", dir},
                       {"exists", exists},
                       {"duplicate", !seen.insert(dir).second},
                       {"world_writable", exists && (st.st_mode & S_IWOTH) != 0},
                       {"owner_uid", exists ? json(st.st_uid) : json(nullptr)},
                       {"relative", dir.empty() || dir.front() != '/'},
                       {"count", std::move(count)}});
  }

  json shadowed = json::array();
  for (const char* tool : {"python3", "node", "git", "ls", "sudo", "cargo"}) {
    json candidates = json::array();
    // Goes in PATH order, so the candidates are listed in the order a search would meet them.
    for (const std::string& dir : pieces) {
      std::string candidate = fmt::format("{}/{}", dir, tool);
      std::error_code ec;
      if (fs::is_regular_file(on_host(candidate), ec)) candidates.push_back(std::move(candidate));
    }
    // A single find shadows nothing; it takes two for a row.
    if (candidates.size() >= 2) shadowed.push_back({{"tool", tool}, {"candidates", std::move(candidates)}});
  }
  return core::envelope::ok({{"entries", std::move(entries)}, {"shadowed", std::move(shadowed)}});
}

}  // namespace settings
