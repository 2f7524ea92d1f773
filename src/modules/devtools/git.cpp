/*
 * Reads the user's global Git settings by running git and turns the listing into display rows, a
 * few picked-out values and a list of issues. git locates the program, collects the listing, the
 * version and the credentials file test, and hands them to git_data, which runs no command and
 * touches no file. Values are judged raw through git_value and go through shown_git_value before
 * they are put in the reply.
 */
#include "modules/devtools/git.hpp"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/devtools/inventory.hpp"

namespace devtools {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr std::string_view kMask = "••••";
// Applies to each command separately, so the two runs in git can take up to twice this together.
constexpr auto kGitLimit = std::chrono::seconds(30);
// A global configuration is a few kilobytes; an include loop or a huge file
// is cut rather than held.
constexpr size_t kListingCap = 4 * 1024 * 1024;

// Null means the key is absent from the listing; a key set to nothing still gives a string.
json shown_or_null(std::string_view listing, std::string_view key) {
  auto v = git_value(listing, key);
  return v ? json(shown_git_value(key, *v)) : json(nullptr);
}

}  // namespace

std::string shown_git_value(std::string_view key, std::string_view value) {
  // A colon under a credential. key is taken as a sign of a URL that may hold a user and password,
  // so the whole value is masked; a plain helper name such as store stays readable.
  const bool masked = key.find("token") != std::string_view::npos ||
                      key.find("password") != std::string_view::npos ||
                      (key.starts_with("credential.") && value.find(':') != std::string_view::npos);
  return masked ? std::string(kMask) : core::util::redact(core::util::repair_utf8(value));
}

json git_config_rows(std::string_view listing) {
  json rows = json::array();
  for (std::string_view line : core::util::split_lines(listing)) {
    auto eq = line.find('=');
    // Only the first equals sign splits the line: "alias.lg=log --format=%h" gives the key
    // alias.lg and the value "log --format=%h".
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    // A key can carry a credential too (url.<base>.insteadof).
    rows.push_back({{"key", core::util::redact(core::util::repair_utf8(key))}, {"value", shown_git_value(key, value)}});
  }
  return rows;
}

std::optional<std::string> git_value(std::string_view listing, std::string_view key) {
  // The length test keeps line[key.size()] in range, and the equals sign rules out longer keys.
  // For user.name, "user.name=Ann" has 13 characters against 9 and yields Ann, while
  // "user.names=x" has an s at index 9 and is passed over.
  for (std::string_view line : core::util::split_lines(listing))
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
  return std::nullopt;
}

json git_data(std::string_view listing, const std::optional<std::string>& version, bool credentials_file) {
  json issues = json::array();
  // An empty listing is valid input: it gives no config rows, null for each picked-out value and
  // both identity issues.
  if (!git_value(listing, "user.name")) issues.push_back("user.name not set");
  if (!git_value(listing, "user.email")) issues.push_back("user.email not set");
  // The raw value decides; only what is shown is masked.
  if (git_value(listing, "credential.helper") == "store")
    issues.push_back("credential.helper=store keeps passwords/tokens in plain text (~/.git-credentials)");
  return {{"version", version ? json(core::util::repair_utf8(*version)) : json(nullptr)},
          {"config", git_config_rows(listing)},
          {"user_name", shown_or_null(listing, "user.name")},
          {"user_email", shown_or_null(listing, "user.email")},
          {"signing", shown_or_null(listing, "commit.gpgsign")},
          {"default_branch", shown_or_null(listing, "init.defaultbranch")},
          {"credential_helper", shown_or_null(listing, "credential.helper")},
          {"plaintext_credentials_file", credentials_file},
          {"issues", std::move(issues)}};
}

core::Envelope git(const core::Host& host) {
  auto program = find_tool("git", host);
  if (!program) return core::envelope::missing("git");
  std::string listing;
  // Without a global file git ends 128 and lists nothing; a cut listing is read as far as it goes.
  if (auto out = host.run_capped(*program, {"config", "--global", "--list"}, kGitLimit, kListingCap);
      out && (out->code == 0 || out->stdout_cut))
    listing = std::move(out->out);
  std::error_code ec;
  // The error_code overload turns a failed test into false instead of an exception.
  const bool credentials_file = fs::exists(host.home_dir() / ".git-credentials", ec);
  std::optional<std::string> version;
  // A failed or timed-out version command leaves the version null and does not spoil the rest of
  // the reply.
  if (auto out = host.run(*program, {"--version"}, kGitLimit); out && out->code == 0) version = core::util::trim(out->out);
  return core::envelope::ok(git_data(listing, version, credentials_file));
}

}  // namespace devtools
