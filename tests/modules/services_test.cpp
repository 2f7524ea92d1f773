// Autostart entries with the home folder in a temporary folder and the system
// folder below a fixture root; the user crontab from a fake crontab.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/fake_tools.hpp"
#include "modules/services/autostart.hpp"
#include "modules/services/cron.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using zorq_test::write_file;

namespace {

struct AutostartHome {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv env{"HOME", home.path.c_str()};
  fs::path user(const std::string& name) const { return home.path / ".config/autostart" / name; }
  fs::path system(const std::string& name) const { return root.path / "etc/xdg/autostart" / name; }
};

}  // namespace

TEST(ServicesAutostart, FoldersAndValidation) {
  AutostartHome h;
  auto dirs = services::autostart_dirs(core::Host{.root = h.root.path});
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[0], h.home.path / ".config/autostart");
  EXPECT_EQ(dirs[1], h.root.path / "etc/xdg/autostart");

  write_file(h.user("u.desktop"), "[Desktop Entry]\n");
  write_file(h.system("s.desktop"), "[Desktop Entry]\n");
  write_file(h.system("sub/x.desktop"), "[Desktop Entry]\n");
  write_file(h.system("s.txt"), "");
  write_file(h.system("S.DESKTOP"), "");
  write_file(h.home.path / "elsewhere/e.desktop", "");
  const std::string u = h.user("u.desktop").string(), s = h.system("s.desktop").string();
  const std::string home = h.home.path.string();
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {u, ""},
      {s, ""},
      {home + "/.config//autostart/u.desktop", ""},  // a doubled slash does not matter
      {h.system("sub/x.desktop").string(), "Not an autostart entry"},
      {h.system("s.txt").string(), "Not an autostart entry"},
      {h.system("S.DESKTOP").string(), "Not an autostart entry"},
      {(h.home.path / "elsewhere/e.desktop").string(), "Not an autostart entry"},
      {h.user(".desktop").string(), "Not an autostart entry"},
      {home + "/.config/autostart/", "Not an autostart entry"},
      {h.user("missing.desktop").string(), "Entry not found"},
      {"u.desktop", "Invalid path: u.desktop"},
      {home + "/.config/autostart/../autostart/u.desktop", "Invalid path: " + home + "/.config/autostart/../autostart/u.desktop"},
      {"", "Invalid path: "},
  };
  for (const auto& c : cases) {
    auto r = services::validate_autostart_entry(c.path, core::Host{.root = h.root.path});
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.path << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << c.path;
      EXPECT_EQ(r.error().message, c.error) << c.path;
    }
  }
}

TEST(ServicesAutostart, EnabledAndDelayReadTheUserCopyFirst) {
  AutostartHome h;
  struct Case {
    const char* text;
    bool enabled;
    std::optional<uint32_t> delay;
  } cases[] = {
      {"[Desktop Entry]\nName=A\n", true, std::nullopt},
      {"[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=true\n", false, std::nullopt},
      {"[Desktop Entry]\nHidden=True\n", true, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=False\n", true, std::nullopt},
      {"[Other]\nHidden=true\n", true, std::nullopt},
      {"", true, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=15\n", true, 15},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=+15\n", true, 15},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=15s\n", true, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=-1\n", true, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay= \n", true, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=+\n", true, std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=4294967295\n", true, 4294967295u},
      {"[Desktop Entry]\nX-GNOME-Autostart-Delay=4294967296\n", true, std::nullopt},
  };
  const std::string sys = h.system("s.desktop").string();
  for (const auto& c : cases) {
    write_file(h.system("s.desktop"), c.text);
    EXPECT_EQ(services::autostart_enabled(core::host(), sys), c.enabled) << c.text;
    EXPECT_EQ(services::autostart_delay_of(core::host(), sys), c.delay) << c.text;
  }
  // Once the user has a copy, the system entry no longer counts.
  write_file(h.system("s.desktop"), "[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-Delay=5\n");
  write_file(h.user("s.desktop"), "[Desktop Entry]\nX-GNOME-Autostart-Delay=30\n");
  EXPECT_TRUE(services::autostart_enabled(core::host(), sys));
  EXPECT_EQ(services::autostart_delay_of(core::host(), sys), 30u);
  EXPECT_EQ(services::user_copy_of(core::host(), sys), h.user("s.desktop"));
  EXPECT_EQ(services::autostart_delay_of(core::host(), h.home.path.string() + "/"), std::nullopt);
  // The copy that counts is in the home of the account the host answers for:
  // this one has none, so the hidden system entry stands.
  zorq_test::TempDir other;
  core::Host ann = core::host();
  ann.account = core::Host::Account{4242, "ann", other.path};
  EXPECT_EQ(services::autostart_dirs(ann).front(), other.path / ".config/autostart");
  EXPECT_EQ(services::user_copy_of(ann, sys), other.path / ".config/autostart/s.desktop");
  EXPECT_FALSE(services::autostart_enabled(ann, sys));
  EXPECT_EQ(services::autostart_delay_of(ann, sys), 5u);
}

TEST(ServicesCron, CrontabTextAndItsLines) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},            // CRLF, no final line feed
      {"a\n\n# c\n", {"a", "", "# c"}},  // blank lines count
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(services::crontab_lines(c.text), c.lines) << c.text;

  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("crontab", "MAILTO=x\r\n0 5 * * * job");
    EXPECT_EQ(services::user_crontab(tools.host()), "MAILTO=x\r\n0 5 * * * job");
    EXPECT_EQ(tools.calls(), "crontab -l\n");
  }
  {
    // A user without a crontab: crontab says so and exits with 1.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("crontab", "echo 'no crontab for u' >&2\nexit 1\n");
    EXPECT_EQ(services::user_crontab(tools.host()), "");
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  EXPECT_EQ(services::user_crontab(none.host()), "");
}
