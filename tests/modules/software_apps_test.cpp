// The application catalogue: the tool-output readers, one row per launcher
// by source, the unused-application rows with set access times, and the
// three queries whole with fake dpkg tools and a temporary home.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/software/apps.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::write_file;

namespace {

// Whole seconds since the Unix epoch, the unit that apps_set_atime takes.
int64_t apps_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sets the access time alone: UTIME_OMIT leaves the modification time as it is. ASSERT needs a
// void function and returns only from this helper, so a caller carries on after a failure here.
void apps_set_atime(const fs::path& p, int64_t t) {
  struct timespec ts[2] = {{t, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

// Lookup tables for the row tests, with gaps on purpose: "ghost" owns a launcher and has a
// publisher but no version or size, and the snap "bare" carries fields of the wrong type or range.
software::AppTables apps_tables() {
  software::AppTables t;
  t.owner = {{"/usr/share/applications/ed.desktop", "editor"}, {"/usr/share/applications/nofacts.desktop", "ghost"}};
  t.facts = {{"editor", {"1.2-3", 4096}}};
  t.publisher = {{"editor", "Ed Team"}, {"ghost", "Ghost Team"}};
  t.snaps = {{"hello", json::parse(R"({"name":"hello","version":"2.10","installed-size":65536,
                                       "publisher":{"display-name":"Canonical","validation":"verified"}})")},
             {"bare", json::parse(R"({"name":"bare","version":3,"installed-size":-1,"publisher":"x"})")}};
  return t;
}

}  // namespace

TEST(SoftwareAppTables, ReadersOfDpkgOutput) {
  // Five distinct keys come out. The "dpkg-query:" message also contains a colon and a blank, so
  // it is stored under the rest of its text, a key no launcher path equals. The line without a
  // separator is skipped.
  auto owners = software::owners_from(
      "vim-common: /usr/share/applications/vim.desktop\n"
      "libfoo:amd64, libfoo:i386: /usr/share/applications/foo.desktop  \n"
      "a, b: /usr/share/applications/two.desktop\n"
      "dpkg-query: no path found matching pattern /x.desktop\n"  // a later line for another key
      "no separator here\n"
      "first: /same\nsecond: /same\n");
  EXPECT_EQ(owners.at("/usr/share/applications/vim.desktop"), "vim-common");
  // Of several owners the first is taken and its architecture removed: "libfoo:amd64, libfoo:i386"
  // gives libfoo. Blanks after the path are cut off, or the lookup by path would miss.
  EXPECT_EQ(owners.at("/usr/share/applications/foo.desktop"), "libfoo");
  EXPECT_EQ(owners.at("/usr/share/applications/two.desktop"), "a");
  // When a path appears twice the later line wins.
  EXPECT_EQ(owners.at("/same"), "second");
  EXPECT_EQ(owners.size(), 5u);

  // Each line needs exactly three fields, name, version and size, so the lines with four and two
  // are dropped and five packages remain.
  auto facts = software::package_facts_from("bash\t5.2-1\t7000\nempty\t1\t\nplus\t2\t+3\nneg\t1\t-5\n"
                                            "huge\t1\t99999999999999999999\nfour\ta\tb\tc\ntwo\tfields\n");
  ASSERT_EQ(facts.size(), 5u);
  EXPECT_EQ(facts.at("bash").version, "5.2-1");
  // dpkg gives sizes in KiB: 7000 becomes 7,168,000 bytes. A leading plus is accepted, so "+3" is
  // 3072.
  EXPECT_EQ(facts.at("bash").size, 7000u * 1024);
  EXPECT_EQ(facts.at("empty").size, 0u);
  EXPECT_EQ(facts.at("plus").size, 3072u);
  EXPECT_EQ(facts.at("neg").size, 0u);
  // Too large for 64 bits, so it reads as 0, like an empty or negative size; the package itself
  // stays in the table.
  EXPECT_EQ(facts.at("huge").size, 0u);

  // The publisher is the name before the address, without its quotes; text after a further tab is
  // not part of it. A line with no tab is skipped.
  auto pubs = software::publishers_from("bash\tMatthias Klose <doko@debian.org>\nnotab\nq\t\"Jo Doe\" <j@x>\textra\n");
  EXPECT_EQ(pubs.at("bash"), "Matthias Klose");
  EXPECT_EQ(pubs.at("q"), "Jo Doe");
  EXPECT_EQ(pubs.size(), 2u);

  // Entries that are not objects or whose name is not a string are passed over, and of two entries
  // with one name the later is kept.
  auto snaps = software::snaps_by_name(json::parse(R"([{"name":"a","v":1},{"name":2},"x",{"name":"a","v":2}])"));
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps.at("a")["v"], 2);
  EXPECT_TRUE(software::snaps_by_name(json::parse(R"({"name":"a"})")).empty());
}

TEST(SoftwareAppRow, PackageVersionSizePublisherBySource) {
  const auto tables = apps_tables();
  // Each case pairs a launcher with the five fields app_row must set. The source picks the lookup:
  // system by path in the owner table, snap by the part of the id before the underscore, anything
  // else gets nulls. An unknown version is "" for a system launcher but null for the others. A
  // snap's numeric version, size of -1 or plain-text publisher becomes null.
  struct Case {
    const char* launcher;
    const char* added;  // package, version, size, publisher, category
  } cases[] = {
      {R"({"source":"system","path":"/usr/share/applications/ed.desktop","categories":["Utility"]})",
       R"({"package":"editor","version":"1.2-3","size":4096,"publisher":"Ed Team","category":"Utilities"})"},
      {R"({"source":"system","path":"/usr/share/applications/nofacts.desktop"})",
       R"({"package":"ghost","version":"","size":null,"publisher":"Ghost Team","category":"Other"})"},
      {R"({"source":"system","path":"/usr/share/applications/byhand.desktop","hidden":false})",
       R"({"package":null,"version":"","size":null,"publisher":null,"category":"Other"})"},
      {R"({"source":"system","path":7})",
       R"({"package":null,"version":"","size":null,"publisher":null,"category":"Other"})"},
      {R"({"source":"snap","id":"hello_hello.desktop","categories":["Game"]})",
       R"({"package":"hello","version":"2.10","size":65536,"publisher":"Canonical","category":"Games"})"},
      {R"({"source":"snap","id":"bare_app.desktop"})",
       R"({"package":"bare","version":null,"size":null,"publisher":null,"category":"Other"})"},
      {R"({"source":"snap","id":"gone_gone.desktop"})",
       R"({"package":"gone","version":null,"size":null,"publisher":null,"category":"Other"})"},
      {R"({"source":"snap","id":"nounderscore.desktop"})",
       R"({"package":"nounderscore.desktop","version":null,"size":null,"publisher":null,"category":"Other"})"},
      {R"({"source":"flatpak","id":"org.x.App.desktop","categories":["Office"],"package":"old"})",
       R"({"package":null,"version":null,"size":null,"publisher":null,"category":"Office"})"},
      {R"({"source":"user","path":"/usr/share/applications/ed.desktop"})",
       R"({"package":null,"version":null,"size":null,"publisher":null,"category":"Other"})"},
      {R"({"path":"/usr/share/applications/ed.desktop","hidden":"true"})",
       R"({"package":null,"version":null,"size":null,"publisher":null,"category":"Other"})"},
  };
  for (const auto& c : cases) {
    json launcher = json::parse(c.launcher);
    json expected = launcher;
    // The launcher's own fields must survive, and the added ones replace any of the same name: the
    // flatpak row's "package":"old" becomes null.
    expected.update(json::parse(c.added));
    EXPECT_EQ(software::app_row(launcher, tables), expected) << c.launcher;
  }
  // Only the boolean true hides a launcher; the table above has one with the text "true" that
  // keeps its row.
  EXPECT_EQ(software::app_row(json::parse(R"({"source":"system","hidden":true})"), tables), std::nullopt);
  EXPECT_EQ(software::app_row(json::array(), tables), std::nullopt);
  // The path alone is enough here, with no source given; a path that is not a string gives
  // nothing.
  EXPECT_EQ(software::system_launcher_path(json::parse(R"({"path":"/a"})")), "/a");
  EXPECT_EQ(software::system_launcher_path(json::parse(R"({"path":1})")), std::nullopt);
}

TEST(SoftwareUnused, MeasuredOnTheProgramsAccessTime) {
  // Two folders: dir holds a program reached by its full path, tools_dir one that is found by its
  // bare name.
  zorq_test::TempDir dir, tools_dir;
  const core::Host host = zorq_test::tools_host({tools_dir.path});
  const int64_t t0 = 1'700'000'000;
  write_file(dir.path / "app", "");
  // Set after the file is written, with a fixed time, so that the day counts below do not depend
  // on the clock.
  apps_set_atime(dir.path / "app", t0);
  write_file(tools_dir.path / "wrapper", "");
  apps_set_atime(tools_dir.path / "wrapper", t0);
  const json app = {{"id", "a.desktop"}, {"name", "A"}, {"package", "pkg"}, {"size", 10}, {"source", "system"},
                    {"exec", (dir.path / "app").string() + " %U"}, {"category", "Other"}};
  const int64_t day = 86400;
  // Exactly 90 days after the access with a limit of 90: the limit itself is included.
  auto row = software::unused_row(host, app, t0 + 90 * day, 90);
  ASSERT_TRUE(row);
  // The row drops exec and category and adds the program's path, without the "%U" argument, and
  // the age in days.
  EXPECT_EQ(*row, json({{"id", "a.desktop"}, {"name", "A"}, {"package", "pkg"}, {"size", 10}, {"source", "system"},
                        {"binary", (dir.path / "app").string()}, {"last_access_days", 90}}));
  // Days are counted whole: 90 * 86400 - 3600 seconds is 89 days and 23 hours, which counts as 89
  // and is below 90. With the limit 0 on the next line the same age is listed as 89.
  EXPECT_EQ(software::unused_row(host, app, t0 + 90 * day - 3600, 90), std::nullopt);  // 89 days 23 hours
  EXPECT_EQ((*software::unused_row(host, app, t0 + 90 * day - 3600, 0))["last_access_days"], 89);
  // An access in the future is -1 days: never at least a non-negative limit.
  EXPECT_EQ(software::unused_row(host, app, t0 - day, 0), std::nullopt);
  // The limit is unsigned. Turned into a signed number, UINT64_MAX would be -1, and an age of 0
  // days would wrongly reach it.
  EXPECT_EQ(software::unused_row(host, app, t0, UINT64_MAX), std::nullopt);

  // A bare word is found in the tool folders; a wrapper measures the wrapper.
  json wrapped = {{"exec", "wrapper --run app"}};
  auto w = software::unused_row(host, wrapped, t0 + 400 * day, 1);
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)["binary"], (tools_dir.path / "wrapper").string());
  // A field the launcher lacks is null in the row, not a reason to drop it.
  EXPECT_EQ((*w)["id"], nullptr);
  // No program can be measured: a name not in the tool folder, an empty or blank command, a path
  // that does not exist. The limit is 0, so the missing program alone keeps these out.
  for (const char* exec : {"missingtool", "", "   ", "/no/such/file"})
    EXPECT_EQ(software::unused_row(host, {{"exec", exec}}, t0, 0), std::nullopt) << exec;
  EXPECT_EQ(software::unused_row(host, {{"exec", 5}}, t0, 0), std::nullopt);
  EXPECT_EQ(software::unused_row(host, json::object(), t0, 0), std::nullopt);
}

// The catalogue over the real system launchers and one of the user's, with
// dpkg and dpkg-query standing in: every system launcher gets the package
// the fake dpkg names for its path.
TEST(SoftwareAppsQuery, JoinsLaunchersWithPackagesAndFeedsCategoriesAndUnused) {
  zorq_test::TempDir home;
  // The user's launchers are looked up under HOME, so this must be set before the queries run.
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  write_file(home.path / ".local/share/applications/mine.desktop",
             "[Desktop Entry]\nType=Application\nName=Mine\nCategories=Game;\nExec=" + (home.path / "t").string() + "\n");
  // NoDisplay=true hides this launcher, so no row named Hid may appear.
  write_file(home.path / ".local/share/applications/hid.desktop",
             "[Desktop Entry]\nType=Application\nName=Hid\nNoDisplay=true\nExec=x\n");
  write_file(home.path / "t", "");
  // 100 days, past the limit of 90 used below. The query takes the time slightly later than this,
  // so the age cannot fall short of 100.
  apps_set_atime(home.path / "t", apps_now() - 100 * 86400);

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // shift drops the first argument, -S, and each path left gets one line in dpkg's "package:arch:
  // path" form, so any system launcher on the machine finds an owner.
  tools.add("dpkg", "shift\nfor p in \"$@\"; do echo \"fakepkg:amd64: $p\"; done\n");
  // dpkg-query is asked more than once, and the second argument, the output format, decides which
  // reply is printed: sizes and versions, or maintainers.
  tools.add("dpkg-query", "case \"$2\" in\n"
                          "*Version*) printf 'fakepkg\\t9.9\\t2\\n' ;;\n"
                          "*Maintainer*) printf 'fakepkg\\tFake Team <f@x>\\n' ;;\n"
                          "esac\n");
  json rows = software::apps(tools.host()).value["data"];
  ASSERT_TRUE(rows.is_array());
  // Which system launchers exist depends on the machine, possibly none. This flag makes sure that
  // the user's own row was met and its checks ran.
  bool mine = false;
  for (const json& r : rows) {
    EXPECT_NE(r["name"], "Hid");
    if (r["source"] == "system") {
      EXPECT_EQ(r["package"], "fakepkg") << r;
      EXPECT_EQ(r["version"], "9.9");
      // 2 KiB from the fake dpkg-query, times 1024.
      EXPECT_EQ(r["size"], 2048);
      EXPECT_EQ(r["publisher"], "Fake Team");
    }
    if (r["name"] == "Mine") {
      mine = true;
      EXPECT_EQ(r["source"], "user");
      EXPECT_EQ(r["package"], nullptr);
      EXPECT_EQ(r["category"], "Games");
    }
  }
  EXPECT_TRUE(mine);

  json groups = software::categories(tools.host()).value["data"];
  // The groups are keyed by the mapped category, Games for the launcher's Game, and their entries
  // keep only id and name.
  EXPECT_EQ(groups["Games"], json::parse(R"([{"id":"mine.desktop","name":"Mine"}])"));

  core::Envelope unused = software::unused(tools.host(), 90);
  // The reply is partial here even though both package tools answer; its rows are still given and
  // checked below.
  EXPECT_EQ(unused.value["_availability"]["status"], "partial");
  bool listed = false;
  for (const json& r : unused.value["data"])
    if (r["id"] == "mine.desktop") {
      listed = true;
      EXPECT_EQ(r["last_access_days"], 100);
    }
  EXPECT_TRUE(listed) << unused.value.dump(1);
}

TEST(SoftwareAppsQuery, WithoutToolsTheFieldsFallBack) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  write_file(home.path / ".local/share/applications/u.desktop", "[Desktop Entry]\nType=Application\nName=U\n");
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  // No tool has been added, so neither owners nor package facts can be read; the launchers are
  // still listed.
  const json reply = software::apps(none.host()).value;
  for (const json& r : reply["data"])
    if (r["source"] == "system") {
      EXPECT_EQ(r["package"], nullptr);
      EXPECT_EQ(r["version"], "");
      EXPECT_EQ(r["size"], nullptr);  // unknown, not 0 B
    }
  // Sizes nobody could read: the reply says why.
  EXPECT_EQ(reply["_availability"]["status"], "partial");
  // Only the beginning is pinned, as the rest of the reason varies with how the tools failed.
  EXPECT_TRUE(reply["_availability"]["reason"].get<std::string>().starts_with("Package sizes and versions unknown: "))
      << reply["_availability"].dump();
  EXPECT_EQ(software::unused(none.host(), 0).value["_availability"]["status"], "partial");
}

TEST(SoftwareAppsQuery, NoLaunchersNoDpkgSearch) {
  // Home and root are both empty, so neither user nor system launchers are found, whatever the
  // machine has.
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("dpkg", "");
  tools.prints("dpkg-query", "");
  EXPECT_EQ(software::apps(tools.host(root.path)).value["data"], json::array());
  // dpkg -S needs at least one path to search for, so with no launchers it must not run; the
  // dpkg-query listings do not depend on paths and still run.
  EXPECT_EQ(tools.calls().find("dpkg -S"), std::string::npos) << tools.calls();
  EXPECT_NE(tools.calls().find("dpkg-query"), std::string::npos);
}
