/*
 * Reads the preference files of the browsers found under a home folder and turns each into label
 * and value rows. browser_profiles visits the folders and passes what it reads to firefox_settings
 * or chromium_settings; browsers_in wraps the result in a reply. The tables at the top decide
 * which settings appear and in what order. A Firefox preference that is not set is shown as its
 * default, while an absent Chromium one is passed on as null.
 */
#include "modules/security/browsers.hpp"

#include <sys/stat.h>

#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "modules/security/dir.hpp"
#include "modules/security/rows.hpp"
#include "modules/security/text_files.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

namespace {

// The fallback is display text, not a parsed value, which is why the default of a string
// preference carries its own quotes.
struct FirefoxRow {
  std::string_view label, pref, fallback;
};
constexpr std::array<FirefoxRow, 8> kFirefoxRows = {{
    {"Enhanced Tracking Protection", "browser.contentblocking.category", "\"standard\" (default)"},
    {"Do Not Track / GPC", "privacy.globalprivacycontrol.enabled", "false (default)"},
    {"HTTPS-Only mode", "dom.security.https_only_mode", "false (default)"},
    {"Telemetry upload", "datareporting.healthreport.uploadEnabled", "true (default)"},
    {"Studies", "app.shield.optoutstudies.enabled", "true (default)"},
    {"Clear history on close", "privacy.sanitize.sanitizeOnShutdown", "false (default)"},
    {"Saved passwords prompt", "signon.rememberSignons", "true (default)"},
    {"DNS over HTTPS mode", "network.trr.mode", "0 (default/off)"},
}};

// A pointer must start with "/", since pointer_value drops the first character of each step
// without looking at it.
struct ChromiumRow {
  std::string_view label, pointer;
};
constexpr std::array<ChromiumRow, 7> kChromiumRows = {{
    {"Do Not Track", "/enable_do_not_track"},
    {"Third-party cookies blocked", "/profile/cookie_controls_mode"},
    {"Safe Browsing", "/safebrowsing/enabled"},
    {"Enhanced Safe Browsing", "/safebrowsing/enhanced"},
    {"Password manager", "/credentials_enable_service"},
    {"Search suggestions", "/search/suggest_enabled"},
    {"HTTPS-First", "/https_only_mode_enabled"},
}};

struct ChromiumBrowser {
  std::string_view name, folder;
};
// Folders are relative to the home folder and must not start with "/": joining an absolute path to
// home would discard home.
constexpr std::array<ChromiumBrowser, 5> kChromiumBrowsers = {{
    {"Google Chrome", ".config/google-chrome"},
    {"Chromium", ".config/chromium"},
    {"Chromium (snap)", "snap/chromium/common/chromium"},
    {"Brave", ".config/BraveSoftware/Brave-Browser"},
    {"Microsoft Edge", ".config/microsoft-edge"},
}};

// Preferences files run to a few MB; anything far beyond is no profile.
constexpr size_t kPrefsCap = 64u << 20;

}  // namespace

json firefox_settings(const std::optional<std::string>& prefs) {
  const std::string_view text = prefs ? std::string_view(*prefs) : std::string_view();
  std::vector<std::pair<std::string, json>> rows;
  for (const auto& r : kFirefoxRows) {
    auto v = firefox_pref(text, r.pref);
    // Global Privacy Control wins whenever set; Do Not Track stands in.
    if (!v && r.pref == "privacy.globalprivacycontrol.enabled") v = firefox_pref(text, "privacy.donottrackheader.enabled");
    rows.emplace_back(r.label, v ? *v : std::string(r.fallback));
  }
  return browser_setting_rows(rows);
}

// Takes one key per turn: "/search/suggest_enabled" first looks up "search" and keeps
// "/suggest_enabled", then looks that up and has nothing left. A step into an array or a plain
// value gives null, and an empty pointer gives the whole document. The "~" escapes of JSON Pointer
// are not decoded, so keys must be written literally.
json pointer_value(const json& doc, std::string_view pointer) {
  const json* at = &doc;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);  // the "/"
    const size_t end = pointer.find('/');
    const std::string key(pointer.substr(0, end));
    // The rest keeps its leading "/", which the next turn removes.
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return *at;
}

json chromium_settings(const json& doc) {
  std::vector<std::pair<std::string, json>> rows;
  for (const auto& r : kChromiumRows) rows.emplace_back(r.label, pointer_value(doc, r.pointer));
  return browser_setting_rows(rows);
}

json browser_profiles(const fs::path& home) {
  json out = json::array();
  for (const char* root : {".mozilla/firefox", "snap/firefox/common/.mozilla/firefox"}) {
    auto entries = list_folder(home / root);
    // A root that is absent or is itself a link is skipped, because list_folder opens neither.
    if (!entries) continue;
    for (const auto& e : *entries) {
      const fs::path prefs = home / root / e.name / "prefs.js";
      struct stat st {};
      // This picks the profiles out of the listing: plain files such as profiles.ini, and folders
      // without a prefs.js, drop out here.
      if (::stat(prefs.c_str(), &st) != 0) continue;
      out.push_back({{"browser", "Firefox"},
                     {"profile", name_text(e.name)},
                     {"settings", firefox_settings(regular_text(prefs, kPrefsCap))}});
    }
  }
  for (const auto& b : kChromiumBrowsers) {
    auto text = core::util::read_regular_file(home / b.folder / "Default/Preferences", kPrefsCap);
    // Without a readable Preferences file the browser is taken as not there and gets no entry.
    if (!text) continue;
    auto doc = core::json_io::parse(*text);
    // A file that does not parse still gets its entry: the empty object makes each pointer lookup
    // come back null.
    out.push_back({{"browser", b.name},
                   {"profile", "Default"},
                   {"settings", chromium_settings(doc ? *doc : json::object())}});
  }
  return out;
}

core::Envelope browsers_in(const fs::path& home) {
  json profiles = browser_profiles(home);
  // Finding no profile is told apart from a normal reply by its status, while the data stays an
  // array.
  if (profiles.empty())
    return core::envelope::avail(core::envelope::Status::Unsupported,
                                 "No supported browser profiles found (Firefox, Chrome, Chromium, Brave, Edge)",
                                 json::array());
  return core::envelope::ok(std::move(profiles));
}

core::Envelope browsers(const core::Host& host) { return browsers_in(host.home_dir()); }

}  // namespace security
