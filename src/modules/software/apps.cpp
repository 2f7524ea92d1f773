/*
 * Builds the application catalogue by joining launcher rows with tables parsed from dpkg's
 * listings and snapd's reply. The parsing functions turn text or JSON into maps keyed by path or
 * name, and app_row() then only looks things up, so it runs no tools itself. apps() gathers the
 * listings and snaps on two threads while it reads the launchers, and must collect both before it
 * joins a row. categories() and unused() each call apps() afresh and reshape the rows of its
 * reply.
 */
#include "modules/software/apps.hpp"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/launchers.hpp"
#include "modules/software/orders.hpp"
#include "modules/software/packages.hpp"
#include "modules/software/snapd_list.hpp"

namespace software {
using core::json;

namespace {

struct CategoryRow {
  std::string_view category;
  std::string_view display;
};
// Order matters: the earliest row found in a launcher's list wins, whatever the order of that
// list. ["Utility", "Network"] gives "Internet", because the Network row stands above Utility.
constexpr CategoryRow kCategories[] = {
    {"Development", "Development"}, {"IDE", "Development"},   {"Game", "Games"},
    {"AudioVideo", "Multimedia"},   {"Audio", "Multimedia"},  {"Video", "Multimedia"},
    {"Graphics", "Graphics"},       {"Network", "Internet"},  {"WebBrowser", "Internet"},
    {"Office", "Office"},           {"Education", "Education"}, {"Science", "Science"},
    {"Settings", "Settings"},       {"System", "System"},     {"Utility", "Utilities"},
};

constexpr std::string_view kUnusedReason =
    "Based on the executable's last access time (relatime, approximate). Shared or helper binaries may be "
    "accessed without you using the app. Nothing is removed automatically.";

// Bounds each run separately; the two dpkg-query runs in apps() follow each other, so together
// they may take twice this.
constexpr auto kToolTimeout = std::chrono::seconds(30);

// Points into `row`, so the result is good only while `row` lives unchanged. A key that holds JSON
// null still gives a pointer; only a missing key or a non-object gives nullptr.
const json* member(const json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(key);
  return it == row.end() ? nullptr : &*it;
}

// A missing field becomes null, so the rows built with it keep the same keys.
json copied(const json& row, const char* key) {
  const json* v = member(row, key);
  return v ? *v : json(nullptr);
}

// A run that could not be made and one that exited with another code both give empty text, which
// the parsers turn into an empty table. Whoever needs the reason must read it from the result
// first.
std::string stdout_of(core::AppResult<core::exec::CommandOutput>&& r) {
  return r && r->code == 0 ? std::move(r->out) : std::string();
}

// The catalogue's rows, or none when the reply holds no array.
std::vector<json> app_rows_of(core::Envelope&& env) {
  json& data = env.value["data"];
  if (!data.is_array()) return {};
  return data.get<std::vector<json>>();
}

}  // namespace

std::string main_category(const json& categories) {
  // The table is the outer loop, which is what gives its order priority over the launcher's.
  // Entries that are not text are passed over.
  if (categories.is_array())
    for (const CategoryRow& row : kCategories)
      for (const json& c : categories)
        if (c.is_string() && c.get_ref<const std::string&>() == row.category) return std::string(row.display);
  return "Other";
}

std::unordered_map<std::string, std::string> owners_from(std::string_view dpkg_s) {
  std::unordered_map<std::string, std::string> out;
  for (std::string_view line : core::util::split_lines(dpkg_s)) {
    // Looks for colon and space together, since the colon before an architecture has no space
    // after it. "libc6:amd64, libc6:i386: /usr/share/x" splits after "i386"; the cuts at ',' and
    // then ':' leave "libc6".
    size_t sep = line.find(": ");
    if (sep == std::string_view::npos) continue;
    std::string_view pkg = line.substr(0, sep);
    pkg = pkg.substr(0, pkg.find(','));
    pkg = pkg.substr(0, pkg.find(':'));
    out.insert_or_assign(core::util::trim(line.substr(sep + 2)), std::string(pkg));
  }
  return out;
}

std::unordered_map<std::string, PackageFacts> package_facts_from(std::string_view listing) {
  std::unordered_map<std::string, PackageFacts> out;
  for (std::string_view line : core::util::split_lines(listing)) {
    size_t a = line.find('\t');
    if (a == std::string_view::npos) continue;
    size_t b = line.find('\t', a + 1);
    // Exactly two tabs are accepted. In "bash\t5.2\t7164" they are at 4 and 8, so the version is
    // the 3 characters from 5 and the size text starts at 9.
    if (b == std::string_view::npos || line.find('\t', b + 1) != std::string_view::npos) continue;
    out.insert_or_assign(std::string(line.substr(0, a)),
                         PackageFacts{std::string(line.substr(a + 1, b - a - 1)), kib_bytes(line.substr(b + 1))});
  }
  return out;
}

std::unordered_map<std::string, std::string> publishers_from(std::string_view listing) {
  std::unordered_map<std::string, std::string> out;
  for (std::string_view line : core::util::split_lines(listing)) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    out.insert_or_assign(std::string(line.substr(0, tab)), maintainer_name(line.substr(tab + 1)));
  }
  return out;
}

// Keeps a copy of each whole object, so the table does not depend on the reply it came from.
// Entries without a text name are left out, and a repeated name keeps the last.
std::unordered_map<std::string, json> snaps_by_name(const json& snaps) {
  std::unordered_map<std::string, json> out;
  if (!snaps.is_array()) return out;
  for (const json& s : snaps)
    if (const json* name = member(s, "name"); name && name->is_string())
      out.insert_or_assign(name->get<std::string>(), s);
  return out;
}

// Does not look at the source; callers check that. apps() passes this text to dpkg -S and
// app_row() looks the owner up by it, so both must take the path from here.
std::optional<std::string> system_launcher_path(const json& launcher) {
  const json* path = member(launcher, "path");
  if (!path || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

std::optional<json> app_row(const json& launcher, const AppTables& tables) {
  if (!launcher.is_object()) return std::nullopt;
  // Only a boolean true hides a launcher; a missing or differently typed "hidden" leaves it
  // visible.
  if (const json* hidden = member(launcher, "hidden"); hidden && hidden->is_boolean() && hidden->get<bool>())
    return std::nullopt;
  // Starts from a full copy, so the launcher's own fields reach the reply; the five keys set at
  // the end replace fields of the same name.
  json row = launcher;
  const json* source = member(launcher, "source");
  // Views text inside `launcher`, not `row`, so changing `row` cannot invalidate it.
  const std::string_view src = source && source->is_string() ? std::string_view(source->get_ref<const std::string&>())
                                                             : std::string_view();
  // Null means unknown. A launcher that is neither "snap" nor "system" keeps all four as null.
  json package = nullptr, version = nullptr, size = nullptr, publisher = nullptr;
  if (src == "snap") {
    const json* id = member(launcher, "id");
    std::string name = id && id->is_string() ? id->get<std::string>() : std::string();
    // The snap's name is the id up to the first underscore: "firefox_firefox.desktop" gives
    // "firefox". An id without one is used whole. The package is set from it even when snapd
    // listed no such snap.
    name = name.substr(0, name.find('_'));
    package = name;
    if (auto it = tables.snaps.find(name); it != tables.snaps.end()) {
      const json& snap = it->second;
      if (const json* v = member(snap, "version"); v && v->is_string()) version = *v;
      // A signed value is taken only when it is not negative, as the conversion to unsigned would
      // turn -1 into a huge size.
      if (const json* s = member(snap, "installed-size");
          s && s->is_number_integer() && (s->is_number_unsigned() || s->get<int64_t>() >= 0))
        size = s->get<uint64_t>();
      if (const json* p = member(snap, "publisher"))
        if (const json* d = member(*p, "display-name"); d && d->is_string()) publisher = *d;
    }
  } else if (src == "system") {
    // A system launcher that no package is found for keeps this empty version, with package, size
    // and publisher null.
    version = "";
    // A size the package database did not give stays unknown (null), never 0.
    const std::string path = system_launcher_path(launcher).value_or("");
    if (auto owner = tables.owner.find(path); owner != tables.owner.end()) {
      const std::string& pkg = owner->second;
      package = pkg;
      if (auto f = tables.facts.find(pkg); f != tables.facts.end()) {
        version = f->second.version;
        size = f->second.size;
      }
      if (auto p = tables.publisher.find(pkg); p != tables.publisher.end()) publisher = p->second;
    }
  }
  row["package"] = std::move(package);
  row["version"] = std::move(version);
  row["size"] = std::move(size);
  row["publisher"] = std::move(publisher);
  row["category"] = main_category(copied(launcher, "categories"));
  return row;
}

core::Envelope apps(const core::Host& host) {
  // The package database and snapd are read while the launchers are: they
  // need nothing from them.
  // The two listings one after the other: together they take a fraction of
  // dpkg -S, and one at a time they take less of the machine from it.
  std::string facts_failure;
  // The thread writes facts_failure by reference. That is sound because it is read only after
  // listings.get(), and because it is declared before the future, whose destructor waits for the
  // thread.
  auto listings = std::async(std::launch::async, [&host, &facts_failure] {
    auto listing = host.run("dpkg-query", {"-W", "-f=${Package}\t${Version}\t${Installed-Size}\n"}, kToolTimeout);
    // The failure is noted before the listing is moved into stdout_of(), which drops the reason.
    // Only this first listing sets it; without the second, publishers are null and the status is
    // unaffected.
    if (!listing)
      facts_failure = listing.error().message;
    else if (listing->code != 0)
      facts_failure = fmt::format("dpkg-query exited with code {}", listing->code);
    auto facts = package_facts_from(stdout_of(std::move(listing)));
    auto publishers = publishers_from(
        stdout_of(host.run("dpkg-query", {"-W", "-f=${Package}\t${Maintainer}\n"}, kToolTimeout)));
    return std::make_pair(std::move(facts), std::move(publishers));
  });
  // When snapd gives no answer the table is empty: snap rows still appear, with their version,
  // size and publisher null.
  auto snaps = std::async(std::launch::async, [&host] {
    auto r = snapd_snaps(host);
    return r ? snaps_by_name(r.value()) : std::unordered_map<std::string, json>();
  });

  std::vector<json> launchers = launcher_rows(host);
  AppTables tables;
  std::vector<std::string> args = {"-S"};
  for (const json& l : launchers)
    if (const json* s = member(l, "source"); s && s->is_string() && *s == "system")
      if (auto path = system_launcher_path(l)) args.push_back(std::move(*path));
  // The list starts with "-S" alone, so a size of 1 means there is no path to ask about and dpkg
  // is not run. All paths go in one run rather than one per launcher.
  if (args.size() > 1) tables.owner = owners_from(stdout_of(host.run("dpkg", args, kToolTimeout)));
  std::tie(tables.facts, tables.publisher) = listings.get();
  tables.snaps = snaps.get();

  json rows = json::array();
  for (const json& l : launchers)
    if (auto row = app_row(l, tables)) rows.push_back(std::move(*row));
  // The rows are sent even so; the status and message tell the reader why sizes and versions are
  // null.
  if (!facts_failure.empty())
    return core::envelope::avail(core::envelope::Status::Partial,
                                 fmt::format("Package sizes and versions unknown: {}", facts_failure), std::move(rows));
  return modules::ok(std::move(rows));
}

core::Envelope categories(const core::Host& host) {
  json groups = json::object();
  for (const json& app : app_rows_of(apps(host))) {
    const json* c = member(app, "category");
    const std::string category = c && c->is_string() ? c->get<std::string>() : "Other";
    // A category seen for the first time starts as null, which push_back turns into an array, so
    // only categories with an application appear.
    groups[category].push_back({{"id", copied(app, "id")}, {"name", copied(app, "name")}});
  }
  return modules::ok(std::move(groups));
}

std::optional<json> unused_row(const core::Host& host, const json& app, int64_t now, uint64_t days) {
  const json* exec = member(app, "exec");
  if (!exec || !exec->is_string()) return std::nullopt;
  auto words = core::util::split_words(exec->get_ref<const std::string&>());
  if (words.empty()) return std::nullopt;
  std::string binary;
  // An absolute path is taken as it stands; any other first word is looked up as a tool of the
  // host.
  if (words[0].starts_with('/')) {
    binary = std::string(words[0]);
  } else if (auto found = host.tool_lookup(words[0])) {
    binary = std::move(*found);
  } else {
    return std::nullopt;
  }
  struct stat st;
  // Follows symbolic links, so the time read is that of the program a link leads to.
  if (::stat(binary.c_str(), &st) != 0) return std::nullopt;
  const int64_t atime = st.st_atim.tv_sec > 0 ? static_cast<int64_t>(st.st_atim.tv_sec) : 0;
  // Whole days, rounded down: 200000 seconds give 2. An access time ahead of the clock gives 0 or
  // less.
  const int64_t idle = (now - atime) / 86400;
  // The range is checked before the cast; a larger `days` would turn negative and let every
  // program through. A program idle for exactly `days` is kept.
  if (days > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) || idle < static_cast<int64_t>(days))
    return std::nullopt;
  return json{{"id", copied(app, "id")},     {"name", copied(app, "name")},     {"package", copied(app, "package")},
              {"size", copied(app, "size")}, {"source", copied(app, "source")}, {"binary", binary},
              {"last_access_days", idle}};
}

core::Envelope unused(const core::Host& host, uint64_t days) {
  std::vector<json> apps_list = app_rows_of(apps(host));
  // Read once, so every row is measured against the same moment.
  const int64_t now = host.wall_ms() / 1000;
  std::vector<json> rows;
  for (const json& app : apps_list)
    if (auto row = unused_row(host, app, now, days)) rows.push_back(std::move(*row));
  sort_unused(rows);
  return modules::avail(modules::Status::Partial, kUnusedReason, json(std::move(rows)));
}

}  // namespace software
