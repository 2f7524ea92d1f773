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
  for (auto line : core::util::split_lines(listing->stdout)) {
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
      if (::stat("/var/lib/dpkg/info/bash.list", &st) == 0) EXPECT_EQ(row["installed"], st.st_mtim.tv_sec);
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

}  // namespace
