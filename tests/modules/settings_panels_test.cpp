// Whether a GNOME Settings panel id is well formed and installed, the panel
// list, over fixture roots; and the diagnostic kinds a run accepts.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "modules/logs/diagnostic.hpp"
#include "modules/settings/panels.hpp"
#include "support/fixtures.hpp"

TEST(SettingsPanels, IdsAndFiles) {
  zorq_test::TempDir root;
  const auto apps = root.path / "usr/share/applications";
  for (const char* id : {"wifi", "display", "a1", "x-y-z", "Wifi", "a_b", "a.b", "b", "w", "wi_fi", "long-id-of-32-characters-aaaaaaa"})
    zorq_test::write_file(apps / (std::string("gnome-") + id + "-panel.desktop"), "[Desktop Entry]\nName=P\n");
  zorq_test::write_file(apps / "gnome-sound.desktop", "");  // no -panel suffix
  std::filesystem::create_symlink(apps / "gnome-wifi-panel.desktop", apps / "gnome-linked-panel.desktop");
  std::filesystem::create_symlink(apps / "gone.desktop", apps / "gnome-dangling-panel.desktop");
  const std::string id31 = "long-id-of-31-characters-aaaaaa";
  zorq_test::write_file(apps / ("gnome-" + id31 + "-panel.desktop"), "");
  ASSERT_EQ(id31.size(), 31u);

  struct Case {
    std::string id;
    bool exists;
  } cases[] = {
      {"wifi", true},       {"display", true},  {"a1", true},      {"x-y-z", true},
      {"linked", true},     {id31, true},       {"dangling", false}, {"sound", false},
      {"network", false},   {"b", false},       {"Wifi", false},   {"a_b", false},
      {"a.b", false},       {"w", false},       {"wi_fi", false},   {"1wifi", false},   {"-wifi", false},  {"wifi\n", false},
      {"../wifi", false},   {"", false},        {"long-id-of-32-characters-aaaaaaa", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::panel_exists(c.id, core::Host{.root = root.path}), c.exists) << c.id;
}

TEST(SettingsPanels, ListOfTheFixtureRoot) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("gnome-control-center", "");
  const auto root = zorq_test::fixture("settings/panels");
  auto env = settings::panels(tools.host(root)).value;
  EXPECT_EQ(env["_availability"], (core::json{{"status", "available"}}));
  std::vector<std::string> ids;
  for (const auto& p : env["data"]) ids.push_back(p["id"]);
  // No name first, then byte order (upper case before lower case). The
  // 19-byte gnome-panel.desktop, gnome-sound.desktop and the Settings
  // launcher are no panels; gnome--panel.desktop is one with an empty id.
  EXPECT_EQ(ids, (std::vector<std::string>{"noname", "upper", "display", "", "wifi", "lower"}));
  EXPECT_EQ(env["data"][4], (core::json{{"id", "wifi"},
                                        {"name", "Wi-Fi"},
                                        {"comment", "Wireless networks"},
                                        {"icon", "network-wireless"},
                                        {"keywords", "Network;Wireless;"}}));
  // Another group's Name does not count.
  EXPECT_EQ(env["data"][0]["name"], nullptr);
  EXPECT_EQ(env["data"][0]["comment"], "No name here");
  EXPECT_EQ(env["data"][0]["icon"], nullptr);
}

TEST(SettingsPanels, UnreadableEntriesAndMissingFolders) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("gnome-control-center", "");
  zorq_test::TempDir root;
  const auto apps = root.path / "usr/share/applications";
  std::filesystem::create_directories(apps / "gnome-folder-panel.desktop");
  zorq_test::write_file(apps / "gnome-bytes-panel.desktop", "[Desktop Entry]\nName=\xff\n");
  auto data = settings::panels(tools.host(root.path)).value["data"];
  ASSERT_EQ(data.size(), 2u);
  for (const auto& p : data) {
    EXPECT_EQ(p["name"], nullptr) << p.dump();
    EXPECT_EQ(p["keywords"], nullptr) << p.dump();
  }
  zorq_test::TempDir empty;
  auto none = settings::panels(tools.host(empty.path)).value;
  EXPECT_EQ(none["_availability"]["status"], "available");
  EXPECT_EQ(none["data"], core::json::array());
}

TEST(SettingsPanels, WithoutGnomeSettings) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // an empty tool folder
  const auto root = zorq_test::fixture("settings/panels");
  auto env = settings::panels(tools.host(root)).value;
  EXPECT_EQ(env["_availability"],
            (core::json{{"status", "missing_dependency"},
                        {"reason", "gnome-control-center is not installed. Install with: sudo apt install "
                                   "gnome-control-center"}}));
  EXPECT_EQ(env["data"], nullptr);
  // The planner's check looks at the file only.
  EXPECT_TRUE(settings::panel_exists("wifi", tools.host(root)));
}

TEST(LogsDiagnostic, KnownKindsOnly) {
  for (const char* kind : {"cpu", "memory", "storage", "network", "hardware", "packages", "full"})
    EXPECT_TRUE(logs::check_diagnostic_kind(kind).ok()) << kind;
  for (const char* kind : {"disk", "CPU", "", "full ", "cpu\n", "all"}) {
    auto r = logs::check_diagnostic_kind(kind);
    ASSERT_FALSE(r.ok()) << kind;
    EXPECT_EQ(r.error().to_json_text(), R"({"code":"invalid_input","message":"Unknown diagnostic"})") << kind;
  }
}
