/*
 * Checks how the program judges the machine it runs on: its verdict on the os-release text, the
 * capability rows with their status, reason and install hint, and the lookup of tools in a fixed
 * list of folders. Detection takes a core::Host that pairs a root folder with tool folders, so
 * fixture trees and temporary folders play the machine and a test can add a socket or a release
 * file to change the result. The lookup tests take no Host; they replace the folder list or PATH
 * through scoped objects that put the old value back, so the lifetime of those objects decides
 * what each check sees.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "core/exec.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace fs = std::filesystem;
using core::json;
using namespace core::caps;
using zorq_test::fixture;

namespace {
// The fixtures' fake tools in place of the machine's folders: for the tests
// of the lookup itself.
struct FixtureTools {
  // The order counts: a bare name is taken from the first folder that has it as a regular file,
  // and tools-late is reached for what the first one lacks, such as restic.
  core::exec::ScopedToolFolders folders{{fixture("caps/tools").string(), fixture("caps/tools-late").string()}};
};

// A machine under `root` whose tools are the fixtures' fake ones.
core::Host fixture_host(const fs::path& root) {
  // The folders travel inside the Host, so detect works on it without a FixtureTools object being
  // alive.
  return zorq_test::tools_host({fixture("caps/tools"), fixture("caps/tools-late")}, root);
}

// The result refers into `rows`, so it must not outlive the vector. Passing a temporary from
// detect() straight to expect_rows is fine, as the temporary lasts until that call ends.
const Capability& row(const std::vector<Capability>& rows, std::string_view id) {
  for (const auto& c : rows)
    if (c.id == id) return c;
  // An unknown id ends the test with a message, because there is no row a reference could name.
  throw std::runtime_error("no row " + std::string(id));
}

struct Expect {
  const char* id;
  const char* status;
  const char* reason;
  const char* install;  // nullptr: none
};

// Checks the listed ids and ignores other rows, so a test names just the ones it is about. EXPECT
// is used so that one wrong row does not hide the next, and `where` tells apart the machines of
// one test.
void expect_rows(const std::vector<Capability>& rows, const std::vector<Expect>& cases, const std::string& where) {
  for (const auto& e : cases) {
    const auto& c = row(rows, e.id);
    EXPECT_EQ(c.status, e.status) << where << " " << e.id;
    EXPECT_EQ(c.reason, e.reason) << where << " " << e.id;
    // A null `install` must become an empty optional here, since a std::string cannot be built
    // from a null pointer. "No hint" thereby stays different from an empty hint.
    EXPECT_EQ(c.install, e.install ? std::optional<std::string>(e.install) : std::nullopt) << where << " " << e.id;
  }
}

// Listens on a Unix socket for as long as it lives.
struct Listener {
  int fd = -1;
  // The parent folders are made first because bind creates the socket file but not the folders
  // above it.
  explicit Listener(const fs::path& path) {
    fs::create_directories(path.parent_path());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // `addr` starts zeroed and the copy stops one byte early, so the name keeps its terminating
    // zero. On Linux sun_path holds 108 bytes, so the path may have at most 107.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing here calls accept. On Linux a connect to a Unix socket succeeds once listen has run
    // and the backlog has room, which is enough for a probe that just asks whether someone is
    // there.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
      throw std::runtime_error("cannot listen on " + path.string());
  }
  // Closing leaves the socket file on disk, where a later connect is refused and a second bind to
  // the same path fails. Declare a Listener after the TempDir it lives in, so that it closes
  // before the folder goes.
  ~Listener() { ::close(fd); }
};

// PATH for the life of the object.
struct ScopedPath {
  // A copy, not the pointer from getenv, because setenv may replace what that pointer refers to.
  // An unset PATH is held as the empty string.
  std::string old;
  explicit ScopedPath(const std::string& value) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", old.c_str(), 1); }
};
}  // namespace

// Feeds whole os-release texts to the verdict and compares the full message. The version is
// compared as a number: 2404e-2 is 2404 x 0.01 = 24.04 and passes, while 24 is below 24.04 and
// fails. A version that is missing or is no plain number counts as too old and is still quoted as
// found, hence the two spaces in "Ubuntu  is older". The id is matched with its case, and Debian
// gets its own sentence for 12 but not for 11.
TEST(OsSupport, Verdicts) {
  struct Case {
    const char* text;
    bool supported;
    const char* message;
  } cases[] = {
      {"ID=ubuntu\nVERSION_ID=\"24.04\"\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=24.10\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\r\nVERSION_ID=\"26.04\"\r\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=\"22.04\"\n", false,
       "Ubuntu 22.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=24\n", false,
       "Ubuntu 24 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\n", false, "Ubuntu  is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=lts\n", false,
       "Ubuntu lts is older than the supported 24.04 LTS; some features may not work"},
      // A release number is read as a plain decimal: no blanks, no hexadecimal,
      // one optional sign, and never through the user's locale.
      {"ID=ubuntu\nVERSION_ID=\" 24.04\"\n", false,
       "Ubuntu  24.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=0x20\n", false,
       "Ubuntu 0x20 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=24.04 \n", false,
       "Ubuntu 24.04  is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=+24.04\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=2404e-2\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=1e50\n", true, "Supported Ubuntu release"},
      {"ID=ubuntu\nVERSION_ID=++24.04\n", false,
       "Ubuntu ++24.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=ubuntu\nVERSION_ID=-24.04\n", false,
       "Ubuntu -24.04 is older than the supported 24.04 LTS; some features may not work"},
      {"ID=debian\nVERSION_ID=\"12\"\n", false,
       "Debian 12 is not Ubuntu, which Zerlap Orvan is made for; it runs and is tested here, and each feature that "
       "needs what Debian lacks says it is unavailable"},
      {"ID=debian\nVERSION_ID=\"11\"\n", false,
       "'debian' is not Ubuntu; features are detected individually and may be unavailable"},
      {"ID=Ubuntu\nVERSION_ID=24.04\n", false,
       "'Ubuntu' is not Ubuntu; features are detected individually and may be unavailable"},
      {"ID_LIKE=ubuntu\nID=pop\nVERSION_ID=24.04\n", false,
       "'pop' is not Ubuntu; features are detected individually and may be unavailable"},
      {"", false, "'' is not Ubuntu; features are detected individually and may be unavailable"},
  };
  for (auto& c : cases) {
    json v = os_support_from(c.text);
    EXPECT_EQ(v["supported"], c.supported) << c.text;
    EXPECT_EQ(v["message"], c.message) << c.text;
  }
}

TEST(OsSupport, KeyLookup) {
  // The first three entries must not match ID: one is a longer key, one has a blank before the
  // key, one a blank before the equals sign. In the fourth, both leading double quotes and the
  // closing one are removed, but the single quote belongs to the value, leaving ubuntu'.
  const char* text = "ID_LIKE=debian\n ID=x\nID =y\nID=\"\"ubuntu'\"\nNAME=\"A B\"\n";
  EXPECT_EQ(os_release_value(text, "ID"), "ubuntu'");
  EXPECT_EQ(os_release_value(text, "NAME"), "A B");
  // A key that is absent reads as the empty string, the same as one with an empty value.
  EXPECT_EQ(os_release_value(text, "VERSION_ID"), "");
  json v = os_support_from(text);
  for (const char* k : {"codename", "desktop", "id", "message", "pretty", "running_as_root",
                        "session_type", "supported", "version"})
    EXPECT_TRUE(v.contains(k)) << k;
  // With the nine names found above, a size of nine means there are no others. A field added to
  // the result has to be added to that list and to this number.
  EXPECT_EQ(v.size(), 9u);
}

TEST(OsSupport, ReadsTheOsReleaseFileUnderTheRootFolder) {
  struct Case {
    const char* root;
    // Holds the fields that follow from the fixture. The desktop and session type are left out,
    // and running_as_root is compared separately because it depends on who runs the test.
    json expect;
  } cases[] = {
      {"caps/laptop",
       {{"id", "ubuntu"},
        {"version", "24.04"},
        {"pretty", "Ubuntu 24.04.1 LTS"},
        {"codename", "noble"},
        {"supported", true},
        {"message", "Supported Ubuntu release"}}},
      {"caps/desktop",
       {{"id", "debian"},
        {"version", "12"},
        {"pretty", "Debian GNU/Linux 12 (bookworm)"},
        {"codename", "bookworm"},
        {"supported", false},
        {"message",
         "Debian 12 is not Ubuntu, which Zerlap Orvan is made for; it runs and is tested here, and each feature that "
         "needs what Debian lacks says it is unavailable"}}},
      // No os-release at all.
      {"caps/tools",
       {{"id", ""},
        {"version", ""},
        {"pretty", ""},
        {"codename", ""},
        {"supported", false},
        {"message", "'' is not Ubuntu; features are detected individually and may be unavailable"}}},
  };
  for (const auto& c : cases) {
    json v = os_support(core::Host{.root = fixture(c.root)});
    // Walks the expected fields, not the returned ones. `v` is not const, so a field missing from
    // it reads as null and shows up as a mismatch.
    for (const auto& [k, want] : c.expect.items()) EXPECT_EQ(v[k], want) << c.root << " " << k;
    EXPECT_EQ(v["running_as_root"], ::geteuid() == 0);
  }
}

TEST(Capabilities, RowsOfAFixtureMachineWithFakeTools) {
  auto laptop = detect(fixture_host(fixture("caps/laptop")));
  std::vector<std::string> ids;
  for (const auto& c : laptop) ids.push_back(c.id);
  // The full list in its exact order: 38 rows about tools, then kvm, battery and uefi, which are
  // about the machine itself. The vectors are compared whole, so a new row must be entered here at
  // its place.
  const std::vector<std::string> order = {
      "systemd", "journald", "busctl",  "pkexec",     "apt",       "snap",       "flatpak",  "lsblk",
      "udisks",  "smartctl", "nvme",    "parted",     "cryptsetup", "fwupd",     "ubuntu-drivers", "ufw",
      "apparmor", "nm",      "bluez",   "pipewire",   "cups",      "sensors",    "upower",   "ppd",
      "lspci",   "lsusb",    "dmidecode", "docker",   "podman",    "virsh",      "restic",   "borg",
      "timeshift", "rsync",  "tar",     "traceroute", "python3",   "mokutil",    "kvm",      "battery",
      "uefi"};
  EXPECT_EQ(ids, order);

  // A row's id need not be the program looked for, nor the package: ppd looks for powerprofilesctl
  // and suggests power-profiles-daemon, and traceroute looks for tracepath. The reason names the
  // program and the hint names the package.
  expect_rows(laptop,
              {
                  {"systemd", "available", "systemctl found", nullptr},
                  {"journald", "available", "journalctl found", nullptr},
                  {"apt", "available", "apt-get found", nullptr},
                  {"lsblk", "available", "lsblk found", nullptr},
                  {"tar", "available", "tar found", nullptr},
                  // Only in the second folder; a folder named nvme in the first does not count.
                  {"restic", "available", "restic found", nullptr},
                  {"nvme", "available", "nvme found", nullptr},
                  // A regular file without execute permission still counts.
                  {"rsync", "available", "rsync found", nullptr},
                  {"busctl", "missing_dependency", "busctl not installed", "sudo apt install systemd"},
                  {"smartctl", "missing_dependency", "smartctl not installed", "sudo apt install smartmontools"},
                  {"traceroute", "missing_dependency", "tracepath not installed", "sudo apt install iputils-tracepath"},
                  {"ppd", "missing_dependency", "powerprofilesctl not installed",
                   "sudo apt install power-profiles-daemon"},
                  // The fixture runs no Docker daemon.
                  {"docker", "partial", "Docker CLI installed but daemon not running", nullptr},
                  {"kvm", "available", "/dev/kvm present", nullptr},
                  {"battery", "available", "power_supply class present", nullptr},
                  {"uefi", "available", "booted in UEFI mode", nullptr},
              },
              "laptop");

  // No kvm, no EFI, and power supplies none of which is exactly "Battery".
  expect_rows(detect(fixture_host(fixture("caps/desktop"))),
              {
                  {"kvm", "unsupported", "/dev/kvm missing (virtualization disabled or unsupported)", nullptr},
                  {"battery", "unsupported", "no battery detected (desktop or VM)", nullptr},
                  {"uefi", "unsupported", "legacy BIOS boot", nullptr},
              },
              "desktop");
  // A machine without /sys/class/power_supply at all.
  expect_rows(detect(fixture_host(fixture("caps/tools"))),
              {{"battery", "unsupported", "no battery detected (desktop or VM)", nullptr}}, "bare");
}

TEST(Capabilities, SystemdJournaldAndDbusCountWhenTheyAnswer) {
  // The desktop fixture has systemctl and journalctl but was not started by systemd.
  expect_rows(detect(fixture_host(fixture("caps/desktop"))),
              {
                  {"systemd", "unsupported", "systemctl found, but this system was not started by systemd", nullptr},
                  {"journald", "unsupported", "journalctl found, but journald is not running", nullptr},
              },
              "no systemd");
  // Two separate folders, so that the tool can be present while the machine under `root` still has
  // no bus socket.
  zorq_test::TempDir tools, root;
  zorq_test::write_file(tools.path / "busctl", "#!/bin/sh\n");
  const core::Host host = zorq_test::tools_host({tools.path}, root.path);
  expect_rows(detect(host), {{"busctl", "unsupported", "busctl found, but no D-Bus system bus answers", nullptr}},
              "no bus");
  // The same Host is examined again with the socket now listening. The row must change from
  // unsupported to available, so detection may not keep its first answer for a Host.
  Listener bus(root.path / "run/dbus/system_bus_socket");
  expect_rows(detect(host), {{"busctl", "available", "busctl found", nullptr}}, "bus listening");
}

TEST(Capabilities, DockerRowAsksTheDaemonOnlyWhenTheToolIsThere) {
  zorq_test::TempDir root;
  Listener daemon(root.path / "var/run/docker.sock");
  expect_rows(detect(fixture_host(root.path)), {{"docker", "available", "docker found", nullptr}}, "daemon listening");
  // No tool folders, while the daemon still listens: the row must speak of the missing tool, not
  // of the daemon.
  auto rows = detect(zorq_test::tools_host({}, root.path));
  expect_rows(rows, {{"docker", "missing_dependency", "docker not installed", "sudo apt install docker.io"}},
              "no docker");
  // An ASSERT, because the loop below indexes the rows and must not run on a shorter list.
  ASSERT_EQ(rows.size(), 41u);
  // Rows 0 to 37 are the tools. ubuntu-drivers is among the missing ones here because this root
  // has no os-release; on a Debian host the same row is unsupported.
  for (size_t i = 0; i < 38; ++i) EXPECT_EQ(rows[i].status, "missing_dependency") << rows[i].id;
  json r = rows[0].to_json();
  EXPECT_TRUE(r.contains("install"));
  // The last row is uefi, which has no package to install, so its hint reads as null.
  EXPECT_EQ(rows.back().to_json()["install"], nullptr);
}

// Every hint names a package of the host's release, or says the release has
// none. The Debian 12 names are the ones its archive holds (apt-cache policy).
TEST(Capabilities, InstallHintsNamePackagesOfTheHostsRelease) {
  const std::set<std::string> debian12 = {
      "apt",           "apparmor-utils",        "bluez",           "borgbackup",  "cryptsetup",     "cups-client",
      "dmidecode",     "docker.io",             "flatpak",         "fwupd",       "iputils-tracepath", "libvirt-clients",
      "lm-sensors",    "mokutil",               "network-manager", "nvme-cli",    "parted",         "pciutils",
      "pkexec",        "podman",                "power-profiles-daemon", "python3", "restic",       "rsync",
      "smartmontools", "snapd",                 "systemd",         "tar",         "timeshift",      "udisks2",
      "ufw",           "upower",                "usbutils",        "util-linux",  "wireplumber",
  };
  struct Case {
    const char* os_release;
    // The row whose outcome differs between the two releases: Debian has no package to offer, so
    // its status is unsupported and it carries no hint.
    Expect drivers;
  } cases[] = {
      {"ID=debian\nVERSION_ID=\"12\"\n",
       {"ubuntu-drivers", "unsupported", "ubuntu-drivers not installed; Debian has no package for it", nullptr}},
      {"ID=ubuntu\nVERSION_ID=\"24.04\"\n",
       {"ubuntu-drivers", "missing_dependency", "ubuntu-drivers not installed",
        "sudo apt install ubuntu-drivers-common"}},
  };
  for (const auto& c : cases) {
    zorq_test::TempDir root;
    zorq_test::write_file(root.path / "etc/os-release", c.os_release);
    // Without tool folders each tool row is a missing one, which brings out the hints for the
    // release written above.
    const auto rows = detect(zorq_test::tools_host({}, root.path));
    expect_rows(rows, {c.drivers}, c.os_release);
    expect_rows(rows, {{"apt", "missing_dependency", "apt-get not installed", "sudo apt install apt"},
                       {"tar", "missing_dependency", "tar not installed", "sudo apt install tar"}},
                c.os_release);
    // The set holds Debian names, so Ubuntu's hints are not held against it.
    if (std::string_view(c.os_release).find("debian") == std::string_view::npos) continue;
    for (const auto& r : rows) {
      if (!r.install) continue;
      const std::string prefix = "sudo apt install ";
      // Checked before the cut below: substr removes the 17 characters of the prefix, turning
      // "sudo apt install tar" into "tar", and would throw on a shorter hint.
      ASSERT_TRUE(r.install->starts_with(prefix)) << *r.install;
      EXPECT_TRUE(debian12.contains(r.install->substr(prefix.size()))) << r.id << ": " << *r.install;
    }
  }
  // The same words where a query or a run meets the missing tool.
  EXPECT_EQ(core::exec::pkg_for("ubuntu-drivers", "debian"), "");
  EXPECT_EQ(core::exec::pkg_for("ubuntu-drivers", "ubuntu"), "ubuntu-drivers-common");
  EXPECT_EQ(core::exec::no_package_text("ubuntu-drivers", "debian"), "Debian has no package for it");
  // An empty package name, as pkg_for returned for Debian above, means the release has none, and
  // the error's recovery text must then say so.
  const auto none = core::AppError::missing_tool("ubuntu-drivers", "");
  ASSERT_TRUE(none.recovery);
  EXPECT_TRUE(none.recovery->ends_with(" has no package for it.")) << *none.recovery;
}

TEST(ToolLookup, FirstRegularFileInTheFolderOrder) {
  FixtureTools tools;
  EXPECT_EQ(core::exec::find_program("tar"), fixture("caps/tools/tar").string());
  EXPECT_EQ(core::exec::find_program("restic"), fixture("caps/tools-late/restic").string());
  // The first folder has an nvme too, but it is a folder, so the search goes on to the second.
  EXPECT_EQ(core::exec::find_program("nvme"), fixture("caps/tools-late/nvme").string());
  EXPECT_FALSE(core::exec::find_program("smartctl"));
  EXPECT_FALSE(core::exec::find_program(""));
  // The explicit length of 5 keeps the zero byte in the name. Taken as a C string it would end
  // there and match the existing tar, so such a name must be refused.
  EXPECT_FALSE(core::exec::find_program(std::string_view("tar\0x", 5)));
  EXPECT_FALSE(core::exec::command_exists("README"));
  // A name with a slash is a path, used as given when something is there.
  EXPECT_EQ(core::exec::find_program("/bin/sh"), "/bin/sh");
  // The very folder that was skipped for the bare name nvme is returned here: a path has to exist,
  // but need not be a regular file.
  EXPECT_EQ(core::exec::find_program(fixture("caps/tools/nvme").string()), fixture("caps/tools/nvme").string());
  EXPECT_FALSE(core::exec::find_program("/opt/nothing/here"));
  EXPECT_EQ(core::exec::pkg_for("smartctl"), "smartmontools");
  // Tools the pages offer tests and settings panels with.
  EXPECT_EQ(core::exec::pkg_for("gnome-control-center"), "gnome-control-center");
  EXPECT_EQ(core::exec::pkg_for("pw-play"), "pipewire-bin");
  // The table is matched with its case. An unknown name gives this phrase and not an empty string,
  // which is kept for tools the release has no package for.
  EXPECT_EQ(core::exec::pkg_for("Smartctl"), "the package providing it");
}

TEST(ToolLookup, ReplacedFoldersComeBackAndTheSystemOnesAreTheSeven) {
  const std::vector<std::string> system = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                                           "/sbin",           "/bin",           "/snap/bin"};
  EXPECT_EQ(core::exec::tool_folders(), system);
  {
    FixtureTools outer;
    {
      // Replaces the list instead of adding to it, so tar is gone although the outer folders hold
      // it. When it ends, the outer folders return and not the system ones, so each object must
      // restore the list it found.
      core::exec::ScopedToolFolders inner({"/nowhere"});
      EXPECT_EQ(core::exec::tool_folders(), std::vector<std::string>{"/nowhere"});
      EXPECT_FALSE(core::exec::find_program("tar"));
    }
    EXPECT_EQ(core::exec::find_program("tar"), fixture("caps/tools/tar").string());
  }
  EXPECT_EQ(core::exec::tool_folders(), system);
}

// A program that only PATH knows is never found nor run, in the system
// folders or in replaced ones.
TEST(ToolLookup, NeverUsesPath) {
  // Stays in force to the end of the test, so both runs below happen with PATH pointing at the
  // fixture folder.
  ScopedPath path(fixture("caps/path").string());
  EXPECT_FALSE(core::exec::find_program("zorq-probe"));
  {
    zorq_test::TempDir folder;
    core::exec::ScopedToolFolders empty({folder.path.string()});
    EXPECT_FALSE(core::exec::command_exists("zorq-probe"));
    // A missing program comes back as an error value with its own code, not as an exception.
    auto r = core::exec::run("zorq-probe", {}, std::chrono::seconds(10));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::ErrorCode::MissingDependency);
    EXPECT_EQ(r.error().message, "'zorq-probe' is not installed");
  }
  FixtureTools tools;
  auto r = core::exec::run("zorq-probe", {}, std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error().message;
  // The output tells which program ran: the text is that of the copy in the tool folders, even
  // though PATH still points elsewhere.
  EXPECT_EQ(r->out, "from the tool folder\n");
}
