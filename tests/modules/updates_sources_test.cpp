// Rows of the per-source lists: APT name flags and list age, snapd's
// refresh replies, Flatpak's remote-ls lines.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "modules/fake_tools.hpp"
#include "modules/updates/sources.hpp"

namespace {
using nlohmann::json;

TEST(UpdatesSources, AptRowFlagsByName) {
  struct Case {
    const char* name;
    bool kernel, firmware, driver;
  };
  const Case cases[] = {
      {"linux-image-generic", true, false, false},
      {"linux-firmware", false, true, false},
      {"linux-image-amd64", true, false, false},
      {"linux-headers-6.1.0-28-amd64", true, false, false},
      {"linux-modules-extra-6.8.0-45-generic", true, false, false},
      {"linux-signed-image-generic", true, false, false},
      {"linux-generic-hwe-24.04", true, false, false},
      {"linux-oem-24.04", true, false, false},
      // Not kernels: headers for programs, tools, build helpers.
      {"linux-libc-dev", false, false, false},
      {"linux-perf", false, false, false},
      {"linux-tools-6.8.0-45-generic", false, false, false},
      {"linux-kbuild-6.1", false, false, false},
      {"linux-generic-tools", false, false, false},
      {"intel-microcode", false, true, false},
      {"nvidia-driver-550", false, false, true},
      {"broadcom-sta-dkms", false, false, true},
      {"xserver-xorg-video-intel", false, false, true},
      {"libnvidia-gl-550", false, false, true},
      {"nvidia", false, false, false},
      {"Linux-image", false, false, false},
      {"linux", false, false, false},
      {"firmware-misc-nonfree", false, true, false},
      {"bash", false, false, false},
  };
  for (const auto& c : cases) {
    updates::UpgradablePackage p{c.name, "1", "2", "o-security", true, true};
    json row = updates::apt_update_row(p);
    EXPECT_EQ(row, (json{{"name", c.name},
                         {"from", "1"},
                         {"to", "2"},
                         {"origin", "o-security"},
                         {"security", true},
                         {"kept_back", true},
                         {"kernel", c.kernel},
                         {"firmware", c.firmware},
                         {"driver", c.driver}}))
        << c.name;
  }
}

TEST(UpdatesSources, AptDataAndListAge) {
  std::vector<updates::UpgradablePackage> records(2);
  records[0].name = "a";
  records[1].name = "b";
  json d = updates::apt_data(records, 1000, 4600);
  ASSERT_EQ(d["packages"].size(), 2u);
  EXPECT_EQ(d["packages"][1]["name"], "b");
  EXPECT_EQ(d["lists_age_secs"], 3600);
  EXPECT_EQ(d["note"],
            "Detected from local package indexes (offline). Refresh indexes to check the repositories for newer "
            "updates. 'Kept back' packages need a full upgrade or are being phased in by Ubuntu.");
  EXPECT_TRUE(updates::apt_data({}, 5000, 4600)["lists_age_secs"].is_null());  // in the future
  EXPECT_TRUE(updates::apt_data({}, std::nullopt, 4600)["lists_age_secs"].is_null());
  EXPECT_EQ(updates::apt_data({}, std::nullopt, 0)["packages"], json::array());
}

TEST(UpdatesSources, SnapRefreshReplies) {
  const json reply = json::parse(R"({"type":"sync","status-code":200,"result":[
      {"name":"hello","version":"2.11","revision":"43","channel":"stable","publisher":{"display-name":"Canonical"}},
      {"name":"bare"}]})");
  auto ok = updates::snap_refreshes_from(reply).value;
  EXPECT_EQ(ok["_availability"]["status"], "available");
  EXPECT_EQ(ok["data"], json::parse(R"([
      {"name":"hello","version":"2.11","revision":"43","channel":"stable","publisher":"Canonical"},
      {"name":"bare","version":null,"revision":null,"channel":null,"publisher":null}])"));
  for (const json& other : {json::object(), json{{"result", {{"kind", "x"}}}}, json::array(), json(nullptr)})
    EXPECT_EQ(updates::snap_refreshes_from(other).value["data"], json::array()) << other;
  EXPECT_EQ(updates::snap_refresh_row(json{{"publisher", "Canonical"}})["publisher"], nullptr);

  core::AppResult<json> failed = core::AppError::make(core::ErrorCode::NotAvailable, "Cannot connect to /run/snapd.socket");
  auto e = updates::snap_refreshes_from(failed).value;
  EXPECT_EQ(e["_availability"], (json{{"status", "unsupported"},
                                      {"reason", "Snap refresh check failed (snapd unreachable or offline): Cannot "
                                                 "connect to /run/snapd.socket"}}));
  EXPECT_EQ(e["data"], json::array());
}

TEST(UpdatesSources, FlatpakLines) {
  EXPECT_EQ(updates::flatpak_update_rows("org.gnome.Calculator\t47.0\tstable\tflathub\norg.x.Two\t1.0\n\n"),
            json::parse(R"([
      {"name":"org.gnome.Calculator","version":"47.0","branch":"stable","origin":"flathub"},
      {"name":"org.x.Two","version":"1.0","branch":null,"origin":null},
      {"name":"","version":null,"branch":null,"origin":null}])"));
  EXPECT_EQ(updates::flatpak_update_rows(""), json::array());

  {
    // A remote that cannot be reached is not "no updates", whatever was printed.
    zorq_test::FakeTools failing{zorq_test::FakeTools::Reach::Host};
    failing.add("flatpak", "echo 'org.gnome.Calculator\t47.0\tstable\tflathub'\n"
                           "echo 'error: Unable to load summary from remote flathub' >&2\nexit 1\n");
    auto f = updates::flatpak_updates(failing.host()).value;
    EXPECT_EQ(f["_availability"], (json{{"status", "unsupported"},
                                        {"reason", "flatpak exited with code 1: error: Unable to load summary from "
                                                   "remote flathub"}}));
    EXPECT_EQ(f["data"], json::array());
  }
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("flatpak", "org.gnome.Calculator\t47.0\tstable\tflathub\r\n", 0);
  auto r = updates::flatpak_updates(tools.host()).value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  EXPECT_EQ(r["data"].size(), 1u);
  EXPECT_EQ(r["data"][0]["origin"], "flathub");
  EXPECT_EQ(tools.calls(), "flatpak remote-ls --updates --columns=application,version,branch,origin\n");
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  EXPECT_EQ(updates::flatpak_updates(none.host()).value["_availability"]["status"], "missing_dependency");
}

}  // namespace
