// The row readers of the software and cleanup modules under random and
// broken input: desktop texts cut anywhere or not UTF-8, tool output with
// stray tabs and separators, JSON of every type where rows are expected,
// file names that are not UTF-8, and 100,000 launchers. Nothing may crash,
// hang or produce invalid UTF-8.
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "modules/cleanup/leftovers.hpp"
#include "modules/cleanup/shortcuts.hpp"
#include "modules/software/apps.hpp"
#include "modules/software/desktop.hpp"
#include "modules/software/launchers.hpp"
#include "modules/software/orders.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::write_file;

namespace {

// The tests with random input start from this seed plus 0, 1 or 2, so each has its own repeatable
// sequence, whichever tests run with it.
constexpr uint32_t kRowsSeed = 0x5eed32;

// The name holds multi-byte characters, so a cut can fall inside one and leave broken UTF-8. The
// second group has a Name of its own, which gives the parser a later value for the same key.
const std::string kRowsDesktop =
    "[Desktop Entry]\nType=Application\nName=Ünïcode Ω app\nComment=c\nCategories=Game;Utility;\n"
    "Exec=env A=1 /opt/app/bin/app --token=abc123 %U\nTerminal=true\nIcon=i\n"
    "[Desktop Action x]\nName=Other\n";

// Pieces that matter to the readers, glued at random with random bytes.
std::string rows_random_text(std::mt19937& rng, size_t max_len) {
  // Some pieces are the start of a multi-byte character without its end, so whether they become
  // valid depends on what is glued on next. The long run of nines does not fit a 64-bit integer.
  static const std::vector<std::string> pieces = {
      "[Desktop Entry]", "\n", "\r\n", "=", "Type=Application", "Name=", "Exec=", "Categories=", ";", "\t",
      ": ", ",", ":", "-", "_", ".", " ", "\"", "'", "~", "%U", "flatpak run ", "env ", "\xff", "\xc3", "\xe2\x82",
      "\xf0\x9f\x98\x80", "Σ", "İ", "\u00a0", "\u2003", "+12", "99999999999999999999999", "/", "@@u"};
  std::uniform_int_distribution<size_t> len(0, max_len), pick(0, pieces.size() - 1), byte(0, 255), coin(0, 3);
  std::string out;
  const size_t n = len(rng);
  // The length is tested before a piece is added, so the text may pass n by part of the last
  // piece: with n = 12 and 11 bytes so far, "Type=Application" brings it to 27. n = 0 gives an
  // empty text.
  while (out.size() < n) {
    // One step in four adds a raw byte, which may be NUL or break a character; the others add a
    // whole piece.
    if (coin(rng) == 0) out += static_cast<char>(byte(rng));
    else out += pieces[pick(rng)];
  }
  return out;
}

// Containers are possible at depths 0 to 2, and depth 3 yields scalars, so the recursion ends.
// Integers cover the whole signed and unsigned 64-bit ranges.
json rows_random_json(std::mt19937& rng, int depth = 0) {
  std::uniform_int_distribution<int> kind(0, depth > 2 ? 5 : 7);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2: return std::uniform_int_distribution<int64_t>(INT64_MIN, INT64_MAX)(rng);
    case 3: return std::uniform_int_distribution<uint64_t>(0, UINT64_MAX)(rng);
    case 4: return std::uniform_real_distribution<double>(-1e9, 1e9)(rng);
    // The text is repaired because dump() throws on a string that is not UTF-8, and the row
    // builder test dumps each value for its trace.
    case 5: return core::util::repair_utf8(rows_random_text(rng, 20));
    case 6: {
      json a = json::array();
      for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) a.push_back(rows_random_json(rng, depth + 1));
      return a;
    }
    default: {
      static const char* keys[] = {"id", "name", "exec", "path", "source", "hidden", "categories", "version",
                                   "installed-size", "publisher", "display-name", "last_access_days", "packages"};
      json o = json::object();
      for (const char* k : keys)
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) o[k] = rows_random_json(rng, depth + 1);
      // This comes after the loop so that a known source replaces whatever random value the loop
      // put there. Without it a source would hardly ever match one the code branches on.
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        o["source"] = std::vector<const char*>{"system", "snap", "flatpak", "user"}[rng() % 4];
      return o;
    }
  }
}

// Every string in a JSON value is valid UTF-8 (so it can be written out).
bool rows_all_utf8(const json& v) {
  if (v.is_string()) return core::util::is_valid_utf8(v.get_ref<const std::string&>());
  // Iterating over an object yields its values, so its keys need the separate pass below. An empty
  // array or object passes.
  if (v.is_structured())
    for (const json& e : v)
      if (!rows_all_utf8(e)) return false;
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!core::util::is_valid_utf8(it.key())) return false;
  return true;
}

}  // namespace

TEST(SoftwareRowsRandom, TextReadersNeverFailOnBrokenInput) {
  std::mt19937 rng(kRowsSeed);
  const fs::path home = "/home/nobody";
  for (int i = 0; i < 3000; ++i) {
    // A valid entry cut anywhere, or random text.
    std::string text = i % 2 ? kRowsDesktop.substr(0, rng() % (kRowsDesktop.size() + 1)) : rows_random_text(rng, 300);
    // One generator runs through all rounds, so the state at round i depends on the rounds before
    // it: to repeat a failure, replay from round 0 with this seed.
    SCOPED_TRACE(testing::Message() << "seed " << kRowsSeed << " round " << i);
    auto entry = software::parse_desktop_entry(text);
    // Broken text has to get through the parser, but the promise of a valid row is checked just
    // for text that was valid to begin with.
    if (core::util::is_valid_utf8(text)) {
      json row = software::launcher_row(entry, "x.desktop", "/x.desktop", "system");
      ASSERT_TRUE(rows_all_utf8(row));
      (void)software::main_category(row["categories"]);
      (void)cleanup::launcher_problem(core::host(), entry, home, {"/nonexistent-zorq"});
    }
    (void)software::owners_from(text);
    (void)software::package_facts_from(text);
    (void)software::publishers_from(text);
    std::string program = cleanup::exec_program(text);
    EXPECT_LE(program.size(), text.size());
    ASSERT_TRUE(core::util::is_valid_utf8(cleanup::normalize_name(text)));
    // One set takes the names from the three readers in turn, so the loop after them checks what
    // any of them added.
    cleanup::NameSet set;
    cleanup::add_package_names(set, text);
    cleanup::add_language_entry(set, text);
    cleanup::add_flatpak_entry(set, text);
    for (const std::string& n : set) ASSERT_TRUE(core::util::is_valid_utf8(n));
  }
}

TEST(SoftwareRowsRandom, RowBuildersAcceptJsonOfEveryType) {
  std::mt19937 rng(kRowsSeed + 1);
  software::AppTables tables;
  tables.owner = {{"/a", "p"}};
  tables.facts = {{"p", {"1", 2}}};
  // The size is a fraction and the publisher an array, so the lookup table holds wrong types as
  // well as the rows.
  tables.snaps = software::snaps_by_name(json::parse(R"([{"name":"s","installed-size":1.5,"publisher":[]}])"));
  std::vector<json> rows;
  for (int i = 0; i < 3000; ++i) {
    json v = rows_random_json(rng);
    SCOPED_TRACE(v.dump());
    auto row = software::app_row(v, tables);
    if (row) { EXPECT_TRUE((*row)["category"].is_string()); }
    (void)software::main_category(v);
    (void)software::snaps_by_name(v);
    (void)software::unused_row(core::host(), v, 0, 0);
    cleanup::NameSet set;
    cleanup::add_snap_names(set, v);
    cleanup::add_launcher_names(set, v);
    // The same value goes in bare and then as the single element of an array, so it is read once
    // as the list and once as a row in it.
    cleanup::add_launcher_names(set, json::array({v}));
    // The move has to stay last, as the calls above still read v. The trace keeps its own text
    // from dump().
    rows.push_back(std::move(v));
  }
  // Each order gets its own copy and so starts from the same unsorted values. Many of them are not
  // objects or have no name of text type, which the comparisons must cope with.
  auto a = rows, b = rows, c = rows, d = rows;
  software::sort_launchers(a);
  software::sort_unused(b);
  software::sort_licences(c);
  software::sort_search_results("ab", d);
  EXPECT_EQ(a.size(), rows.size());
  EXPECT_EQ(d.size(), rows.size());
}

TEST(SoftwareRowsRandom, LauncherFoldersWithBrokenFilesAndNames) {
  std::mt19937 rng(kRowsSeed + 2);
  zorq_test::TempDir home, root;
  // HOME points at the temporary folder before any reader runs, so a lookup through it finds these
  // launchers and not those of whoever runs the test.
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  const fs::path user = home.path / ".local/share/applications";
  for (int i = 0; i < 400; ++i) {
    std::string name = rows_random_text(rng, 12);
    // A slash would turn the name into a path with subfolders, and a NUL would end it early at the
    // system call. Both go before the test for an empty name, because a name of NULs alone becomes
    // empty here.
    std::replace(name.begin(), name.end(), '/', '_');
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    if (name.empty() || name == "." || name == "..") continue;
    std::string text = i % 2 ? kRowsDesktop.substr(0, rng() % (kRowsDesktop.size() + 1)) : rows_random_text(rng, 200);
    write_file(user / (name + ".desktop"), text);
  }
  // Over the size cap: read as empty, not loaded whole.
  write_file(user / "huge.desktop", kRowsDesktop + std::string(software::kDesktopFileCap, '#'));
  // The file starts with a valid entry, so an empty result shows that the size decided and not the
  // content.
  EXPECT_TRUE(software::desktop_entry(user / "huge.desktop").empty());

  auto rows = software::launcher_rows(core::Host{.root = root.path});
  for (const json& r : rows) ASSERT_TRUE(rows_all_utf8(r)) << r.dump(-1, ' ', true);
  // An entry read as empty must not turn into a row without a name.
  for (const json& r : rows) EXPECT_NE(r["id"], "huge.desktop");
  // The cleanup module reads the same broken files through its own path, and its findings have to
  // be valid UTF-8 too.
  json items = cleanup::shortcut_findings(core::host(), cleanup::shortcut_folders(home.path, std::nullopt), home.path, {});
  ASSERT_TRUE(rows_all_utf8(items));
}

// A hundred thousand launchers through the readers, rows and orders.
TEST(SoftwareRowsRandom, HundredThousandLaunchers) {
  const int n = 100000;
  std::vector<json> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    // 7919 shares no factor with 100000, so the numbers 0 to 99999 each come up once but out of
    // order: i = 1 gives 7919 and i = 13 gives 2947. The largest product, about 792 million, still
    // fits an int.
    const std::string text = "[Desktop Entry]\nType=Application\nName=App " + std::to_string((i * 7919) % n) +
                             "\nCategories=Utility;\nExec=/usr/bin/app" + std::to_string(i) + " %U\n";
    const std::string id = "app" + std::to_string(i) + ".desktop";
    rows.push_back(software::launcher_row(software::parse_desktop_entry(text), id, "/usr/share/applications/" + id,
                                          "system"));
  }
  software::sort_launchers(rows);
  // The names compare as plain text, so "App 10" comes before "App 2".
  for (size_t i = 1; i < rows.size(); ++i)
    ASSERT_LE(rows[i - 1]["name"].get_ref<const std::string&>(), rows[i]["name"].get_ref<const std::string&>());
  software::AppTables tables;
  size_t apps = 0;
  for (const json& r : rows)
    if (auto row = software::app_row(r, tables)) apps += (*row)["category"] == "Utilities";
  EXPECT_EQ(apps, static_cast<size_t>(n));
  cleanup::NameSet set;
  // The rows are moved into the array, so this must follow the loops that read them.
  cleanup::add_launcher_names(set, json(std::move(rows)));
  // A launcher may add more than one name, so the launcher count is a lower bound.
  EXPECT_GE(set.size(), static_cast<size_t>(n));
}

// A folder of ten thousand launchers: one row per id, in name order. The
// files are links to a hundred distinct ones, which keeps the folder cheap
// to make on a busy disk.
TEST(SoftwareRowsRandom, TenThousandLauncherFiles) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  const fs::path sys = root.path / "usr/share/applications";
  const int n = 10000, distinct = 100;
  // 37 shares no factor with 100, so the hundred files get a hundred different names in mixed
  // order: i = 3 gives "App 11".
  for (int i = 0; i < distinct; ++i)
    write_file(sys / ("app" + std::to_string(i) + ".desktop"),
               "[Desktop Entry]\nType=Application\nName=App " + std::to_string((i * 37) % distinct) + "\n");
  // Starts after the real files, since a link cannot replace an existing name. app205.desktop, for
  // example, is a link to app5.desktop. Hard links need both names on one file system, which the
  // shared folder ensures.
  for (int i = distinct; i < n; ++i)
    ASSERT_EQ(::link((sys / ("app" + std::to_string(i % distinct) + ".desktop")).c_str(),
                     (sys / ("app" + std::to_string(i) + ".desktop")).c_str()),
              0);
  auto rows = software::launcher_rows(core::Host{.root = root.path});
  // Links to the same file still count as separate launchers, because the id comes from the file
  // name.
  ASSERT_EQ(rows.size(), static_cast<size_t>(n));
  // A hundred rows share each name, so neighbours may be equal and the check is "not greater"
  // instead of "less".
  for (size_t i = 1; i < rows.size(); ++i)
    ASSERT_LE(rows[i - 1]["name"].get_ref<const std::string&>(), rows[i]["name"].get_ref<const std::string&>());
}
