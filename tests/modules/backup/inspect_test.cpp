#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/backup/inspect.hpp"
#include "modules/backup/jobs.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;

TEST(BackupInspect, GpgUserIdsAreFieldTenOfUidLines) {
  const std::string colons =
      "tru::1:1700000000:0:3:1:5\n"
      "pub:u:255:22:AAAA:1700000000:::u:::scESC:::::ed25519:::0:\n"
      "fpr:::::::::0123456789ABCDEF:\n"
      "uid:u::::1700000000::HASH1::Ann Example <ann@example.org>::::::::::0:\r\n"
      "uid:r::::1700000000::HASH2::Ann (old) <ann@old.example>::::::::::0:\n"
      "uid:short\n"
      "sub:u:255:18:BBBB:1700000000::::::e:::::cv25519::\n"
      "uid:u::::1::H::token=abc123 <x@y>::::\n";
  const auto ids = backup::gpg_user_ids(colons);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], "Ann Example <ann@example.org>");
  EXPECT_EQ(ids[1], "Ann (old) <ann@old.example>");
  EXPECT_EQ(ids[2], "");
  EXPECT_EQ(ids[3].find("abc123"), std::string::npos) << ids[3];
}

TEST(BackupInspect, DestinationKinds) {
  struct Case {
    const char* mount;
    const char* fstype;
    const char* want;
  } cases[] = {
      {"/srv/share", "nfs4", "network"},   {"/media/ann/Disk", "cifs", "network"}, {"/media/ann/Disk", "ext4", "external"},
      {"/run/media/ann/USB", "vfat", "external"}, {"/mnt", "ext4", "external"},  {"/mnt2", "xfs", "external"},
      {"/data", "ext4", "local"},          {"/", "btrfs", "local"},               {"/med", "ext4", "local"},
      {"/x", "fuse.sshfs", "network"},     {"/x", "NFS", "local"},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::destination_kind(c.mount, c.fstype), c.want) << c.mount << " " << c.fstype;
}

TEST(BackupInspect, MountRowsCopyFiguresAndGvfsRowsComeFromTheRootFolder) {
  const json usage = json::parse(R"([
    {"mount":"/","fstype":"ext4","available":10,"total":100},
    {"mount":"/srv/nfs","fstype":"nfs4","available":5,"total":50},
    {"mount":7,"fstype":null},
    "junk"])");
  const json rows = backup::mount_destination_rows(usage, true);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], json({{"path", "/"}, {"kind", "local"}, {"fstype", "ext4"}, {"free", 10}, {"total", 100},
                           {"same_disk_as_home", true}}));
  EXPECT_EQ(rows[1]["kind"], "network");
  EXPECT_EQ(rows[1]["same_disk_as_home"], false);
  EXPECT_EQ(rows[2], json({{"path", ""}, {"kind", "local"}, {"fstype", ""}, {"free", nullptr}, {"total", nullptr},
                           {"same_disk_as_home", false}}));
  EXPECT_EQ(backup::mount_destination_rows(usage, false)[0]["same_disk_as_home"], false);
  EXPECT_EQ(backup::mount_destination_rows(json::object(), true), json::array());

  zorq_test::TempDir root;
  EXPECT_EQ(backup::gvfs_destination_rows(core::Host{.root = root.path}, 1000), json::array());
  fs::create_directories(root.path / "run/user/1000/gvfs/smb-share:server=nas,share=data");
  const json g = backup::gvfs_destination_rows(core::Host{.root = root.path}, 1000);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0], json({{"path", (root.path / "run/user/1000/gvfs/smb-share:server=nas,share=data").string()},
                        {"kind", "network"},
                        {"fstype", "gvfs"}}));
}

TEST(BackupInspect, DuFirstField) {
  EXPECT_EQ(backup::du_bytes("12345\t/x\n"), 12345u);
  EXPECT_EQ(backup::du_bytes("+7 /x"), 7u);
  EXPECT_FALSE(backup::du_bytes(""));
  EXPECT_FALSE(backup::du_bytes("du: cannot access"));
}

class BackupInspectQueries : public backup_test::Folders {
 protected:
  zorq_test::TempDir tools;
  void tool(const std::string& name, const std::string& body) {
    const fs::path p = tools.path / name;
    zorq_test::write_file(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
  }
};

TEST_F(BackupInspectQueries, ToolsAndRecoveryMediaFollowTheToolFolder) {
  const core::Host machine = zorq_test::tools_host({tools.path});
  auto none = backup::recovery_media(machine).value;
  EXPECT_EQ(none["_availability"]["status"], "partial");
  EXPECT_EQ(none["data"]["tools"], json::array());
  EXPECT_EQ(none["data"]["steps"].size(), 4u);
  EXPECT_NE(none["data"]["steps"][0].get<std::string>().find("ubuntu.com/download"), std::string::npos);
  auto t = backup::tools(machine).value["data"];
  EXPECT_EQ(t["gpg"], false);
  EXPECT_EQ(t["gpg_keys"], json::array());

  tool("mintstick", "");
  tool("gnome-disks", "");
  tool("secret-tool", "");
  tool("gpg", "printf 'uid:u::::1::H::Ann <ann@example.org>::::\\nuid:u::::1::H::Second::::\\n'\n");
  EXPECT_EQ(backup::recovery_media(machine).value["data"]["tools"], json({"gnome-disks", "mintstick"}));
  t = backup::tools(machine).value["data"];
  EXPECT_EQ(t["secret_tool"], true);
  EXPECT_FALSE(t.contains("secret-tool"));
  EXPECT_EQ(t["gpg_keys"], json({"Ann <ann@example.org>", "Second"}));
  EXPECT_EQ(t["kinds"]["image"], "Full disk image — not provided; use Clonezilla from a live USB");
}

// The cloud remotes are the host's rclone's, listed only when it has one.
TEST_F(BackupInspectQueries, CloudRemotesFromTheHostsRclone) {
  zorq_test::TempDir root;
  const core::Host machine = zorq_test::tools_host({tools.path}, root.path);
  json cloud = backup::destinations(machine).value["data"]["cloud"];
  EXPECT_EQ(cloud["rclone_installed"], false);
  EXPECT_EQ(cloud["remotes"], json::array());
  tool("rclone", "[ \"$1\" = listremotes ] && printf 'gdrive:\\nwork box:\\n'\n");
  cloud = backup::destinations(machine).value["data"]["cloud"];
  EXPECT_EQ(cloud["rclone_installed"], true);
  EXPECT_EQ(cloud["remotes"], json({"gdrive", "work box"}));
}

TEST_F(BackupInspectQueries, StorageCountsPointsAndMeasuresTheJobFolder) {
  const fs::path dst = dir.path / "dst";
  fs::create_directories(dst);
  for (const auto& j : {json{{"name", "Docs"}, {"kind", "files"}, {"engine", "rsync"}, {"sources", {"/srv"}},
                             {"destination", dst.string()}},
                        json{{"name", "Gone"}, {"kind", "files"}, {"engine", "tar"}, {"sources", {"/srv"}},
                             {"destination", dst.string()}}}) {
    auto r = backup::save_job(core::host(), json{{"job", j}});
    ASSERT_TRUE(r) << r.error().message;
  }
  for (const char* s : {"2025-01-01T00-00-00", "2025-01-02T00-00-00", "2025-01-03T00-00-00"})
    zorq_test::write_file(dst / "zorq-Docs" / s / "Docs/a.txt", std::string(5000, 'a'));
  const json rows = backup::storage_analysis(core::host()).value["data"]["jobs"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["job"], "Docs");
  EXPECT_EQ(rows[0]["count"], 3);
  if (core::exec::command_exists("du")) {
    auto du = core::exec::run("du", {"-sb", (dst / "zorq-Docs").string()}, std::chrono::seconds(30));
    ASSERT_TRUE(du);
    EXPECT_EQ(rows[0]["used_on_disk"], *backup::du_bytes(du->out));
  }
  EXPECT_TRUE(rows[0]["free"].is_number());
  EXPECT_EQ(rows[1]["count"], 0);
  EXPECT_TRUE(rows[1]["used_on_disk"].is_null());

  // A du that never answers gives null, not a held query: the stand-in is
  // killed at the runner's limit, which this test does not wait for; only its
  // unreadable answer is shown here.
  tool("du", "echo 'du: cannot read'\n");
  EXPECT_TRUE(
      backup::storage_analysis(zorq_test::tools_host({tools.path})).value["data"]["jobs"][0]["used_on_disk"].is_null());
}

}  // namespace
