// The system configuration archive: what only root may read stays out, and
// root never writes through a name someone else prepared.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "actions/native/backup_sysconfig.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using core::json;

// Checks the system configuration backup on a made-up root folder, on the real /etc as root, and
// on destinations reached through a link. The first test takes the steps one at a time, from
// root_only_etc_members through system_config_tar_args to a real tar, and then reads the archive's
// member list. The second lets system_config_backup do the whole run and inspects the finished
// archive, with ScSink taking its progress calls. The last calls open_destination alone while a
// second thread keeps swapping a parent folder.
struct ScSink : core::tasks::ProgressSink {
  std::vector<std::string> stages;
  void log(std::string_view) override {}
  void progress(std::optional<double>, std::string_view s) override { stages.emplace_back(s); }
  bool cancelled() const override { return false; }
};

// The mode is set by chmod after the file exists, so the umask cannot take bits away from it.
void sc_file(const fs::path& p, mode_t mode) {
  zorq_test::write_file(p, "x");
  ::chmod(p.c_str(), mode);
}

// Returns the names as tar prints them, with a slash after folders. If tar cannot be run the list
// is empty, and the failure is recorded here because an empty list would satisfy every check that
// a name is absent.
std::vector<std::string> sc_members(const std::string& archive) {
  auto r = core::exec::run("tar", {"-tzf", archive}, std::chrono::seconds(30));
  EXPECT_TRUE(r);
  std::vector<std::string> out;
  if (r)
    for (auto l : core::util::split_lines(r->out)) out.emplace_back(l);
  return out;
}

bool sc_has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(SystemConfig, RootOnlyFilesStayOutAndNamesAreNotPatterns) {
  if (!core::exec::command_exists("tar")) GTEST_SKIP() << "tar is not installed";
  zorq_test::TempDir d;
  const fs::path root = d.path / "root", lists = d.path / "lists";
  sc_file(root / "etc/passwd", 0644);
  sc_file(root / "etc/shadow", 0644);  // left out by its name even when readable
  sc_file(root / "etc/ppp/chap-secrets", 0600);
  sc_file(root / "etc/ppp/options", 0644);
  sc_file(root / "etc/security/opasswd", 0600);
  // The key is readable by its own mode; only the 0700 set on its folder next makes it private.
  // The folder is then reported as one member, without its contents.
  sc_file(root / "etc/ssl/private/key.pem", 0644);
  ::chmod((root / "etc/ssl/private").c_str(), 0700);
  sc_file(root / "etc/ssh/ssh_host_ed25519_key", 0600);
  // This name begins with the whole name of the private key, so excluding the key must not match
  // by prefix.
  sc_file(root / "etc/ssh/ssh_host_ed25519_key.pub", 0644);
  // Taken as a pattern, this name would also match weXird, which everyone can read and which has
  // to stay in the archive.
  sc_file(root / "etc/odd/we*ird", 0600);
  sc_file(root / "etc/odd/weXird", 0644);
  fs::create_symlink("/etc/shadow", root / "etc/link-to-shadow");
  zorq_test::write_file(lists / "dpkg-selections.txt", "bash\tinstall\n");

  const core::Host host{.root = root};
  auto members = actions::native::root_only_etc_members(host);
  // The order in which the folders are walked is not part of the contract, so the list is sorted
  // before comparing.
  std::sort(members.begin(), members.end());
  // etc/shadow is missing from this list because its mode here is 0644. Its absence from the
  // archive below must therefore come from the tar arguments.
  EXPECT_EQ(members, (std::vector<std::string>{"etc/odd/we*ird", "etc/ppp/chap-secrets", "etc/security/opasswd",
                                               "etc/ssh/ssh_host_ed25519_key", "etc/ssl/private"}));

  const std::string archive = (d.path / "a.tar.gz").string();
  auto r = core::exec::run("tar", actions::native::system_config_tar_args(host, archive, members, lists.string()),
                           std::chrono::seconds(30));
  ASSERT_TRUE(r);
  // GNU tar exits with 1 when files differed or changed while being read and with 2 on a fatal
  // error, so 1 still leaves an archive worth checking.
  ASSERT_LT(r->code, 2) << r->err;
  const auto listed = sc_members(archive);
  for (const char* in : {"etc/passwd", "etc/ppp/options", "etc/ssh/ssh_host_ed25519_key.pub", "etc/odd/weXird",
                         "etc/link-to-shadow", "./dpkg-selections.txt"})
    EXPECT_TRUE(sc_has(listed, in)) << in;
  for (const char* out : {"etc/shadow", "etc/ppp/chap-secrets", "etc/security/opasswd", "etc/ssl/private/",
                          "etc/ssl/private/key.pem", "etc/ssh/ssh_host_ed25519_key", "etc/odd/we*ird"})
    EXPECT_FALSE(sc_has(listed, out)) << out;
}

// Has to give the same local time stamp as the backup puts in its file names, or the links planted
// below would sit at names the backup does not use.
std::string sc_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
  return buf;
}

// As root (CI is root) with the real /etc, dpkg and apt-mark; only /etc is read.
TEST(SystemConfig, WholeRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const char* t : {"tar", "dpkg", "apt-mark"})
    if (!core::exec::command_exists(t)) GTEST_SKIP() << t << " is not installed";
  zorq_test::TempDir d;
  // The work folder is created under TMPDIR; pointing it here lets the later scan for zorq-pkg-
  // find one that was left behind.
  zorq_test::ScopedEnv tmp("TMPDIR", d.path.c_str());
  const fs::path dest = d.path / "sc";
  fs::create_directories(dest);
  ScSink sink;
  auto r = actions::native::system_config_backup(core::host(), dest.string(), sink);
  ASSERT_TRUE(r) << r.error().message << " " << r.error().detail.value_or("");
  const std::string archive = (*r)["archive"];
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_TRUE(std::string((*r)["verification"]["detail"])
                  .ends_with(" — files only root can read (such as /etc/shadow, SSH host keys and Wi-Fi passwords) "
                             "were excluded"));
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits as well, so the mode must be exactly read
  // and write for the owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const auto listed = sc_members(archive);
  EXPECT_TRUE(sc_has(listed, "etc/passwd"));
  // Matching by prefix also catches names such as etc/shadow- and whatever lies below
  // etc/ssl/private.
  for (const auto& m : listed) {
    EXPECT_FALSE(m.starts_with("etc/shadow") || m.starts_with("etc/gshadow") || m.starts_with("etc/ssl/private"))
        << m;
  }
  // With -O tar writes the member to standard output instead of to disk, so it can be compared
  // directly with a fresh dpkg listing.
  auto sel = core::exec::run("tar", {"-xOzf", archive, "./dpkg-selections.txt"}, std::chrono::seconds(30));
  auto dpkg = core::exec::run("dpkg", {"--get-selections"}, std::chrono::seconds(30));
  ASSERT_TRUE(sel && dpkg);
  EXPECT_EQ(sel->out, dpkg->out);
  // The work folder went with the run.
  for (auto& e : fs::directory_iterator(d.path)) EXPECT_FALSE(e.path().filename().string().starts_with("zorq-pkg-"));

  // A link planted at the names the next seconds would take is never written through.
  const fs::path victim = d.path / "victim";
  zorq_test::write_file(victim, "precious");
  // create_symlink throws if the name exists, and the first archive may bear the stamp of the
  // current second.
  fs::remove(archive);
  const std::time_t now = std::time(nullptr);
  // The archive name depends on the second in which the run takes it, so the links cover now to
  // now + 3.
  for (int i = 0; i < 4; ++i)
    fs::create_symlink(victim, dest / fmt::format("system-config-{}.tar.gz", sc_stamp(now + i)));
  auto planted = actions::native::system_config_backup(core::host(), dest.string(), sink);
  ASSERT_FALSE(planted);
  EXPECT_EQ(zorq_test::read_file(victim), "precious");
}

// A parent of the destination swapped for a link to a stand-in (for
// /etc/cron.d) while root opens it, again and again: the folder root writes
// into is the one that was checked, or none.
TEST(SystemConfig, DestinationSwappedForALinkIsNeverOpenedThroughIt) {
  zorq_test::TempDir d;
  const fs::path parent = d.path / "home/a", dest = parent / "sc";
  const fs::path standin = d.path / "standin/sc";
  fs::create_directories(dest);
  fs::create_directories(standin);
  // Device and inode identify the two folders whatever their paths lead to later; they are read
  // before the swapping starts.
  struct stat real {}, fake {};
  ASSERT_EQ(::stat(dest.c_str(), &real), 0);
  ASSERT_EQ(::stat(standin.c_str(), &fake), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path aside = d.path / "home/a.real";
    // Each round moves the real folder aside, puts a link in its place, removes the link and moves
    // the folder back. A round that got past the first rename ends with the real folder restored,
    // so stopping between rounds leaves the tree in order.
    while (!stop) {
      if (::rename(parent.c_str(), aside.c_str()) != 0) continue;
      const int linked = ::symlink(standin.parent_path().c_str(), parent.c_str());
      (void)linked;
      (void)::unlink(parent.c_str());
      (void)::rename(aside.c_str(), parent.c_str());
    }
  });
  int through_link = 0, checked = 0, refused = 0;
  for (int i = 0; i < 20000; ++i) {
    auto fd = actions::native::open_destination(dest.string());
    if (!fd) {
      // Only refusals with Protected are counted. Other errors, such as the parent being absent
      // between two renames, are passed over.
      refused += fd.error().code == core::ErrorCode::Protected;
      continue;
    }
    struct stat st {};
    // The open descriptor is examined, not the path, which may already lead somewhere else.
    ASSERT_EQ(::fstat(fd->get(), &st), 0);
    if (st.st_dev == fake.st_dev && st.st_ino == fake.st_ino) ++through_link;
    if (st.st_dev == real.st_dev && st.st_ino == real.st_ino) ++checked;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(through_link, 0) << checked << " opened as checked, " << refused << " refused at a link";
  // Without this the test would also pass if every open had failed.
  EXPECT_GT(checked, 0);

  // A destination given through a link is refused outright.
  fs::create_directory_symlink(standin, d.path / "link");
  auto linked = actions::native::open_destination((d.path / "link").string());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, (d.path / "link").string() + " is or passes through a symbolic link");
}

}  // namespace
