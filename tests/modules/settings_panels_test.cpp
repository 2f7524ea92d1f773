// Whether a GNOME Settings panel id is well formed and installed, over a
// fixture root; and the diagnostic kinds a run accepts.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "modules/logs/diagnostic.hpp"
#include "modules/settings/panels.hpp"
#include "support/fixtures.hpp"

TEST(SettingsPanels, IdsAndFiles) {
  zorq_test::TempDir root;
  const auto apps = root.path / "usr/share/applications";
  for (const char* id : {"wifi", "display", "a1", "x-y-z", "Wifi", "a_b", "a.b", "b", "long-id-of-32-characters-aaaaaaa"})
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
      {"a.b", false},       {"1wifi", false},   {"-wifi", false},  {"wifi\n", false},
      {"../wifi", false},   {"", false},        {"long-id-of-32-characters-aaaaaaa", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::panel_exists(c.id, root.path), c.exists) << c.id;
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
