/*
 * Checks the configured APT sources against the downloaded lists and key files and reports what it
 * finds as issues. repo_health_data supplies the source rows and the file names of the lists
 * folder; repo_health_of turns each enabled row into a Source and predicts the list file names its
 * addresses should have produced. Along the way it counts identical entries, which are reported
 * after the loop once the counts are final. Addresses stay unmasked for matching and are masked as
 * they are put into an issue.
 */
#include "modules/updates/repo_health.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/repos.hpp"

namespace updates {
namespace fs = std::filesystem;
namespace {

// Sources of the distribution's own archives carry their key in the
// archive keyring package, so a missing Signed-By is no finding there.
constexpr std::string_view kOwnArchiveDomains[] = {"ubuntu.com", "debian.org"};

constexpr const char* kNoRelease =
    "No Release file downloaded \u2014 repository was unreachable, renamed or misconfigured at the last index refresh";

// The characters APT writes as %xx in list file names, besides control
// characters, blanks and bytes from 0x7F up.
constexpr std::string_view kQuoted = "\\|{}[]<>\"^~_=!@#$%^&*";

// A literal "_" is escaped while "/" becomes a plain "_", so the two stay distinct: "a_b/c" gives
// "a%5fb_c".
std::string quote(std::string_view s) {
  std::string out;
  for (char c : s) {
    // char may be signed; without the cast a byte from 0x80 up could be negative and would pass
    // for a control character.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || kQuoted.find(c) != std::string_view::npos)
      out += fmt::format("%{:02x}", u);
    else
      out += c == '/' ? '_' : c;
  }
  return out;
}

// An absent member and one that is not a string both give an empty string, so callers need no type
// checks.
std::string text_of(const core::json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}


// Finds the address among the words of a one-line entry, past the type and any bracketed options.
// "http" covers https as well.
bool is_uri_word(std::string_view w) {
  return (w.size() >= 4 && w.starts_with("http")) || (w.size() >= 5 && w.starts_with("file:")) ||
         (w.size() >= 6 && w.starts_with("cdrom:"));
}

// Common form of the two row shapes. uris may hold several addresses separated by blanks.
struct Source {
  std::string uris;
  std::vector<std::string> suites;
  std::string suites_text;  // as the entry gives it, for the duplicate key
  std::string types;
  std::string components;
};

// Rows with a "uris" string are read member by member, others from their "line". There, "deb
// [arch=amd64] ADDRESS noble main universe" gives type deb, suite noble and components "main
// universe". If no word looks like an address, uris stays empty and the row adds no download or
// duplicate issue.
Source source_of(const core::json& row) {
  Source s;
  if (auto u = row.find("uris"); u != row.end() && u->is_string()) {
    s.uris = u->get<std::string>();
    s.suites_text = text_of(row, "suites");
    for (auto w : core::util::split_words(s.suites_text)) s.suites.emplace_back(w);
    s.types = text_of(row, "types");
    s.components = text_of(row, "components");
  } else if (auto l = row.find("line"); l != row.end() && l->is_string()) {
    const std::string line = l->get<std::string>();
    auto words = core::util::split_words(line);
    for (size_t i = 0; i < words.size(); ++i) {
      if (!is_uri_word(words[i])) continue;
      s.uris = std::string(words[i]);
      // A one-line entry's suite is the word after its address.
      if (i + 1 < words.size()) {
        s.suites_text = std::string(words[i + 1]);
        s.suites.push_back(s.suites_text);
      }
      for (size_t c = i + 2; c < words.size(); ++c) s.components += (c > i + 2 ? " " : "") + std::string(words[c]);
      break;
    }
    if (!words.empty()) s.types = std::string(words[0]);
  }
  return s;
}

// A folder that cannot be opened gives an empty list, and then every address of an enabled source
// is reported as not downloaded.
std::vector<std::string> list_names_of(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) out.push_back(core::util::repair_utf8(std::string_view(e->d_name)));
  ::closedir(d);
  return out;
}

bool readable_metadata(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::string index_name_prefix(std::string_view uri) {
  std::string_view rest = uri;
  std::string authority;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0 &&
                                     rest.substr(0, colon).find('/') == std::string_view::npos) {
    rest.remove_prefix(colon + 1);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      std::string_view auth = rest.substr(0, slash);
      if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
      authority = std::string(auth);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
  }
  // Trailing slashes must go before quoting, which would turn them into underscores.
  std::string whole = authority + std::string(rest);
  while (!whole.empty() && whole.back() == '/') whole.pop_back();
  return quote(whole);
}

std::string index_name_piece(std::string_view text) { return quote(text); }

bool release_downloaded(const std::vector<std::string>& names, std::string_view uri,
                        const std::vector<std::string>& suites) {
  const std::string prefix = index_name_prefix(uri);
  // With exact set, the name must be the prefix plus just "InRelease" or "Release", so index files
  // of the same suite do not count. Otherwise anything may stand between prefix and ending.
  auto any_release = [&](const std::string& p, bool exact) {
    for (const auto& n : names) {
      if (!n.starts_with(p)) continue;
      const std::string_view tail = std::string_view(n).substr(p.size());
      if (exact ? tail == "InRelease" || tail == "Release" : n.ends_with("InRelease") || n.ends_with("_Release"))
        return true;
    }
    return false;
  };
  bool flat = suites.empty();
  // One flat suite switches the whole source to the loose match.
  for (const auto& s : suites) flat = flat || s.ends_with('/');
  if (flat) return any_release(prefix, false);
  // One downloaded suite is enough. The "_" closing the prefix keeps "noble" from matching the
  // files of "noble-updates".
  for (const auto& s : suites)
    if (any_release(prefix + "_dists_" + index_name_piece(s) + "_", true)) return true;
  return false;
}

core::json repo_health_of(const core::json& repos_data, const std::vector<std::string>& list_names,
                          const core::Host& host) {
  core::json repos = core::json::array();
  if (repos_data.is_object())
    if (auto it = repos_data.find("repositories"); it != repos_data.end() && it->is_array()) repos = *it;

  core::json issues = core::json::array();
  // Key: type, address, suites and components. deb and deb-src of one
  // source, or one suite's main and universe on two lines, are different
  // indexes, not a duplicate. The text shown is address and suites.
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  std::map<Key, size_t> seen;
  std::vector<Key> order;

  for (const auto& row : repos) {
    if (!row.is_object()) continue;
    // Only an explicit false disables a row; a missing member counts as enabled.
    if (auto e = row.find("enabled"); e != row.end() && *e == false) continue;
    const Source src = source_of(row);
    for (auto u : core::util::split_words(src.uris)) {
      if (!release_downloaded(list_names, u, src.suites))
        issues.push_back({{"severity", "warning"},
                          {"repo", software::mask_credentials(u)},
                          {"file", core::util::member_or_null(row, "file")},
                          {"issue", kNoRelease}});
      Key key{src.types, std::string(u), src.suites_text, src.components};
      // operator[] starts a new key at 0, so the key enters order on its first sighting only. The
      // map sorts by key, and order is what keeps the issues in configuration order.
      if (seen[key]++ == 0) order.push_back(key);
    }
    const auto signed_by = row.find("signed_by");
    // A missing member and a null one both mean that no key is given.
    const bool no_key = signed_by == row.end() || signed_by->is_null();
    if (text_of(row, "format") == "deb822" && no_key) {
      const std::string uris = text_of(row, "uris");
      bool own = false;
      for (auto d : kOwnArchiveDomains) own = own || uris.find(d) != std::string::npos;
      if (!own)
        issues.push_back({{"severity", "info"},
                          {"repo", software::mask_credentials(uris)},
                          {"file", core::util::member_or_null(row, "file")},
                          {"issue", "No Signed-By key specified"}});
    }
    if (!no_key && signed_by->is_string()) {
      const std::string key = signed_by->get<std::string>();
      // Only a value starting with "/" is a path to look for; Signed-By may also hold a
      // fingerprint or the key itself.
      if (!key.empty() && key.front() == '/' && !readable_metadata(host.path(key))) {
        auto uris = row.find("uris");
        issues.push_back({{"severity", "warning"},
                          {"repo", uris != row.end() && uris->is_string()
                                       ? core::json(software::mask_credentials(uris->get<std::string>()))
                                       : core::json(nullptr)},
                          {"file", core::util::member_or_null(row, "file")},
                          {"issue", fmt::format("Signed-By key {} is missing", key)}});
      }
    }
  }
  for (const auto& key : order) {
    const size_t n = seen[key];
    // Each repeated key yields one issue however often it occurs: three equal entries give a
    // single "Configured 3 times".
    if (n < 2) continue;
    issues.push_back({{"severity", "info"},
                      {"repo", software::mask_credentials(std::get<1>(key)) + " " + std::get<2>(key)},
                      {"issue", fmt::format("Configured {} times (duplicate entry)", n)}});
  }
  if (readable_metadata(host.path("/etc/apt/trusted.gpg")))
    issues.push_back(
        {{"severity", "info"}, {"repo", "-"}, {"issue", "Legacy /etc/apt/trusted.gpg keyring in use (deprecated)"}});
  // The total counts disabled rows too, since they are skipped in the loop but not removed.
  return {{"issues", std::move(issues)}, {"repositories", repos.size()}};
}

core::json repo_health_data(const core::Host& host) {
  return repo_health_of(software::repos_data(host.root), list_names_of(host.path("/var/lib/apt/lists")), host);
}

core::Envelope repo_health(const core::Host& host) { return modules::ok(repo_health_data(host)); }

}  // namespace updates
