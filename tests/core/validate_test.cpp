/*
 * Checks the validators that guard user input, the guess whether a variable name holds a secret,
 * and the rules for which paths may be written or removed. Most validators run through
 * check_table, which also fixes the form of a refusal. The path rules depend on HOME, so those
 * tests set it with HomeGuard first; that changes the whole process, and the guard must outlive
 * the checks. Path tests come in two kinds: some judge the text of a path alone, others build real
 * links and judge where the path leads. A random run at the end checks properties that hold across
 * validators.
 */
#include "core/util/validate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace core::util;

namespace {

using Validator = std::function<core::AppResult<void>(std::string_view)>;

struct Case {
  std::string value;
  bool ok;
};

// Runs one validator over its table. A refusal must carry InvalidInput and neither detail nor
// recovery, so a validator that adds either fails here even if its verdict is right. The name and
// value are printed because a failure is reported from this shared line.
void check_table(const char* name, const Validator& v, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = v(c.value);
    EXPECT_EQ(r.ok(), c.ok) << name << " '" << c.value << "'";
    if (!r.ok()) {
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_FALSE(r.error().detail.has_value());
      EXPECT_FALSE(r.error().recovery.has_value());
    }
  }
}

TEST(Validate, Hostname) {
  check_table("hostname", validate_hostname,
              {{std::string(63, 'a'), true},
               {std::string(64, 'a'), false},
               {"my-host1", true},
               {"a", true},
               {"-host", false},
               {"host-", false},
               {"ho.st", false},
               {"host\n", false},
               {"", false}});
}

TEST(Validate, Host) {
  std::string label(63, 'a');
  // Each label is at its own limit of 63, so only the total can fail: 4 * 63 + 3 dots = 255, over
  // the 253 allowed. Cutting two bytes shortens the last label to 61 and the name passes.
  std::string long_name = label + "." + label + "." + label + "." + label;  // 255 bytes
  check_table("host", validate_host,
              {{"::1", true},
               {"192.168.1.10", true},
               {"example.com.", true},
               {"example.com", true},
               {long_name, false},
               {long_name.substr(0, 253), true},
               {"a..b", false},
               {"-a.com", false},
               {"[::1]", false},
               {"exa mple.com", false}});
}

TEST(Validate, TimezoneNeedsItsFile) {
  // A well-formed zone is accepted only if its file is installed, so the expected answer is looked
  // up on the machine running the test. The other rows are refused either way.
  bool berlin = fs::is_regular_file("/usr/share/zoneinfo/Europe/Berlin");
  check_table("timezone", validate_timezone,
              {{"Europe/Berlin", berlin},
               {"Nowhere/Atlantis", false},
               {"America/Argentina/Buenos_Aires/X", false},
               {"Etc/GMT+1.5", false},
               {"../etc/passwd", false},
               {"Europe/Berlin\n", false},
               {"", false}});
}

TEST(Validate, BlockDevicePatternThenExistence) {
  struct Dev {
    std::string path;
    bool pattern_ok;
  };
  const std::vector<Dev> devs = {
      {"/dev/sda1", true},        {"/dev/nvme0n1p2", true}, {"/dev/mapper/cryptroot", true},
      {"/dev/loop3", true},       {"/dev/sdzz999", true},   {"/dev/sr0", true},
      {"/dev/dm-0", true},        {"/dev/vda", true},       {"/dev/mmcblk0p1", true},
      {"/dev/null", false},       {"/dev/sda1\n", false},   {"/dev/../etc/x", false},
      {"/dev/mapper/a/../b", false}, {"dev/sda", false}};
  for (const auto& d : devs) {
    // The pattern is the fixed part of the expectation; whether the device exists differs between
    // machines. A path that fails the pattern must be refused even when it exists, as /dev/null
    // does.
    bool want = d.pattern_ok && fs::exists(d.path);
    EXPECT_EQ(validate_block_device(d.path).ok(), want) << d.path;
  }
  // /dev/sdzz999 passes the pattern but does not exist anywhere.
  EXPECT_FALSE(validate_block_device("/dev/sdzz999").ok());
}

// An empty label is valid, unlike an empty value for most other validators here. The length limit
// is 16.
TEST(Validate, FsLabel) {
  check_table("fs label", validate_fs_label,
              {{"", true},
               {std::string(16, 'a'), true},
               {std::string(17, 'a'), false},
               {"data_1-x", true},
               {"-L", false},
               {"with space", false},
               {"x\n", false}});
}

// A channel may have a track before the risk level and a branch after it, as in 3.x/beta/fix-1. A
// lone word has to be a risk level, so "nightly" is refused.
TEST(Validate, SnapChannelAndName) {
  check_table("snap channel", validate_snap_channel,
              {{"stable", true},
               {"latest/edge", true},
               {"3.x/beta/fix-1", true},
               {"nightly", false},
               {"Latest/stable", false},
               {"stable\n", false}});
  check_table("snap name", validate_snap_name,
              {{"firefox", true},
               {"a", true},
               {std::string(40, 'a'), true},
               {std::string(41, 'a'), false},
               {"-x", false},
               {"Firefox", false}});
}

// Only a bare address passes: no port, brackets, zone suffix or surrounding space. Leading zeros
// are refused too, since some parsers read 001 as octal. The row with a NUL gives its length, 10,
// because a plain literal would end at the NUL and turn into the valid 10.0.0.1.
TEST(Validate, Ip) {
  check_table("ip", validate_ip,
              {{"192.168.1.10", true},
               {"0.0.0.0", true},
               {"255.255.255.255", true},
               {"192.168.001.1", false},
               {"10.0.0.256", false},
               {"10.0.0", false},
               {"10.0.0.1.2", false},
               {"::ffff:10.0.0.1", true},
               {"::1", true},
               {"2001:db8::1", true},
               {"fe80::1%eth0", false},
               {"[::1]", false},
               {"1:2:3:4:5:6:7:8", true},
               {"1::2::3", false},
               {"12345::1", false},
               {" 10.0.0.1", false},
               {"10.0.0.1:80", false},
               {std::string("10.0.0.1\0x", 10), false},
               {"", false}});
}

// The accepted form is a name, then an optional ":architecture", then an optional "=version". A
// leading dash is refused, so a value cannot be read as a command-line option.
TEST(Validate, Package) {
  check_table("package", validate_package,
              {{"libc6", true},
               {"g++", true},
               {"libc6:amd64", true},
               {"nginx=1.24.0-1ubuntu1", true},
               {"libc6:amd64=2.39-0ubuntu8", true},
               {"-oAPT::x", false},
               {"Nginx", false},
               {"a b", false},
               {"nginx\n", false},
               {std::string(101, 'a'), false}});
}

TEST(Validate, Ssid) {
  std::string e_acute = "\xc3\xa9";
  std::string thirty_two;
  // Sixteen two-byte letters fill the 32 bytes exactly, so one more "a" is too long although it is
  // only the 17th character. The limit counts bytes, not characters.
  for (int i = 0; i < 16; ++i) thirty_two += e_acute;
  check_table("ssid", validate_ssid,
              {{"Home WiFi", true},
               {thirty_two, true},
               {thirty_two + "a", false},
               {"", false},
               {"a\tb", false},
               {"a\xc2\x85" "b", false},
               {"a\x7f", false},
               {"a\xc2\xa0" "b", true}});
}

TEST(Validate, UnitAccountsAndIds) {
  // The longest accepted name is 208 bytes: 200 letters plus the 8 of ".service". A leading dash
  // is allowed here because systemd names the root mount "-.mount".
  check_table("unit", validate_unit,
              {{"ssh.service", true},
               {"-.mount", true},
               {"systemd-fsck@dev-disk-by\\x2duuid.service", true},
               {"getty@tty1.service", true},
               {"ssh", false},
               {"ssh.service\n", false},
               {"a/b.service", false},
               {std::string(200, 'a') + ".service", true},
               {std::string(201, 'a') + ".service", false}});
  check_table("user", validate_user_name,
              {{"ann", true}, {"_apt", true}, {"Ann", false}, {"-ann", false},
               {"1ann", false}, {std::string(32, 'a'), true}, {std::string(33, 'a'), false}});
  check_table("group", validate_group_name, {{"sudo", true}, {"Sudo", false}});
  check_table("container", validate_container_id,
              {{"abc123", true}, {"my_app.1-x", true}, {"-rm", false}, {".x", false},
               {std::string(128, 'a'), true}, {std::string(129, 'a'), false}});
  // Length and alphabet are not enough: 36 dashes are refused, and so is a dash in place of a hex
  // digit. Dashes belong only between the groups.
  check_table("uuid", validate_connection_uuid,
              {{"3b5c4c2a-8f5e-4d1e-9a3b-1c2d3e4f5a6b", true},
               {"------------------------------------", false},
               {"-b5c4c2a-8f5e-4d1e-9a3b-1c2d3e4f5a6b", false},
               {"3b5c4c2a-8f5e-4d1e-9a3b-1c2d3e4f5a6", false},
               {"3b5c4c2a-8f5e-4d1e-9a3b-1c2d3e4f5a6g", false}});
  // Linux keeps interface names in 16 bytes with the closing NUL, which leaves 15. "." and ".."
  // are refused as whole names only, so "..x" passes.
  check_table("interface", validate_interface,
              {{"eth0", true}, {"wlp3s0", true}, {"br-1a.100", true},
               {std::string(15, 'a'), true}, {std::string(16, 'a'), false},
               {"-eth0", false}, {".", false}, {"..", false}, {"..x", true},
               {"eth0/x", false}, {"", false}});
  check_table("module", validate_kernel_module,
              {{"nvidia_drm", true}, {"snd-hda-intel", true}, {"-r", false},
               {std::string(64, 'a'), true}, {std::string(65, 'a'), false}});
  check_table("bluetooth", validate_bluetooth_address,
              {{"00:1A:7D:DA:71:13", true}, {"00:1a:7d:da:71:13", false},
               {"00:1A:7D:DA:71", false}, {"00:1A:7D:DA:71:13\n", false}});
  // An id needs at least three dotted parts, none of them empty. What follows is either nothing or
  // two slashes, and the architecture and branch between them may be empty, so one slash alone is
  // refused.
  check_table("flatpak", validate_flatpak_id,
              {{"org.mozilla.firefox", true},
               {"org.gnome.Platform/x86_64/46", true},
               {"org.gnome.Platform//", true},
               {"org.mozilla", false},
               {"-org.mozilla.firefox", false},
               {"org..mozilla.firefox", false},
               {"org.mozilla.firefox/x86_64", false}});
}

TEST(Validate, Path) {
  // An accepted path comes back byte for byte, with doubled slashes and "." pieces kept. Only a
  // piece that is exactly ".." is refused; "..." and "..b" are ordinary names.
  for (std::string ok : {"/home/ann/./docs//", "/home/ann/...", "/", "/a/..b/c.."}) {
    auto r = validate_path(ok);
    ASSERT_TRUE(r.ok()) << ok;
    EXPECT_EQ(r.value().string(), ok);
  }
  for (const std::string& bad : std::vector<std::string>{
           "", "docs/x", "/home/ann/../root", "/..", "/a/..", std::string("/a\0b", 4)}) {
    auto r = validate_path(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

TEST(Validate, MessageShowsFirstEightyCharacters) {
  std::string value(100, 'x');
  auto r = validate_hostname(value);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Invalid hostname: " + std::string(80, 'x'));
  // Characters, not bytes: a multi-byte character is never cut in half.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
  // ensure_valid takes the verdict already worked out and only builds the error, so any label can
  // be tested without a validator. Eighty two-byte characters give the 160 bytes expected below.
  auto w = ensure_valid(false, "printer", wide);
  EXPECT_EQ(w.error().message, "Invalid printer: " + wide.substr(0, 160));
  EXPECT_TRUE(ensure_valid(true, "printer", wide).ok());
  EXPECT_EQ(ensure_valid(false, "PPA", "ppa:x").error().message, "Invalid PPA: ppa:x");
}

// The guess goes by parts of the name, in either case, and leans towards secret: MONKEY counts
// because of its ending, while KEYBOARD_LAYOUT and XKB_KEYMAP do not. The exception for "keywords"
// does not carry over to a longer name such as A_KEYWORDS_B.
TEST(SecretName, Table) {
  struct N {
    const char* name;
    bool secret;
  };
  const std::vector<N> names = {
      {"GITHUB_TOKEN", true},     {"db_password", true},   {"api_key", true},
      {"KEYBOARD_LAYOUT", false}, {"XKB_KEYMAP", false},   {"PASSIVE", false},
      {"BYPASS_PROXY", false},    {"GIT_AUTHOR_NAME", true}, {"MONKEY", true},
      {"author", false},          {"SENTRY_DSN", true},    {"DATABASE_URL", true},
      {"SLACK_WEBHOOK_URL", true}, {"HOME", false},        {"PATH", false},
      {"session_id", true},       {"keywords", false},     {"A_KEYWORDS_B", true},
      {"", false}};
  for (const auto& n : names) EXPECT_EQ(is_secret_name(n.name), n.secret) << n.name;
}

// Points HOME at a fixed folder for one test and puts it back afterwards.
struct HomeGuard {
  std::string old;
  // The old value is copied before the body calls setenv, which may invalidate what getenv
  // returned. The null check is needed because a std::string cannot be built from a null pointer.
  explicit HomeGuard(const std::string& home) : old(std::getenv("HOME") ? std::getenv("HOME") : "") {
    setenv("HOME", home.c_str(), 1);
  }
  ~HomeGuard() { setenv("HOME", old.c_str(), 1); }
};

// Two questions are asked of each path: may something be written there, and may it be removed.
// Folders such as /tmp and the home may be filled but not removed. Prefixes match whole pieces, so
// /home/ann2 and /mediafiles gain nothing from /home/ann and /media. Relative and empty paths
// count as protected.
TEST(ProtectedPath, Table) {
  HomeGuard guard("/home/ann");
  struct P {
    const char* path;
    bool dest;     // is_protected_path
    bool removal;  // is_protected_for_removal
  };
  const std::vector<P> paths = {
      {"/", true, true},
      {"/etc", true, true},
      {"/usr/", true, true},
      {"/usr/bin", true, true},
      {"/home/ann", false, true},  // filled like any folder, never moved itself
      {"/home/ann/", false, true},
      {"/home/ann//./", false, true},
      {"/home/ann/file.txt", false, false},
      {"/home/ann/.config/x", false, false},
      {"/home/ann2", true, true},
      {"/home", true, true},
      {"/tmp", false, true},
      {"/tmp/", false, true},
      {"/tmp/x", false, false},
      {"/mnt", false, true},
      {"/mnt/disk", false, false},
      {"/media", false, true},
      {"/media/usb", false, false},
      {"/mediafiles", true, true},
      {"/run", true, true},
      {"/run/media", false, true},
      {"/run/media/ann/disk", false, false},
      {"/run/user/1000", true, true},
      {"/srv/data", true, true},
      {"/tmp/../etc", true, true},
      {"/home/ann/../../etc", true, true},
      {"relative/path", true, true},
      {"", true, true},
  };
  for (const auto& p : paths) {
    EXPECT_EQ(is_protected_path(p.path), p.dest) << p.path;
    EXPECT_EQ(is_protected_for_removal(p.path), p.removal) << p.path;
  }
}

// With "/" as home, every absolute path would lie below it. The home exception must not apply
// then, while /tmp/x stays open by its own rule.
TEST(ProtectedPath, HomeOfRootOpensNothing) {
  HomeGuard guard("/");
  EXPECT_TRUE(is_protected_path("/usr/share"));
  EXPECT_TRUE(is_protected_path("/home/x"));
  EXPECT_FALSE(is_protected_path("/tmp/x"));
}

TEST(ProtectedPath, RootsHomeIsRootsToFill) {
  {
    // The inner scope ends this guard before the next one starts, so the second reads the restored
    // HOME.
    HomeGuard guard("/root");
    EXPECT_FALSE(is_protected_path("/root"));
    EXPECT_TRUE(is_protected_for_removal("/root"));
    EXPECT_FALSE(is_protected_for_removal("/root/notes.txt"));
    EXPECT_TRUE(is_protected_path("/etc"));
  }
  // A home set to another system folder opens nothing of it.
  HomeGuard guard("/usr");
  EXPECT_TRUE(is_protected_path("/usr"));
  EXPECT_TRUE(is_protected_path("/usr/bin/x"));
}

TEST(ProtectedPath, CanonicalFollowsLinks) {
  zorq_test::TempDir tmp;
  fs::path home = tmp.path / "home";
  fs::create_directories(home / "docs");
  HomeGuard guard(home.string());
  fs::create_directory_symlink("/etc", home / "etc-link");
  fs::create_symlink("/etc/hostname", home / "host-link");
  zorq_test::write_file(home / "docs/a.txt", "x");

  // A folder reached through a link is judged where it really is.
  EXPECT_FALSE(is_protected_path(home / "etc-link"));
  EXPECT_TRUE(canonical_protected(home / "etc-link", false));
  // The second argument says whether the path is to be removed. The last piece is then not
  // followed, but the folders before it are, so this names an entry of the real /etc. A trailing
  // slash, as in the next check, makes the link itself be followed.
  EXPECT_TRUE(canonical_protected(home / "etc-link/passwd", true));
  EXPECT_TRUE(canonical_protected(home / "etc-link/", true));
  // Removing a link removes only the link.
  EXPECT_FALSE(canonical_protected(home / "host-link", true));
  EXPECT_TRUE(canonical_protected(home / "host-link", false));
  // Ordinary files, missing files below real folders, and the home itself.
  EXPECT_FALSE(canonical_protected(home / "docs/a.txt", true));
  EXPECT_FALSE(canonical_protected(home / "docs/new/file", false));
  EXPECT_TRUE(canonical_protected(home, true));
  // "docs/.." leads back to the home, which must be recognised under this spelling too.
  EXPECT_TRUE(canonical_protected(home / "docs/..", true));
  EXPECT_TRUE(canonical_protected("relative", false));
}

TEST(ProtectedPath, CanonicalHomeBehindLink) {
  zorq_test::TempDir tmp;
  fs::create_directories(tmp.path / "real/ann");
  fs::create_directory_symlink(tmp.path / "real", tmp.path / "home");
  // HOME itself runs through a link here. If only the tested path were resolved, real/ann would
  // not match home/ann and the home would no longer be recognised, so both have to be compared in
  // resolved form.
  HomeGuard guard((tmp.path / "home/ann").string());
  zorq_test::write_file(tmp.path / "real/ann/f", "x");
  EXPECT_FALSE(canonical_protected(tmp.path / "home/ann/f", true));
  EXPECT_TRUE(canonical_protected(tmp.path / "home/ann", true));
}

// Random and truncated inputs: no crash, the same answer twice, and what is
// accepted never carries a line break, a NUL or (for operands) a leading "-".
TEST(Validate, Randomised) {
  // The timezone and block device validators are not in this list; their answers depend on files
  // of the machine.
  const std::vector<std::pair<const char*, Validator>> validators = {
      {"hostname", validate_hostname}, {"container", validate_container_id},
      {"host", validate_host},         {"label", validate_fs_label},
      {"channel", validate_snap_channel}, {"ip", validate_ip},
      {"package", validate_package},   {"snap", validate_snap_name},
      {"ssid", validate_ssid},         {"unit", validate_unit},
      {"user", validate_user_name},    {"uuid", validate_connection_uuid},
      {"group", validate_group_name},  {"iface", validate_interface},
      {"module", validate_kernel_module}, {"bt", validate_bluetooth_address},
      {"flatpak", validate_flatpak_id},
  };
  // The NUL is appended separately, since building a string from a literal stops at the first one.
  // The bytes of "é" and the lone 0xff can combine into broken UTF-8.
  const std::string alphabet =
      std::string("aZ09-_.:/@+=~\\ \n\t\x7f\xc3\xa9\xff") + std::string(1, '\0');
  // A fixed seed makes the engine produce the same sequence in every run, so a failure can be
  // repeated.
  std::mt19937 rng(1104);
  for (int iter = 0; iter < 4000; ++iter) {
    const std::string s = zorq_test::random_text(rng, alphabet, 48);
    for (const auto& [name, v] : validators) {
      bool ok = v(s).ok();
      EXPECT_EQ(v(s).ok(), ok) << name;
      if (!ok) continue;
      EXPECT_EQ(s.find('\n'), std::string::npos) << name << " accepted a line break";
      EXPECT_EQ(s.find('\0'), std::string::npos) << name << " accepted a NUL";
      // Both accept a leading dash: "-.mount" is a real unit, and a network name is free text. The
      // string_view is needed because == on the bare pointers would compare addresses.
      if (std::string_view(name) != "unit" && std::string_view(name) != "ssid") {
        EXPECT_NE(s.front(), '-') << name << " accepted an option";
      }
    }
    auto p = validate_path(s);
    if (p.ok()) {
      EXPECT_EQ(p.value().string(), s);
    }
    // Without the slash nearly every random text would be refused as relative, and the rules for
    // absolute paths would hardly be reached.
    std::string as_path = "/" + s;
    EXPECT_EQ(is_protected_path(as_path), is_protected_path(as_path));
    // Removal is never allowed where writing is not.
    if (!is_protected_for_removal(as_path)) {
      EXPECT_FALSE(is_protected_path(as_path)) << as_path;
    }
    (void)is_secret_name(s);
  }
}

}  // namespace
