// A tool that prints plausible output and then fails has not answered: the
// readers built on it must not pass its output off as the answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/verify.hpp"
#include "fake_tools.hpp"
#include "app/query_table.hpp"
#include "modules/mod.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;

// Each case runs its query twice with the same tool output, first with exit 0 and then with a
// failing code, and looks at one value in the reply. Only the exit code differs, so a changed
// value shows that the reader heeds it.
TEST(ToolExits, FailedToolsOutputIsNoAnswer) {
  zorq_test::TempDir t;
  zorq_test::ScopedEnv home("HOME", (t.path / "home").c_str());
  // The cases share this folder, so an answer kept there by a run with exit 0 must not be served
  // to the failing run after it.
  zorq_test::ScopedEnv data("ZORQ_DATA_DIR", (t.path / "data").c_str());
  zorq_test::ScopedEnv config("ZORQ_CONFIG_DIR", (t.path / "config").c_str());
  const std::string file = (t.path / "doc.txt").string();
  zorq_test::write_file(file, "hello\n");

  // when_failed must differ from what the good run gives, or the first check fails. Its form
  // depends on the reader: null, "", an empty list or object, or an availability status. For
  // settings.system the member is missing altogether, which the lookup below reports as "absent".
  // The journalctl case fails with 2, since 1 is also how it ends a search without matches.
  struct Case {
    const char* tool;
    const char* output;  // what the tool prints before it exits
    const char* query;
    json args;
    const char* pointer;
    json when_failed;  // the value at the pointer when the tool fails
    int fails = 1;     // the failing exit code (journalctl ends 1 for a search that matched nothing)
  } cases[] = {
      {"file", "text/plain\n", "files.props", json{{"path", file}}, "/data/mime", nullptr},
      {"flatpak", "org.x.App\tApp\t1.0\tstable\tflathub\tsystem\t1.0 MB\tx86_64\tapp/org.x.App/x86_64/stable\n",
       "software.flatpak", json::object(), "/_availability/status", "unsupported"},
      {"lspci", "Slot:\t00:02.0\nClass:\tVGA compatible controller [0300]\nVendor:\tIntel Corporation [8086]\n"
                "Device:\tUHD Graphics [9a49]\nDriver:\ti915\n\n",
       "hardware.pci", json::object(), "/data/devices", json::array()},
      {"powerprofilesctl", "balanced\n", "power.profiles", json::object(), "/data/active", ""},
      // A failed timing is no boot report at all, not an empty one.
      {"systemd-analyze", "Startup finished in 2.1s (kernel) + 9.8s (userspace) = 11.9s\n", "services.boot",
       json::object(), "/data", nullptr},
      {"dpkg-query", "ii \tbash\t5.2.15-2\t7000\n", "software.licenses", json::object(), "/_availability/status",
       "unsupported"},
      {"apt-cache", "htop - interactive processes viewer\n", "software.search", json{{"q", "htop"}},
       "/_availability/status", "unsupported"},
      {"nmcli", "full\n", "network.interfaces", json::object(), "/data/connectivity", nullptr},
      {"dpkg-query", "ii \tlinux-image-6.8.0-31-generic\t6.8.0-31.31\t14000\n", "updates.kernels", json::object(),
       "/data/installed", json::array()},
      {"dpkg-query", "ii \tbash\t5.2.15-2\tGNU\t1700000000\tx\n", "software.apt", json::object(),
       "/_availability/status", "unsupported"},
      {"resolvectl", "Global\n       Protocols: +LLMNR\nCurrent DNS Server: 1.1.1.1\n", "network.dns", json::object(),
       "/data/status", ""},
      {"gsettings", "'manual'\n", "network.proxy", json::object(), "/data/gnome_mode", nullptr},
      {"gsettings", "1.25\n", "peripherals.displays", json::object(), "/data/text_scaling", nullptr},
      {"gsettings", "uint32 7\n", "updates.policy", json::object(), "/data/notifier_interval_days", nullptr},
      {"glxinfo", "    OpenGL renderer string: Mesa Intel(R) UHD Graphics 620\n", "hardware.gpu", json::object(),
       "/data/opengl", json::array()},
      {"pw-dump", "[]\n", "peripherals.audio", json::object(), "/_availability/status", "unsupported"},
      {"loginctl", "Id=3\nType=x11\nRemote=no\n", "system.overview", json::object(), "/data/session", json::object()},
      {"systemd-detect-virt", "kvm\n", "system.overview", json::object(), "/data/virtualization", ""},
      {"apt-mark", "vim\n", "updates.holds", json::object(), "/_availability/status", "unsupported"},
      {"lpstat", "printer Office is idle.  enabled since Mon 01 Jan 2024\n", "peripherals.printers", json::object(),
       "/data/printers", json::array()},
      {"coredumpctl", R"([{"time":1700000000000000,"pid":42,"exe":"/usr/bin/x","sig":11}])" "\n", "logs.crashes",
       json::object(), "/data/coredumps", nullptr},
      {"timedatectl", "Timezone=Europe/Berlin\nNTP=yes\n", "settings.system", json::object(), "/data/time/NTP",
       "absent"},
      {"journalctl", R"({"__REALTIME_TIMESTAMP":"1700000000000000","MESSAGE":"device (wlp2s0): state change"})" "\n",
       "network.events", json::object(), "/_availability/status", "unsupported", 2},
  };
  for (const auto& c : cases) {
    // The good run comes first and guards the other: a mistyped pointer or output the reader
    // cannot parse could otherwise pass as a correctly ignored failure.
    for (int code : {0, c.fails}) {
      // Made afresh for each run, so neither the tool of the case before nor its exit code carries
      // over.
      zorq_test::FakeTools tools;
      tools.prints(c.tool, c.output, code);
      auto r = app::query(c.query, c.args);
      // A failed tool is not a failed query: the reply still arrives, and the missing answer shows
      // inside its data or availability.
      ASSERT_TRUE(r) << c.query << ": " << r.error().message;
      // A path that does not exist yields "absent" instead of throwing, even when a value on the
      // way, such as "/data", is null.
      const json got = r.value().value(json::json_pointer(c.pointer), json("absent"));
      if (code == 0)
        EXPECT_NE(got, c.when_failed) << c.query << " did not read the fixture: it proves nothing";
      else
        EXPECT_EQ(got, c.when_failed) << c.query << " took " << c.tool << "'s output after exit " << code;
    }
  }
}

// package_status trims what dpkg-query prints, so "ii " becomes "ii". After exit 1 the same text
// gives "", so a check made after an action cannot take a failed lookup as proof that the package
// is installed.
TEST(ToolExits, VerificationProbesIgnoreAFailedTool) {
  for (int code : {0, 1}) {
    zorq_test::FakeTools tools;
    tools.prints("dpkg-query", "ii ", code);
    EXPECT_EQ(actions::verify::package_status("bash"), code == 0 ? "ii" : "") << code;
  }
}

}  // namespace
