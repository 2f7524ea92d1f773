// The autostart writers: the user copy rewritten the way the readers read it,
// the system entry untouched, the copy replaced whole.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "modules/services/autostart.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;

struct AwHome {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv env{"HOME", home.path.c_str()};
  fs::path system_entry(const std::string& fixture) const {
    fs::path p = root.path / "etc/xdg/autostart" / fixture;
    fs::create_directories(p.parent_path());
    fs::copy_file(zorq_test::fixture("services/" + fixture), p);
    ::chmod(p.c_str(), 0640);
    return p;
  }
  fs::path user(const std::string& name) const { return home.path / ".config/autostart" / name; }
};

size_t aw_files_in(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(AutostartWriters, EnableOverridesSpacedAndIndentedKeys) {
  AwHome h;
  fs::path entry = h.system_entry("hidden-spaced.desktop");
  const std::string before = zorq_test::read_file(entry);
  ASSERT_FALSE(services::autostart_enabled(core::host(), entry.string()));

  auto file = services::autostart_toggle(core::host(), entry.string(), true);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(*file, h.user("hidden-spaced.desktop").string());
  EXPECT_TRUE(services::autostart_enabled(core::host(), entry.string()));
  EXPECT_EQ(zorq_test::read_file(*file),
            "[Desktop Entry]\nType=Application\nName=Tray\nExec=tray --start\nX-GNOME-Autostart-enabled=true\n"
            "X-GNOME-Autostart-Delay = 5\n[Desktop Action Quit]\nHidden=true\nX-GNOME-Autostart-Delay=3\n");
  EXPECT_EQ(zorq_test::read_file(entry), before);
  struct stat st {};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(aw_files_in(h.user("").parent_path()), 1u) << "no temporary file left";

  // Disabling the existing copy: the setting replaced in place, nothing appended.
  ASSERT_TRUE(services::autostart_toggle(core::host(), entry.string(), false));
  EXPECT_FALSE(services::autostart_enabled(core::host(), entry.string()));
  EXPECT_NE(zorq_test::read_file(*file).find("Exec=tray --start\nX-GNOME-Autostart-enabled=false\n"),
            std::string::npos);
}

TEST(AutostartWriters, ToggleAppendsWhenTheGroupHasNoSetting) {
  AwHome h;
  zorq_test::write_file(h.user("a.desktop"), "[Desktop Entry]\r\nName=A\r\n[Other]\nX=1");
  ASSERT_TRUE(services::autostart_toggle(core::host(), h.user("a.desktop").string(), false));
  EXPECT_EQ(zorq_test::read_file(h.user("a.desktop")),
            "[Desktop Entry]\nName=A\nX-GNOME-Autostart-enabled=false\n[Other]\nX=1\n");
  zorq_test::write_file(h.user("b.desktop"), "Name=B\n");
  ASSERT_TRUE(services::autostart_toggle(core::host(), h.user("b.desktop").string(), true));
  EXPECT_EQ(zorq_test::read_file(h.user("b.desktop")), "Name=B\nX-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartWriters, DelayReplacesTheKeyAfterTheHeader) {
  AwHome h;
  fs::path entry = h.system_entry("hidden-spaced.desktop");
  ASSERT_EQ(services::autostart_delay_of(core::host(), entry.string()), 5u) << "the reader trims key and value";
  auto file = services::autostart_delay(core::host(), entry.string(), 10);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(services::autostart_delay_of(core::host(), entry.string()), 10u);
  std::string text = zorq_test::read_file(*file);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nX-GNOME-Autostart-Delay=10\nType=Application\n")) << text;
  EXPECT_EQ(text.find("X-GNOME-Autostart-Delay = 5"), std::string::npos);
  EXPECT_NE(text.find("[Desktop Action Quit]\nHidden=true\nX-GNOME-Autostart-Delay=3\n"), std::string::npos);

  ASSERT_TRUE(services::autostart_delay(core::host(), entry.string(), 0));
  EXPECT_EQ(services::autostart_delay_of(core::host(), entry.string()), std::nullopt);
  EXPECT_EQ(zorq_test::read_file(*file).find("X-GNOME-Autostart-Delay=1"), std::string::npos);

  zorq_test::write_file(h.user("n.desktop"), "Name=N\n");
  ASSERT_TRUE(services::autostart_delay(core::host(), h.user("n.desktop").string(), 30));
  EXPECT_EQ(zorq_test::read_file(h.user("n.desktop")), "Name=N\n") << "no group, no line";
}

TEST(AutostartWriters, FailuresAreOperatingSystemErrors) {
  AwHome h;
  auto missing = services::autostart_toggle(core::host(), (h.root.path / "etc/xdg/autostart/none.desktop").string(), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, core::ErrorCode::NotFound);
  zorq_test::write_file(h.user("bad.desktop"), "[Desktop Entry]\nName=\xff\n");
  auto bad = services::autostart_delay(core::host(), h.user("bad.desktop").string(), 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(zorq_test::read_file(h.user("bad.desktop")), "[Desktop Entry]\nName=\xff\n");
}

}  // namespace
