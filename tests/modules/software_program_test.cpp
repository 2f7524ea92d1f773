// The software queries through the built program on this machine's own
// package database (read only) and a temporary home folder.
#include <sys/stat.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

struct SoftwareProgramFolders {
  zorq_test::TempDir home, config, data;
  std::vector<std::string> env() const {
    return {"HOME=" + home.path.string(), "ZORQ_CONFIG_DIR=" + config.path.string(),
            "ZORQ_DATA_DIR=" + data.path.string()};
  }
  json query(const std::string& name) const {
    auto r = zorq_test::run_program({"--query", name}, env());
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false);
  }
};

TEST(SoftwareProgram, AptListsWhatDpkgCountsAsInstalledOrHeld) {
  auto listing = core::exec::run("dpkg-query", {"-W", "-f=${db:Status-Abbrev} ${Package} ${Installed-Size}\n"},
                                 std::chrono::seconds(60));
  if (!listing) GTEST_SKIP() << "no dpkg-query here";
  size_t installed = 0;
  std::string bash_kib;
  for (auto line : core::util::split_lines(listing->out)) {
    if (!line.starts_with("ii") && !line.starts_with("hi")) continue;
    ++installed;
    auto words = core::util::split_words(line);
    if (words.size() == 3 && words[1] == "bash") bash_kib = words[2];
  }
  SoftwareProgramFolders f;
  json r = f.query("software.apt");
  EXPECT_EQ(r["_availability"]["status"], "available");
  ASSERT_EQ(r["data"].size(), installed);
  for (const auto& row : r["data"])
    if (row["name"] == "bash" && !bash_kib.empty()) {
      EXPECT_EQ(row["size"], std::stoull(bash_kib) * 1024);
      struct stat st {};
      if (::stat("/var/lib/dpkg/info/bash.list", &st) == 0) { EXPECT_EQ(row["installed"], st.st_mtim.tv_sec); }
    }
}

TEST(SoftwareProgram, AnAppImageOnTheMenuIsIntegrated) {
  SoftwareProgramFolders f;
  const fs::path image = f.home.path / "Applications/Tool.AppImage";
  zorq_test::write_file(image, "");
  zorq_test::write_file(f.home.path / ".local/share/applications/t.desktop",
                        "[Desktop Entry]\nExec=" + image.string() + "\n");
  json r = f.query("software.appimage");
  ASSERT_EQ(r["data"]["found"].size(), 1u) << r;
  EXPECT_EQ(r["data"]["found"][0]["integrated"], true);
  std::error_code ec;
  EXPECT_EQ(r["data"]["fuse2_installed"], fs::exists("/usr/lib/x86_64-linux-gnu/libfuse.so.2", ec));
}

// dpkg's lock held by root, on an overlay root with its layers on two
// filesystems: stat gives the lock file a layer's device, /proc/locks the
// overlay's own. Another user asks, as the package page does.
TEST(SoftwareProgram, DpkgLockHeldOnAnOverlayIsSeenByAnotherUser) {
  ZORQ_NEED_TOOL_NAMESPACE();
  std::error_code ec;
  if (!fs::exists("/var/lib/dpkg/lock-frontend", ec)) GTEST_SKIP() << "no dpkg database here";
  SoftwareProgramFolders f;
  zorq_test::TempDir work;
  for (const auto* d : {&f.home, &f.config, &f.data}) fs::permissions(d->path, fs::perms::all, ec);
  const std::string w = work.path.string();
  const std::string as_other = zorq_test::as_account_shell(zorq_test::unused_uid());
  std::string script =
      "set -e\nW='" + w + "'\nZ='" + zorq_test::program_for_anyone() + "'\n" + "export HOME='" + f.home.path.string() +
      "' ZORQ_CONFIG_DIR='" + f.config.path.string() + "' ZORQ_DATA_DIR='" + f.data.path.string() + "'\n" +
      "mkdir \"$W/up\"\nmount -t tmpfs zorq-upper \"$W/up\"\nmkdir \"$W/up/u\" \"$W/up/w\"\n"
      "mount -t overlay zorq-overlay -o \"lowerdir=/var/lib/dpkg,upperdir=$W/up/u,workdir=$W/up/w\" /var/lib/dpkg "
      "2>\"$W/mount.err\" || exit 78\n"
      "$Z --query software.failed > \"$W/free.json\"\n"
      "exec 9>>/var/lib/dpkg/lock-frontend\nflock -x 9\n"
      "stat -c '%d %i' /var/lib/dpkg/lock-frontend > \"$W/stat\"\ncat /proc/locks > \"$W/locks\"\n" +
      as_other + " \"$Z\" --query software.failed 9>&- > \"$W/held.json\"\n";
  zorq_test::write_file(work.path / "script.sh", script);
  auto r = core::exec::run("unshare", {"-m", "--propagation", "private", "/bin/sh", (work.path / "script.sh").string()},
                           std::chrono::seconds(120));
  ASSERT_TRUE(r.ok()) << r.error().message;
  if (r->code == 78) GTEST_SKIP() << "no overlay mount here: " << zorq_test::read_file(work.path / "mount.err");
  ASSERT_EQ(r->code, 0) << r->out << r->err;

  json free = json::parse(zorq_test::read_file(work.path / "free.json"), nullptr, false);
  json held = json::parse(zorq_test::read_file(work.path / "held.json"), nullptr, false);
  EXPECT_EQ(free["data"]["dpkg_locked"], false) << free;
  EXPECT_EQ(held["data"]["dpkg_locked"], true) << held << zorq_test::read_file(work.path / "locks")
                                               << "stat: " << zorq_test::read_file(work.path / "stat");
}

}  // namespace
