// Security products over fixture roots: detection paths, per-unit service
// states from a fake systemctl, and the ClamAV signature time.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/compliance/products.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

struct AvRoot {
  zorq_test::TempDir dir;
  fs::path put(const std::string& rel, const std::string& text = "") {
    fs::create_directories((dir.path / rel).parent_path());
    zorq_test::write_file(dir.path / rel, text);
    return dir.path / rel;
  }
  json data(const zorq_test::FakeTools& tools) const { return compliance::antivirus_data(tools.host(dir.path)); }
};

// "is-active UNIT.service" answered from a table; other units print "inactive" with exit 3.
void av_systemctl(const zorq_test::FakeTools& tools, const std::string& cases) {
  tools.add("systemctl", "case \"$2\" in\n" + cases + "  *) echo inactive; exit 3 ;;\nesac\n");
}

std::string av_summary(const json& d) {
  std::string out = d["status"].get<std::string>() + ":";
  for (const auto& p : d["products"]) {
    out += " " + p["product"].get<std::string>() + (p["running"].get<bool>() ? "+" : "-") + "[";
    for (const auto& s : p["services"]) out += s["unit"].get<std::string>() + "=" + s["active"].get<std::string>() + ";";
    out += "]";
  }
  return out;
}

TEST(ComplianceProducts, DetectionAndServices) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  av_systemctl(tools,
               "  clamav-freshclam.service) echo active ;;\n"
               "  mdatp.service) echo ' activating ' ;;\n"
               "  eea.service) echo Active ;;\n");

  AvRoot r;
  EXPECT_EQ(av_summary(r.data(tools)), "none:");
  EXPECT_EQ(tools.calls(), "");  // nothing detected, nothing run

  // Only the updater runs: one running service makes ClamAV protected.
  r.put("usr/bin/clamscan");
  EXPECT_EQ(av_summary(r.data(tools)), "protected: ClamAV+[clamav-daemon=inactive;clamav-freshclam=active;]");

  // Detected through the second path only; "activating" and "Active" are not "active".
  fs::remove(r.dir.path / "usr/bin/clamscan");
  fs::create_directories(r.dir.path / "opt/microsoft/mdatp");
  fs::create_directories(r.dir.path / "opt/eset");
  EXPECT_EQ(av_summary(r.data(tools)),
            "installed_not_running: Microsoft Defender for Endpoint-[mdatp=activating;] ESET Endpoint "
            "Antivirus-[eea=Active;efs=inactive;]");
  EXPECT_NE(tools.calls().find("systemctl is-active efs.service"), std::string::npos);

  // A dangling link is no product; a link to something that exists is.
  fs::create_directories(r.dir.path / "opt/CrowdStrike");
  fs::create_symlink("/nonexistent/falcon", r.dir.path / "opt/CrowdStrike/falconctl");
  fs::create_symlink(r.dir.path / "opt/eset", r.dir.path / "opt/sentinelone");
  const json d = r.data(tools);
  ASSERT_EQ(d["products"].size(), 3u);
  EXPECT_EQ(d["products"][2]["product"], "SentinelOne");
  EXPECT_EQ(d["products"][0]["signatures_updated"], nullptr);
  EXPECT_EQ(d["note"],
            "Detection of installed security products only. Zerlap Orvan does not include a malware engine and does "
            "not scan files.");
}

TEST(ComplianceProducts, NoServiceManager) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no systemctl at all
  AvRoot r;
  r.put("usr/bin/clamdscan");
  r.put("opt/bitdefender-security-tools/bin");
  EXPECT_EQ(av_summary(r.data(tools)),
            "installed_not_running: ClamAV-[clamav-daemon=;clamav-freshclam=;] Bitdefender GravityZone-[bdsec=;]");
}


void av_touch(const fs::path& p, time_t secs, long nanos) {
  const struct timespec t[2] = {{secs, nanos}, {secs, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(ComplianceProducts, ClamavSignatures) {
  zorq_test::ScopedTimeZone tz("CET-1");  // a POSIX rule: no time zone database needed
  AvRoot r;
  const fs::path db = r.dir.path / "var/lib/clamav";
  EXPECT_EQ(compliance::clamav_signatures(db), nullptr);  // no folder

  av_touch(r.put("var/lib/clamav/main.cvd"), 1700000000, 0);
  av_touch(r.put("var/lib/clamav/daily.cld"), 1700003600, 500000000);
  av_touch(r.put("var/lib/clamav/bytecode.cvd.tmp"), 1800000000, 0);  // not a database
  av_touch(r.put("var/lib/clamav/MAIN.CVD"), 1800000000, 0);          // case-sensitive
  fs::create_symlink("gone.cvd", db / "dangling.cvd");                // unreadable: skipped
  EXPECT_EQ(compliance::clamav_signatures(db), "2023-11-15T00:13:20.500+01:00");

  // Only in ClamAV's row.
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("systemctl", "active\n");
  r.put("usr/bin/clamscan");
  r.put("opt/sophos-spl/x");
  const json d = r.data(tools);
  EXPECT_EQ(d["products"][0]["signatures_updated"], "2023-11-15T00:13:20.500+01:00");
  EXPECT_EQ(d["products"][1]["signatures_updated"], nullptr);

  // A folder without databases gives null.
  fs::remove(db / "main.cvd");
  fs::remove(db / "daily.cld");
  EXPECT_EQ(compliance::clamav_signatures(db), nullptr);
}

}  // namespace
