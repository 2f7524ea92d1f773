// Launchers, the category table and the orders of the software lists:
// launcher folders in a temporary home and a fixture root.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/software/apps.hpp"
#include "modules/software/desktop.hpp"
#include "modules/software/launchers.hpp"
#include "modules/software/orders.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::write_file;

namespace {

std::vector<json> launch_rows(const char* text) { return json::parse(text).get<std::vector<json>>(); }

std::vector<json> launch_names(const std::vector<json>& rows, const char* key = "name") {
  std::vector<json> out;
  for (const json& r : rows) out.push_back(r.contains(key) ? r[key] : json("<none>"));
  return out;
}

}  // namespace

TEST(SoftwareLaunchers, RowOfOneEntry) {
  software::DesktopEntry e = {{"Name", "Editor"},          {"Comment", "Edits"},       {"Icon", "ed"},
                              {"Categories", "Utility;;TextEditor;"}, {"Terminal", "True"},
                              {"Exec", "app --url https://user:hunter2@example.org/x %U"}, {"NoDisplay", "false"},
                              {"Hidden", "true"}};
  json row = software::launcher_row(e, "ed.desktop", "/x/ed.desktop", "system");
  EXPECT_EQ(row["categories"], json({"Utility", "TextEditor"}));
  EXPECT_EQ(row["terminal"], false);  // only exactly "true"
  EXPECT_EQ(row["hidden"], true);
  EXPECT_EQ(row["name"], "Editor");
  EXPECT_EQ(row["id"], "ed.desktop");
  EXPECT_EQ(row["path"], "/x/ed.desktop");
  EXPECT_EQ(row["source"], "system");
  EXPECT_EQ(row["exec"].get<std::string>().find("hunter2"), std::string::npos) << row["exec"];
  EXPECT_EQ(row.size(), 10u);

  json bare = software::launcher_row({{"Type", "Application"}}, "b.desktop", "/b", "user");
  for (const char* k : {"name", "comment", "categories", "icon", "terminal", "exec"}) EXPECT_EQ(bare[k], nullptr) << k;
  EXPECT_EQ(bare["hidden"], false);
  EXPECT_EQ(software::launcher_row({{"NoDisplay", "true"}}, "", "", "")["hidden"], true);
  EXPECT_EQ(software::launcher_row({{"Categories", ""}}, "", "", "")["categories"], json::array());
}

TEST(SoftwareLaunchers, SourceOfAFolder) {
  const fs::path home = "/home/ann";
  struct Case {
    const char* folder;
    const char* source;
  } cases[] = {
      {"/home/ann/.local/share/applications", "user"},
      {"/usr/share/applications", "system"},
      {"/usr/local/share/applications", "system"},
      {"/var/lib/snapd/desktop/applications", "snap"},
      {"/var/lib/flatpak/exports/share/applications", "flatpak"},
      {"/home/ann/.local/share/flatpak/exports/share/applications", "flatpak"},
      {"/home/ann2/.local/share/applications", "system"},
  };
  for (const auto& c : cases) EXPECT_EQ(software::launcher_source(c.folder, home), c.source) << c.folder;
}

TEST(SoftwareLaunchers, OneRowPerIdFirstFolderWinsSortedByName) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  const fs::path user = home.path / ".local/share/applications", sys = root.path / "usr/share/applications",
                 snap = root.path / "var/lib/snapd/desktop/applications",
                 flat = home.path / ".local/share/flatpak/exports/share/applications";
  auto app = [](const std::string& name, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=x\n" + extra;
  };
  write_file(user / "dup.desktop", app("Dup mine", "NoDisplay=true\n"));
  write_file(sys / "dup.desktop", app("Dup system"));
  write_file(user / "link.desktop", "[Desktop Entry]\nType=Link\nURL=x\n");
  write_file(sys / "link.desktop", app("Hidden by the user's Link"));
  write_file(sys / "zoom.desktop", app("Zoom"));
  write_file(sys / "firefox.desktop", app("firefox"));
  write_file(sys / "gimp.desktop", app("GIMP"));
  write_file(sys / "notype.desktop", "[Desktop Entry]\nName=No type\n");
  write_file(sys / "noname.desktop", "[Desktop Entry]\nType=Application\n");
  write_file(sys / "Upper.DESKTOP", app("Wrong case"));
  write_file(sys / "bad.desktop", "[Desktop Entry]\nType=Application\nName=\xff\n");
  write_file(sys / "trunc.desktop", "[Desktop Entry]\nType=Applic");
  fs::create_directories(sys / "sub.desktop");
  write_file(snap / "hello_hello.desktop", app("hello"));
  write_file(flat / "org.x.App.desktop", app("Flat"));
  write_file(sys / "non\xffutf8.desktop", app("non-utf8 name"));
  ASSERT_EQ(::mkfifo((sys / "fifo.desktop").c_str(), 0644), 0);  // must not block the scan

  auto rows = software::launcher_rows(core::Host{.root = root.path});
  EXPECT_EQ(launch_names(rows),
            (std::vector<json>{nullptr, "Dup mine", "firefox", "Flat", "GIMP", "hello", "non-utf8 name", "Zoom"}));
  for (const json& r : rows) {
    const std::string id = r["id"];
    if (id == "dup.desktop") {
      EXPECT_EQ(r["source"], "user");
      EXPECT_EQ(r["hidden"], true);
      EXPECT_EQ(r["path"], (user / "dup.desktop").string());
    }
    if (id == "hello_hello.desktop") { EXPECT_EQ(r["source"], "snap"); }
    if (id == "org.x.App.desktop") { EXPECT_EQ(r["source"], "flatpak"); }
    if (id == "zoom.desktop") { EXPECT_EQ(r["source"], "system"); }
  }
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const json& r) { return r["id"] == "non\uFFFDutf8.desktop"; }));
}

TEST(SoftwareFirstExistingPath, SkipsFoldersWhereTheNameIsNoFile) {
  zorq_test::TempDir a, b, c;
  fs::create_directories(a.path / "x.desktop");
  write_file(b.path / "x.desktop", "");
  write_file(c.path / "x.desktop", "");
  EXPECT_EQ(software::first_existing_path({a.path, b.path, c.path}, "x.desktop"), b.path / "x.desktop");
  EXPECT_EQ(software::first_existing_path({a.path}, "x.desktop"), std::nullopt);
  EXPECT_EQ(software::first_existing_path({}, "x.desktop"), std::nullopt);
}

TEST(SoftwareCategories, FirstTableRowFoundInTheList) {
  struct Case {
    const char* categories;
    const char* display;
  } cases[] = {
      {R"(["Network","Development"])", "Development"},
      {R"(["IDE"])", "Development"},
      {R"(["Audio","Video","Player"])", "Multimedia"},
      {R"(["Game","AudioVideo"])", "Games"},
      {R"(["WebBrowser"])", "Internet"},
      {R"(["Office","Graphics"])", "Graphics"},
      {R"(["Education","Science"])", "Education"},
      {R"(["Science"])", "Science"},
      {R"(["System","Settings"])", "Settings"},
      {R"(["System"])", "System"},
      {R"(["Utility"])", "Utilities"},
      {R"(["utility"])", "Other"},
      {R"(["GTK","GNOME"])", "Other"},
      {R"([])", "Other"},
      {R"(null)", "Other"},
      {R"("Development")", "Other"},
      {R"([1, null, "Office"])", "Office"},
  };
  for (const auto& c : cases) EXPECT_EQ(software::main_category(json::parse(c.categories)), c.display) << c.categories;
}

TEST(SoftwareOrders, LaunchersByLowerCasedName) {
  auto rows = launch_rows(R"([{"name":"Zoom"},{"name":"firefox"},{"name":"GIMP"},{"name":null},{"id":"x"},
    {"name":"apple"},{"name":"Banana"},{"name":"Ärger"},{"name":"app"},{"name":"ΣΟΦΙΑ"},{"name":"σοφια"}])");
  software::sort_launchers(rows);
  EXPECT_EQ(launch_names(rows), (std::vector<json>{nullptr, "<none>", "app", "apple", "Banana", "firefox", "GIMP",
                                                   "Zoom", "Ärger", "ΣΟΦΙΑ", "σοφια"}));
}

TEST(SoftwareOrders, UnusedLongestFirstMissingCountsAsZero) {
  auto rows = launch_rows(R"([{"id":"a","last_access_days":90},{"id":"b"},{"id":"c","last_access_days":400},
    {"id":"d","last_access_days":-3},{"id":"e","last_access_days":2.5},{"id":"f","last_access_days":90},
    {"id":"g","last_access_days":18446744073709551615},{"id":"h","last_access_days":"500"}])");
  software::sort_unused(rows);
  EXPECT_EQ(launch_names(rows, "id"), (std::vector<json>{"c", "a", "f", "b", "e", "g", "h", "d"}));
}

TEST(SoftwareOrders, LicencesByPackageCountRowsWithoutLast) {
  auto rows = launch_rows(R"([{"id":"none"},{"id":"3","packages":3},{"id":"neg","packages":-1},
    {"id":"12","packages":12},{"id":"frac","packages":1.5},{"id":"3b","packages":3},{"id":"0","packages":0}])");
  software::sort_licences(rows);
  EXPECT_EQ(launch_names(rows, "id"), (std::vector<json>{"12", "3", "3b", "0", "none", "neg", "frac"}));
}

TEST(SoftwareOrders, SearchPrefixMatchesFirstThenShorter) {
  auto rows = launch_rows(R"([{"name":"neovim"},{"name":"vim-tiny"},{"name":"vim"},{"name":"gvim"},
    {"name":"Vim"},{"name":"abc"},{"summary":"no name"}])");
  software::sort_search_results("vim", rows);
  EXPECT_EQ(launch_names(rows), (std::vector<json>{"vim", "vim-tiny", "<none>", "Vim", "abc", "gvim", "neovim"}));
  EXPECT_TRUE(software::search_order("vim", json{{"name", "vimx"}}, json{{"name", "ab"}}));
  EXPECT_FALSE(software::search_order("vim", json{{"name", "ab"}}, json{{"name", "cd"}}));
}
