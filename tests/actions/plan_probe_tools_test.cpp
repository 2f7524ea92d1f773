// The probe's previews against fake crontab, flatpak, powerprofilesctl and apt-get in
// a private mount namespace (a tmpfs over /usr/local/sbin, which the runner
// searches first): none of them is installed here.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;

// Each fake records its arguments in <dir>/calls; crontab prints a CRLF
// text without a final line feed.
core::exec::CommandOutput tools_preview(const zorq_test::TempDir& d, const json& action) {
  zorq_test::write_file(d.path / "crontab.txt", "0 5 * * * a\r\n# b token=abc123");
  const std::string calls = (d.path / "calls").string();
  std::string script =
      "set -e\n"
      "mount -t tmpfs zorq-test /usr/local/sbin\n"
      "for t in crontab flatpak powerprofilesctl; do\n"
      "  printf '#!/bin/sh\\necho \"%s $*\" >> %s\\n' \"$t\" '" + calls + "' > /usr/local/sbin/$t\n"
      "  chmod 755 /usr/local/sbin/$t\n"
      "done\n"
      "printf 'cat %s\\n' '" + (d.path / "crontab.txt").string() + "' >> /usr/local/sbin/crontab\n"
      // apt is asked what installing the manifest's packages would do.
      "printf '#!/bin/sh\\necho \"Inst zzz-none (1 Debian [amd64])\"\\n' > /usr/local/sbin/apt-get\n"
      "chmod 755 /usr/local/sbin/apt-get\n"
      "exec \"$0\" preview \"$1\"\n";
  auto r = core::exec::run("unshare", {"-m", "sh", "-c", script, ZORQ_ACTION_PROBE, action.dump()},
                           std::chrono::seconds(120));
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : core::exec::CommandOutput{"", "", -1};
}

}  // namespace

TEST(ActionProbeTools, PreviewsWithFakeToolsInAPrivateNamespace) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir d;
  auto plan_of = [&](const json& action) {
    auto out = tools_preview(d, action);
    EXPECT_EQ(out.code, 0) << action.dump() << ": " << out.err;
    return out.code == 0 ? json::parse(out.out) : json();
  };

  auto cron = plan_of({{"kind", "cron_toggle"}, {"line_no", 1}, {"enabled", true}});
  EXPECT_EQ(cron["details"], json::array({"Line 2: # b token=[REDACTED]"}));
  EXPECT_EQ(cron["commands"], json::array({"(performed natively by Zerlap Orvan; no shell involved)"}));
  // Two lines: no final line feed starts no third one.
  auto beyond = tools_preview(d, {{"kind", "cron_toggle"}, {"line_no", 2}, {"enabled", true}});
  EXPECT_EQ(beyond.code, 3);
  EXPECT_EQ(json::parse(beyond.err), (json{{"code", "invalid_input"}, {"message", "Line not found"}}));

  auto flatpak = plan_of({{"kind", "flatpak_install"}, {"remote", "flathub"}, {"app", "org.x.Y"}});
  EXPECT_EQ(flatpak["commands"], json::array({"flatpak install --user -y --noninteractive flathub org.x.Y"}));
  EXPECT_EQ(flatpak["cancellable"], true);

  auto power = plan_of({{"kind", "set_power_profile"}, {"profile", "performance"}});
  EXPECT_EQ(power["commands"], json::array({"powerprofilesctl set performance"}));

  // bash is installed on every machine that runs these tests.
  auto manifest = plan_of({{"kind", "install_from_manifest"},
                           {"manifest", {{"apt", {"bash", "zzz-none"}}, {"flatpak", {"org.x.Y"}}}}});
  EXPECT_EQ(manifest["details"], json::array({"APT: 1 package to install: zzz-none", "Install (1): zzz-none"}));
  ASSERT_EQ(manifest["commands"].size(), 2u);
  EXPECT_EQ(manifest["commands"][1], "[admin] runuser -u " + core::util::current_user() +
                                         " -- flatpak install --user -y --noninteractive flathub org.x.Y");

  // Planning ran nothing but crontab -l.
  EXPECT_EQ(zorq_test::read_file(d.path / "calls"), "crontab -l\ncrontab -l\n");
}
