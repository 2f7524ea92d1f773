// Leftover folders of removed software and broken shortcuts: the name rules
// as tables, the folder scans in a temporary home with set ages, and the two
// queries whole with fake tools.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/time.hpp"
#include "modules/cleanup/leftovers.hpp"
#include "modules/cleanup/scan.hpp"
#include "modules/cleanup/shortcuts.hpp"
#include "modules/fake_tools.hpp"
#include "modules/mod.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::write_file;

namespace {

// Tests how folders left by removed software and broken shortcuts are found. The name tests come
// first, since a folder counts as a leftover only when its normalised name matches nothing in the
// set of installed names. Folder tests then build a temporary home, set the ages last and pass in
// the current time, which makes the idle days exact. The query tests put the parts together with
// fake command-line tools and also check which commands were called.
constexpr int64_t kCleanDay = 86400;

// Whole seconds since the epoch, the unit in which the leftover scan takes its current time.
int64_t cleanup_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Modification (and access) time of one path, links not followed.
void cleanup_set_mtime(const fs::path& p, int64_t t) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  // A failed ASSERT leaves only this helper; the test that called it goes on and is marked as
  // failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A folder with one file, both last changed at t.
void cleanup_aged_folder(const fs::path& dir, int64_t t, size_t bytes = 10) {
  // The order is needed: creating the file changes the folder's own time, so the folder is set
  // last.
  write_file(dir / "f", std::string(bytes, 'x'));
  cleanup_set_mtime(dir / "f", t);
  cleanup_set_mtime(dir, t);
}

json cleanup_items_by_name(const json& data) {
  // The location is part of the key because the same folder name may occur under two roots, as
  // aged181 does below.
  json out = json::object();
  for (const json& row : data["items"]) out[row["location"].get<std::string>() + "/" + row["name"].get<std::string>()] = row;
  return out;
}

}  // namespace

// Letters and digits of any script are kept and lowered, everything else is dropped. In the last
// check the literal is split so that the hex escape does not take in the letters after it.
TEST(CleanupNames, NormalisedToLowerCaseLettersAndDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Code - OSS", "codeoss"},
      {"gtk-3.0", "gtk30"},
      {"org.gnome.Calculator", "orggnomecalculator"},
      {"Ünïcödé_Ω-2", "ünïcödéω2"},
      {"ΟΔΟΣ", "οδος"},            // final sigma
      {"日本語-アプリ", "日本語アプリ"},
      {"٣٤five", "٣٤five"},         // digits of other scripts are numeric
      {"a b\tc", "abc"},
      {"--__..", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanup::normalize_name(c.in), c.out) << c.in;
  // Invalid UTF-8 never stops it.
  EXPECT_EQ(cleanup::normalize_name("ab\xff\xfe" "cd"), "abcd");
}

TEST(CleanupNames, EachSourceAddsItsNamesAndPieces) {
  cleanup::NameSet set;
  // Each line adds its whole name and its pieces between hyphens. The carriage return is dropped,
  // and a whole name is kept however short, as x shows.
  cleanup::add_package_names(set, "libreoffice-core\npython3-gi\r\nx\n");
  for (const char* n : {"libreofficecore", "libreoffice", "core", "python3gi", "python3", "x"})
    EXPECT_TRUE(set.count(n)) << n;
  // Two letters are too short for a piece, though the whole name python3gi is in the set.
  EXPECT_FALSE(set.count("gi"));

  set.clear();
  // The cargo prefix is cut to get a further name, so cargo-watch gives watch beside cargowatch,
  // but cargo itself is not added. From a versioned folder such as numpy-1.26.4.dist-info the part
  // before the version is taken.
  for (const char* e : {"cargo-watch", "numpy-1.26.4.dist-info", "@angular", "@@cargo-cargo-abc_def", "pip"})
    cleanup::add_language_entry(set, e);
  EXPECT_EQ(set, (cleanup::NameSet{"watch", "cargowatch", "numpy", "numpy1264distinfo", "angular",
                                    "cargocargoabcdef", "pip"}));  // "abc" and "pip" pieces are too short

  set.clear();
  // An application id adds itself and its last dotted part; org and gnome would match too many
  // folders and are not added.
  cleanup::add_flatpak_entry(set, "org.gnome.Calculator");
  cleanup::add_flatpak_entry(set, "nodots");
  EXPECT_EQ(set, (cleanup::NameSet{"orggnomecalculator", "calculator", "nodots"}));

  set.clear();
  // Entries without a text name are passed over, and so is a reply that is not an array.
  cleanup::add_snap_names(set, json::parse(R"([{"name":"Hello-World"},{"name":3},{},"x",null])"));
  cleanup::add_snap_names(set, json::parse(R"({"name":"not-an-array"})"));
  EXPECT_EQ(set, (cleanup::NameSet{"helloworld"}));

  set.clear();
  // Both .desktop endings are cut from the id. Fields that are null or not text are skipped one by
  // one, so the second record still gives its name although its id is a number.
  cleanup::add_launcher_names(set, json::parse(R"([
    {"id":"org.mozilla.firefox.desktop.desktop","name":null,"exec":"/usr/bin/firefox %u"},
    {"id":5,"name":"My Tool","exec":null}, 7])"));
  for (const char* n : {"orgmozillafirefox", "mozilla", "firefox", "usrbinfirefoxu", "mytool", "tool"})
    EXPECT_TRUE(set.count(n)) << n;
  // Pieces of up to three letters are left out; tool, with four, is kept.
  for (const char* n : {"usr", "bin", "u", "org", "my"}) EXPECT_FALSE(set.count(n)) << n;
}

TEST(CleanupNames, ContainmentIgnoresShortNames) {
  // The empty name matters: it is contained in every text, so without a length rule it would make
  // each folder look installed.
  const cleanup::NameSet installed = {"libreofficecore", "obsidian", "abcdef", "vlc", ""};
  struct Case {
    const char* name;
    bool related;
  } cases[] = {
      {"libreoffice", true},     // contained in an installed name
      {"obsidianbackup", true},  // contains an installed name
      {"abc", false},            // 3 bytes: exact comparison only
      {"abcd", true},
      {"vlcdata", false},        // an installed name of 3 bytes is never searched for
      {"unrelated", false},
  };
  // Containment is tried both ways, but only with at least 4 bytes on the side being searched for:
  // abcd is found in abcdef, abc is not.
  for (const auto& c : cases) EXPECT_EQ(cleanup::related_to_installed(c.name, installed), c.related) << c.name;
}

TEST(CleanupProgramDirs, PathThenSystemFoldersThenLocalBin) {
  zorq_test::TempDir home;
  const std::vector<fs::path> fixed = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                                       "/sbin",           "/bin",           "/snap/bin", "/usr/games"};
  // Builds the whole expected list around the part that comes from PATH, since the order of the
  // search is checked as well.
  auto expect = [&](std::vector<fs::path> path_part) {
    path_part.insert(path_part.end(), fixed.begin(), fixed.end());
    path_part.push_back(home.path / ".local/bin");
    return path_part;
  };
  // The host's PATH and home, never this process's.
  zorq_test::ScopedEnv own("PATH", "/this/process");
  // Empty parts of PATH are dropped, where a shell would read them as the current folder. /usr/bin
  // then appears twice, once from PATH and once from the fixed list.
  struct Case {
    std::optional<std::string> path;
    std::vector<fs::path> first;
  } cases[] = {
      {"/opt/a::/usr/bin:", {"/opt/a", "/usr/bin"}},  // duplicates kept
      {"/opt/\xff", {}},                              // no text: left out
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    core::Host host;
    // The environment is present even when PATH is not set in it; that must give no PATH folders,
    // not those of this process.
    host.environment.emplace();
    if (c.path) (*host.environment)["PATH"] = *c.path;
    host.account = core::Host::Account{1000, "ann", home.path};
    EXPECT_EQ(cleanup::program_dirs(host), expect(c.first)) << c.path.value_or("(unset)");
  }
  // The folders of the machine under the host's root.
  zorq_test::TempDir root;
  core::Host host;
  host.root = root.path;
  host.environment = core::Host::Environment{{"PATH", "/opt/a"}};
  host.account = core::Host::Account{1000, "ann", home.path};
  std::vector<fs::path> rooted = {root.path / "opt/a"};
  // The leading slash is removed first, because joining an absolute path would replace the root
  // instead of extending it.
  for (const fs::path& f : fixed) rooted.push_back(root.path / f.relative_path());
  // The home folder is taken as given and is not placed under the root.
  rooted.push_back(home.path / ".local/bin");
  EXPECT_EQ(cleanup::program_dirs(host), rooted);
}

TEST(CleanupLeftovers, ConfidenceByIdleDays) {
  struct Case {
    std::optional<uint64_t> idle;
    const char* word;
  } cases[] = {{181, "likely"}, {180, "possible"}, {61, "possible"}, {60, "low"}, {0, "low"}, {std::nullopt, "low"}};
  // Both limits are exclusive: 181 days is likely but 180 only possible, and 61 is possible but 60
  // low. An unknown age is low.
  for (const auto& c : cases) EXPECT_EQ(cleanup::confidence(c.idle), c.word);
}

TEST(CleanupLeftovers, ScansTheThreeRootsWithAgesSizesAndExclusions) {
  zorq_test::TempDir home;
  // Read once and used both for setting the ages and for the scan, so a slow run cannot push a
  // folder over a limit.
  const int64_t now = cleanup_now();
  const fs::path config = home.path / ".config", share = home.path / ".local/share", cache = home.path / ".cache";
  cleanup_aged_folder(config / "aged181", now - 181 * kCleanDay, 300);
  cleanup_aged_folder(config / "aged180", now - 180 * kCleanDay, 200);
  // The five extra seconds do not count, as the age is cut to whole days.
  cleanup_aged_folder(share / "aged61", now - 61 * kCleanDay - 5, 100);
  cleanup_aged_folder(cache / "aged60", now - 60 * kCleanDay, 100);
  cleanup_aged_folder(cache / "aged181", now - 181 * kCleanDay, 50);  // same name, other root
  // The newest change anywhere in depth 3 counts; deeper ones do not.
  cleanup_aged_folder(config / "deepapp", now - 400 * kCleanDay);
  // Here c is at depth 3, so its 10 days decide the age. The file d, one level deeper and a day
  // old, must not, although its byte is part of the size: 10 + 1 + 1 = 12.
  write_file(config / "deepapp/a/b/c", "1");
  cleanup_set_mtime(config / "deepapp/a/b/c", now - 10 * kCleanDay);
  write_file(config / "deepapp/a/b/c2/d", "1");
  cleanup_set_mtime(config / "deepapp/a/b/c2/d", now - 1 * kCleanDay);
  // Creating the files gave these folders the current time, which would make the whole tree look
  // fresh, so they are set back after the last write.
  for (const char* d : {"deepapp/a/b/c2", "deepapp/a/b", "deepapp/a", "deepapp"})
    cleanup_set_mtime(config / d, now - 400 * kCleanDay);
  // A change in the future gives no idle days at all, and therefore low confidence.
  cleanup_aged_folder(config / "futureapp", now + 5 * kCleanDay);
  // Never listed.
  for (const char* d : {".hidden", "zerlap-orvan", "thumbnails", "Trash", "qt", "a-b", "installedtool",
                        "libreoffice", "abcd"})
    cleanup_aged_folder(config / d, now - 300 * kCleanDay);
  // Neither a plain file nor a link without a target is a folder, so both are ignored.
  write_file(config / "plainfile", "x");
  fs::create_symlink(home.path / "nowhere", config / "brokenlink");
  // Listed: 3-byte name that an installed name contains; a link to a folder.
  cleanup_aged_folder(config / "abc", now - 300 * kCleanDay);
  // It lies outside the scanned roots and is found only through the link; age and size are those
  // of the target.
  cleanup_aged_folder(home.path / "elsewhere", now - 300 * kCleanDay, 20);
  fs::create_symlink(home.path / "elsewhere", config / "linkedapp");
  // A name that is not UTF-8 does not stop the scan.
  cleanup_aged_folder(share / "bad\xff" "name", now - 300 * kCleanDay, 1);

  // abcdef hides the folder abcd but not abc, which is too short for containment.
  const cleanup::NameSet installed = {"installedtool", "libreofficecore", "abcdef"};
  json data = cleanup::leftover_data(home.path, installed, now);
  json by = cleanup_items_by_name(data);
  // Ten keys, one for each expected row below, so a folder that should be hidden would show up
  // here.
  EXPECT_EQ(by.size(), 10u) << data.dump(1);
  struct Expect {
    const char* key;
    json idle;
    const char* confidence;
    uint64_t size;
  } expects[] = {
      {"~/.config/aged181", 181, "likely", 300},   {"~/.config/aged180", 180, "possible", 200},
      {"~/.local/share/aged61", 61, "possible", 100}, {"~/.cache/aged60", 60, "low", 100},
      {"~/.cache/aged181", 181, "likely", 50},     {"~/.config/deepapp", 10, "low", 12},
      {"~/.config/futureapp", nullptr, "low", 10}, {"~/.config/abc", 300, "likely", 10},
      {"~/.config/linkedapp", 300, "likely", 20},  {"~/.local/share/bad\uFFFDname", 300, "likely", 1},
  };
  for (const auto& e : expects) {
    // Stops at a missing key, since reading it with brackets would insert a null row.
    ASSERT_TRUE(by.contains(e.key)) << e.key;
    const json& row = by[e.key];
    EXPECT_EQ(row["idle_days"], e.idle) << e.key;
    EXPECT_EQ(row["confidence"], e.confidence) << e.key;
    EXPECT_EQ(row["size"], e.size) << e.key;
  }
  // The path is the full one, while the location shown to the user starts with ~.
  EXPECT_EQ(by["~/.config/aged181"]["path"], (config / "aged181").string());
  // Largest first; equal sizes in the order found (roots, then listing).
  uint64_t last = UINT64_MAX, total = 0;
  for (const json& row : data["items"]) {
    EXPECT_LE(row["size"].get<uint64_t>(), last);
    last = row["size"].get<uint64_t>();
    total += last;
  }
  EXPECT_EQ(data["total"], total);
  EXPECT_EQ(data["items"][0]["name"], "aged181");

  // A home without any of the three folders gives an empty list and no error.
  zorq_test::TempDir empty;
  EXPECT_EQ(cleanup::leftover_data(empty.path, installed, now), json::parse(R"({"items":[],"total":0})"));
}

TEST(CleanupLeftovers, QueryIsPartialAndCountsPackagesLaunchersAndLanguageFolders) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The package zz-frompkgzz normalises to zzfrompkgzz, the name of one of the folders below.
  tools.prints("dpkg-query", "zz-frompkgzz\n");
  const int64_t old = cleanup_now() - 200 * kCleanDay;
  const fs::path config = home.path / ".config";
  // Four of the five folders are each covered by one source: package, launcher, node module or
  // command. If a source were not read, its folder would appear in the result.
  for (const char* d : {"zzfrompkgzz", "zzqqapp", "zzlaunchedzz", "zznodemodzz", "zzcommandzz"})
    cleanup_aged_folder(config / d, old);
  // The launcher's own name says nothing; the match comes from a piece of its Exec path.
  write_file(home.path / ".local/share/applications/l.desktop",
             "[Desktop Entry]\nType=Application\nName=x\nExec=/opt/zzlaunchedzz/run\n");
  fs::create_directories(home.path / ".nvm/versions/node/v20/lib/node_modules/zznodemodzz");
  write_file(home.path / ".local/bin/zzcommandzz", "");

  auto env = cleanup::orphaned_data(tools.host());
  EXPECT_EQ(env.value["_availability"]["status"], "partial");
  EXPECT_TRUE(env.value["_availability"]["reason"].get<std::string>().starts_with("Heuristic: folder names"));
  json by = cleanup_items_by_name(env.value["data"]);
  EXPECT_EQ(by.size(), 1u) << env.value.dump(1);
  EXPECT_EQ(by["~/.config/zzqqapp"]["confidence"], "likely");
  // The format argument itself ends in a newline, hence two at the end of the single recorded
  // call.
  EXPECT_EQ(tools.calls(), "dpkg-query -W -f=${Package}\n\n");

  // A failed package listing would leave the package's own folder looking orphaned.
  tools.prints("dpkg-query", "zz-frompkgzz\n", 2);
  // The output is the same as before and only the exit code differs, so a listing that failed is
  // not used even in part.
  env = cleanup::orphaned_data(tools.host());
  EXPECT_EQ(env.value["_availability"]["status"], "unsupported");
  EXPECT_EQ(env.value["_availability"]["reason"], "dpkg-query exited with code 2");
  EXPECT_EQ(env.value["data"], json::parse(R"({"items":[],"total":0})"));
}

TEST(CleanupExecProgram, FirstWordNamingAProgram) {
  struct Case {
    const char* exec;
    const char* program;
  } cases[] = {
      {"env LANG=C /opt/tool/bin/tool %f", "/opt/tool/bin/tool"},
      {"\"gimp-2.10\" %U", "gimp-2.10"},
      {"env -u X foo", "X"},
      {"env A=1", ""},
      {"A=1 B=/x/y", "B=/x/y"},  // holds "/": not an assignment
      {"'\"quoted\"'", "\"quoted\""},
      {"\"\" app", ""},
      {"\u2003 app\u00a0--x", "app"},
      {"", ""},
      {"   ", ""},
      {"--flag -x", ""},
  };
  // Words that are assignments, options or env are skipped. The argument of an option is not
  // recognised as such, so X is the answer for env -u X foo. One layer of quotes is removed, an
  // empty quoted word gives an empty result, and Unicode spaces separate words too.
  for (const auto& c : cases) EXPECT_EQ(cleanup::exec_program(c.exec), c.program) << c.exec;
}

TEST(CleanupShortcuts, LauncherProblemsByRule) {
  // Three separate roots show where each thing is looked for: the user's home, the machine's files
  // and the program folders.
  zorq_test::TempDir home, root, bin;
  write_file(home.path / "bin/tool", "");
  write_file(bin.path / "foundprog", "");
  // A Flatpak app counts as installed when it is found either for the user, under the home, or for
  // the system, under the host's root.
  fs::create_directories(home.path / ".local/share/flatpak/app/org.user.App");
  fs::create_directories(root.path / "var/lib/flatpak/app/org.sys.App");
  write_file(root.path / "opt/app/run", "");
  // A program folder that does not exist is passed over and the search goes on to the next.
  const std::vector<fs::path> dirs = {bin.path / "missing", bin.path};
  // TryExec decides before Exec: a missing one is a problem even if Exec is found, and an empty
  // one ends the check without a problem. For flatpak run the app is checked and not the flatpak
  // program, and a word without dots is not taken for an app id. When no program can be read from
  // a filled Exec, as with env A=1, nothing is reported.
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::optional<std::string> problem;
  } cases[] = {
      {{}, "No Exec= command"},
      {{{"Type", "Application"}, {"Exec", "  "}}, "No Exec= command"},
      {{{"Type", "Application"}, {"Exec", "foo"}}, "Program not found: foo"},
      {{{"Exec", "foundprog %U"}}, std::nullopt},  // no Type counts as an application
      {{{"Type", "Link"}, {"Exec", "foo"}}, std::nullopt},
      {{{"Type", "Directory"}}, std::nullopt},
      {{{"Exec", "foundprog"}, {"TryExec", "/opt/gone/app"}}, "Program not found: /opt/gone/app"},
      {{{"Exec", "foo"}, {"TryExec", ""}}, std::nullopt},
      {{{"Exec", "~/bin/tool"}}, std::nullopt},
      {{{"Exec", "~/bin/other"}}, "Program not found: ~/bin/other"},
      {{{"Exec", "/usr/bin/flatpak run --branch=stable org.example.App @@u %U @@"}},
       "Flatpak app org.example.App is not installed"},
      {{{"Exec", "flatpak run org.user.App"}}, std::nullopt},
      {{{"Exec", "flatpak run org.sys.App %f"}}, std::nullopt},
      {{{"Exec", "flatpak run nodots"}}, std::nullopt},
      {{{"Exec", "env -u X foundprog"}}, "Program not found: X"},
      {{{"Exec", "\"/opt/My App/app\""}}, "Program not found: /opt/My"},
      {{{"Exec", "env A=1"}}, std::nullopt},
      // A system path is looked for on the host's machine, not this one.
      {{{"Exec", "/opt/app/run --x"}}, std::nullopt},
      {{{"Exec", "/bin/sh -c true"}}, "Program not found: /bin/sh"},
  };
  for (const auto& c : cases) {
    software::DesktopEntry e(c.keys.begin(), c.keys.end());
    // Values such as /bin/sh exist on most machines, so the empty root proves that the host's
    // files are asked and not the test machine's.
    EXPECT_EQ(cleanup::launcher_problem(core::Host{.root = root.path}, e, home.path, dirs), c.problem)
        << (c.keys.empty() ? "" : c.keys.back().second);
  }
}

TEST(CleanupShortcuts, FindingsFolderByFolder) {
  zorq_test::TempDir home;
  const fs::path apps = home.path / ".local/share/applications", autostart = home.path / ".config/autostart",
                 local_bin = home.path / ".local/bin", desk = home.path / "Desk";
  for (const fs::path& d : {apps, autostart, local_bin}) fs::create_directories(d);
  write_file(apps / "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=nonexistentprog\n");
  write_file(apps / "ok.desktop", "[Desktop Entry]\nType=Application\nName=Ok\nExec=env LANG=C /bin/true\n");
  write_file(apps / "empty.desktop", "");
  // A link with the .desktop ending is read as a launcher, so without a target it is reported for
  // its missing command and not as a broken link.
  fs::create_symlink(home.path / "nowhere.desktop", apps / "dangling.desktop");
  // The ending is matched by case; in capitals it is no launcher and is reported as a link.
  fs::create_symlink("/nonexistent", apps / "CAPS.DESKTOP");
  write_file(autostart / "noname.desktop", "[Desktop Entry]\nExec=alsogone\n");
  fs::create_symlink("/nonexistent", local_bin / "gone");
  fs::create_symlink("/bin/true", local_bin / "works");
  // An empty launcher would be a finding in the menu folder, but in ~/.local/bin only links are
  // checked.
  write_file(local_bin / "nolink.desktop", "");
  fs::create_symlink("/nonexistent", local_bin / "bad\xff");
  write_file(desk / "d.desktop", "[Desktop Entry]\nExec=missingdesk\nName=D\n");

  auto folders = cleanup::shortcut_folders(home.path, desk);
  ASSERT_EQ(folders.size(), 4u);
  json items = cleanup::shortcut_findings(core::host(), folders, home.path, {"/usr/bin", "/bin"});
  json by = json::object();
  for (const json& r : items) by[r["path"].get<std::string>()] = r;
  // Eight findings: four in the menu folder, two in ~/.local/bin and one each in autostart and on
  // the desktop.
  EXPECT_EQ(items.size(), 8u) << items.dump(1);
  EXPECT_EQ(by[(apps / "gone.desktop").string()],
            json({{"path", (apps / "gone.desktop").string()}, {"name", "Gone"}, {"place", "Application menu (yours)"},
                  {"reason", "Program not found: nonexistentprog"}, {"kind", "launcher"}}));
  EXPECT_EQ(by[(apps / "empty.desktop").string()]["reason"], "No Exec= command");
  // Without a Name key the name is null; the file name is not put in its place.
  EXPECT_EQ(by[(apps / "empty.desktop").string()]["name"], nullptr);
  EXPECT_EQ(by[(apps / "dangling.desktop").string()]["reason"], "No Exec= command");
  EXPECT_EQ(by[(apps / "CAPS.DESKTOP").string()]["kind"], "symlink");
  EXPECT_EQ(by[(autostart / "noname.desktop").string()]["place"], "Startup applications");
  EXPECT_EQ(by[(desk / "d.desktop").string()]["place"], "Desktop");
  EXPECT_EQ(by[(local_bin / "gone").string()],
            json({{"path", (local_bin / "gone").string()}, {"name", "gone"}, {"place", "~/.local/bin"},
                  {"reason", "Link target missing: /nonexistent"}, {"kind", "symlink"}}));
  // The invalid byte is replaced in both path and name, so the result can be written as JSON.
  EXPECT_EQ(by[(local_bin / "bad\uFFFD").string()]["name"], "bad\uFFFD");
  // Folder order: the desktop first, ~/.local/bin last.
  EXPECT_EQ(items.front()["place"], "Desktop");
  EXPECT_EQ(items.back()["place"], "~/.local/bin");

  // Without a desktop folder the other three are still searched.
  EXPECT_EQ(cleanup::shortcut_folders(home.path, std::nullopt).size(), 3u);
}

TEST(CleanupShortcuts, QueryTakesTheDesktopFromXdgUserDir) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  // Each possible desktop folder holds one launcher with its own missing program, so the reason
  // reveals which folder was searched.
  write_file(home.path / "Desktop/a.desktop", "[Desktop Entry]\nExec=gone-a\n");
  write_file(home.path / "Other/b.desktop", "[Desktop Entry]\nExec=gone-b\n");
  write_file(home.path / "c.desktop", "[Desktop Entry]\nExec=gone-c\n");
  auto reasons = [](const zorq_test::FakeTools& tools) {
    core::Envelope env = cleanup::broken_shortcuts(tools.host());
    EXPECT_EQ(env.value["_availability"]["status"], "available");
    EXPECT_TRUE(env.value["data"]["note"].get<std::string>().starts_with("Only entries in your own folders"));
    std::vector<std::string> out;
    for (const json& r : env.value["data"]["items"]) out.push_back(r["reason"]);
    return out;
  };
  using V = std::vector<std::string>;
  {
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};  // no xdg-user-dir: ~/Desktop
    EXPECT_EQ(reasons(none), V{"Program not found: gone-a"});
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("xdg-user-dir", "  " + (home.path / "Other").string() + "\n");
    EXPECT_EQ(reasons(tools), V{"Program not found: gone-b"});
    EXPECT_EQ(tools.calls(), "xdg-user-dir DESKTOP\n");
    // The printed path is still good, but with exit code 1 it is not used.
    tools.prints("xdg-user-dir", "  " + (home.path / "Other").string() + "\n", 1);  // failed: ~/Desktop
    EXPECT_EQ(reasons(tools), V{"Program not found: gone-a"});
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // The home folder itself is accepted as the desktop, so the launcher directly inside it is
    // found.
    tools.prints("xdg-user-dir", home.path.string() + "\n");
    EXPECT_EQ(reasons(tools), V{"Program not found: gone-c"});
  }
  zorq_test::FakeTools blank{zorq_test::FakeTools::Reach::Host};
  // A blank answer from a successful call means no desktop folder at all, unlike a failed call,
  // which falls back to ~/Desktop.
  blank.prints("xdg-user-dir", " \n");
  EXPECT_EQ(reasons(blank), V{});
}

// The partial downloads are looked for in the asking user's downloads folder
// as the host's xdg-user-dir names it, not in this process's home.
TEST(CleanupItems, PartialDownloadsOfTheHostsUser) {
  zorq_test::TempDir home;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("xdg-user-dir", (home.path / "Fetched").string() + "\n");
  write_file(home.path / "Fetched/film.part", "12345");
  // Not a partial download, so it must stay out of the list whatever its age.
  write_file(home.path / "Fetched/fresh.txt", "1");
  core::Host host = tools.host();
  host.account = core::Host::Account{4242, "ann", home.path};
  // The clock is moved on by three days of 86,400,000 ms instead of ageing the file. The start is
  // captured once, so every reading is the same.
  host.wall_ms = [wall = core::util::now_ms_system()] { return wall + 3 * 86'400'000; };  // the file is 3 days old
  const json r = cleanup::items(host, "old_downloads_partial").value;
  EXPECT_EQ(r["data"]["items"], json::array({{{"path", (home.path / "Fetched/film.part").string()}, {"size", 5}}}))
      << r;
  // One call, asking for the download folder.
  EXPECT_EQ(tools.calls(), "xdg-user-dir DOWNLOAD\n");
}
