// Checksums, comparison and preview: key files never read (also through
// links), special files never opened for reading, the text/binary rule and
// the encoders.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/files/archive.hpp"
#include "modules/files/content.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
std::string fc_status(const json& r) { return r["_availability"]["status"]; }
std::string fc_reason(const json& r) { return r["_availability"].value("reason", ""); }
}  // namespace

TEST(FilesKeys, KeyFileTable) {
  struct KeyCase {
    std::string path;
    bool key;
  };
  const KeyCase cases[] = {
      {"/home/u/.ssh/id_ed25519.pub", false}, {"/home/u/.ssh/config", false},
      {"/home/u/.ssh/known_hosts", false},    {"/home/u/.ssh/authorized_keys", true},
      {"/home/u/.ssh/id_rsa", true},          {"/home/u/.ssh/pub", true},
      {"/etc/shadow-", true},                 {"/srv/server.KEY", true},
      {"/home/u/.local/share/keyrings/login.keyring", true},
      {"/home/u/.gnupg/pubring.kbx", true},   {"/backup/id_ed25519", true},
      {"/backup/id_dsa", true},               {"/backup/id_ecdsa", true},
      {"/backup/id_ed25519_sk", true},        {"/backup/id_ecdsa_sk", true},
      {"/home/u/.netrc", true},               {"/home/u/.pgpass", true},
      {"/home/u/.git-credentials", true},     {"/home/u/.aws/credentials", true},
      {"/home/u/.docker/config.json", true},  {"/home/u/notes.txt", false},
      {"/home/u/key", false},                 {"/home/u/.aws/config", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files::is_key_file(c.path), c.key) << c.path;
}

TEST(FilesKeys, LinksToKeysAreKeys) {
  zorq_test::TempDir home;
  fs::create_directories(home.path / ".ssh");
  zorq_test::write_file(home.path / ".ssh" / "id_ed25519", "PRIVATE");
  fs::create_symlink(home.path / ".ssh" / "id_ed25519", home.path / "k");
  fs::create_directory_symlink(home.path / ".ssh", home.path / "s");
  zorq_test::write_file(home.path / "t.txt", "text");
  for (const auto& p : {home.path / "k", home.path / "s" / "id_ed25519"}) {
    auto shown = files::preview(core::host(), p.string()).value;
    EXPECT_EQ(fc_status(shown), "permission_required") << p;
    EXPECT_EQ(fc_reason(shown), "Preview disabled for private keys and credential stores");
    auto compared = files::compare(core::host(), p.string(), (home.path / "t.txt").string()).value;
    EXPECT_EQ(fc_reason(compared), "Comparison of key files is disabled") << p;
  }
}

TEST(FilesChecksum, AlgorithmsAndRefusals) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "abc", "abc");
  const std::string p = (t.path / "abc").string();
  auto sha = files::checksum(core::host(), p, "sha256").value;
  EXPECT_EQ(sha["data"]["hash"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(files::checksum(core::host(), p, "md5").value["data"]["hash"], "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(fc_reason(files::checksum(core::host(), p, "SHA256").value), "Unknown algorithm");
  EXPECT_EQ(fc_reason(files::checksum(core::host(), "rel", "nope").value), "Choose a file");
  EXPECT_EQ(fc_reason(files::checksum(core::host(), t.path.string(), "sha256").value), "Choose a file");
  ::mkfifo((t.path / "fifo").c_str(), 0600);
  EXPECT_EQ(fc_reason(files::checksum(core::host(), (t.path / "fifo").string(), "sha256").value), "Choose a file");

  // What the preview refuses, the checksum refuses too: keys and credential
  // stores (also through a link), and the kernel's views.
  zorq_test::write_file(t.path / ".ssh/id_ed25519", "PRIVATE");
  zorq_test::write_file(t.path / ".aws/credentials", "[default]");
  fs::create_symlink(t.path / ".ssh/id_ed25519", t.path / "innocent");
  for (const fs::path& key : {fs::path("/etc/shadow"), t.path / ".ssh/id_ed25519", t.path / ".aws/credentials",
                              t.path / "innocent"}) {
    auto v = files::checksum(core::host(), key.string(), "sha256").value;
    EXPECT_EQ(fc_status(v), "permission_required") << key;
    EXPECT_EQ(fc_reason(v), "Checksums are disabled for private keys and credential stores") << key;
  }
  for (const char* kernel : {"/proc/self/status", "/proc/kcore", "/sys/kernel/uevent_seqnum"})
    EXPECT_EQ(fc_reason(files::checksum(core::host(), kernel, "sha256").value), "Choose a file") << kernel;
}

TEST(FilesCompare, IdenticalBinaryAndSpecialFiles) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "a", "one\n");
  zorq_test::write_file(t.path / "b", "two\nAuthorization: Bearer abcdefghijklmnop\n");
  zorq_test::write_file(t.path / "x.bin", std::string("\0\1\2", 3));
  zorq_test::write_file(t.path / "y.bin", std::string("\0\1\3", 3));
  const std::string a = (t.path / "a").string(), b = (t.path / "b").string();
  auto same = files::compare(core::host(), a, a).value["data"];
  EXPECT_TRUE(same["identical"]);
  EXPECT_EQ(same["diff"], nullptr);
  EXPECT_EQ(same["size_a"], 4u);

  auto text = files::compare(core::host(), a, b).value["data"];
  EXPECT_FALSE(text["identical"]);
  const std::string diff = text["diff"];
  EXPECT_NE(diff.find("+two"), std::string::npos);
  EXPECT_EQ(diff.find("abcdefghijklmnop"), std::string::npos) << diff;

  auto bin = files::compare(core::host(), (t.path / "x.bin").string(), (t.path / "y.bin").string()).value["data"];
  EXPECT_NE(bin["diff"].get<std::string>().find("differ"), std::string::npos);

  // Character devices and pipes never reach diff: it would read them forever.
  ::mkfifo((t.path / "fifo").c_str(), 0600);
  auto fifo = files::compare(core::host(), (t.path / "fifo").string(), a).value["data"];
  EXPECT_EQ(fifo["diff"], nullptr);
  EXPECT_EQ(fc_reason(files::compare(core::host(), "/dev/zero", "/dev/zero").value),
            files::kernel_files_refusal());

  auto missing = files::compare(core::host(), (t.path / "none").string(), a).value["data"];
  EXPECT_EQ(missing["size_a"], nullptr);
  EXPECT_EQ(missing["sha256_a"], nullptr);
  EXPECT_EQ(fc_reason(files::compare(core::host(), "x", a).value), "Invalid paths");
}

namespace {
// This machine's host, noting in `ran` every program it runs.
core::Host recording_host(std::vector<std::string>& ran) {
  core::Host host = core::host();
  host.runner = [&ran, real = host.runner](std::string_view program, const std::vector<std::string>& args,
                                           std::chrono::nanoseconds limit, const core::exec::RunOptions& options) {
    ran.emplace_back(program);
    return real(program, args, limit, options);
  };
  return host;
}
}  // namespace

// One file under two names (itself, a link, a hard link) is identical at
// once: no checksum tool and no diff is run on it.
TEST(FilesCompare, SameFileIsNotRead) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "a", "one\n");
  fs::create_symlink(t.path / "a", t.path / "link");
  fs::create_hard_link(t.path / "a", t.path / "hard");
  zorq_test::write_file(t.path / "other", "one\n");
  std::vector<std::string> ran;
  core::Host host = recording_host(ran);
  const std::string a = (t.path / "a").string();
  for (const auto& other : {t.path / "a", t.path / "link", t.path / "hard"}) {
    ran.clear();
    auto r = files::compare(host, a, other.string()).value["data"];
    EXPECT_TRUE(r["identical"]) << other;
    EXPECT_EQ(r["diff"], nullptr);
    EXPECT_EQ(r["size_b"], 4u);
    EXPECT_TRUE(ran.empty()) << other << ": ran " << ran.front();
  }
  ran.clear();
  EXPECT_TRUE(files::compare(host, a, (t.path / "other").string()).value["data"]["identical"]);
  EXPECT_EQ(ran.size(), 2u);
}

// Files of different sizes differ without a hash of either (one of them may
// be many gigabytes); the diff is still shown.
TEST(FilesCompare, DifferentSizesAreNotHashed) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "a", "one\n");
  zorq_test::write_file(t.path / "b", "one\ntwo\n");
  std::vector<std::string> ran;
  core::Host host = recording_host(ran);
  auto r = files::compare(host, (t.path / "a").string(), (t.path / "b").string()).value["data"];
  EXPECT_FALSE(r["identical"]);
  EXPECT_EQ(r["sha256_a"], nullptr);
  EXPECT_EQ(r["sha256_b"], nullptr);
  EXPECT_EQ(r["size_a"], 4u);
  EXPECT_EQ(r["size_b"], 8u);
  EXPECT_NE(r["diff"].get<std::string>().find("+two"), std::string::npos);
  EXPECT_EQ(ran, std::vector<std::string>{"diff"});
}

TEST(FilesCompare, LongDiffIsRedactedThenCut) {
  struct LongDiff {
    std::string line;  // after "a<n> " or "b<n> "
    bool full;         // the cut text fills the 200,000 bytes
  };
  const LongDiff cases[] = {
      {"plain words on a line of moderate length", true},
      // Every line a token: wherever the cut falls, no piece of one may show,
      // and the shorter redacted text is still marked as cut.
      {"ghp_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", false},
  };
  for (const auto& c : cases) {
    zorq_test::TempDir t;
    std::string a, b;
    for (int i = 0; i < 20000; ++i) {
      a += "a" + std::to_string(i) + " " + c.line + "\n";
      b += "b" + std::to_string(i) + " " + c.line + "\n";
    }
    zorq_test::write_file(t.path / "a", a);
    zorq_test::write_file(t.path / "b", b);
    auto r = files::compare(core::host(), (t.path / "a").string(), (t.path / "b").string()).value["data"];
    const std::string diff = r["diff"];
    EXPECT_TRUE(diff.ends_with("…")) << c.line;
    EXPECT_LE(diff.size(), 200000u + std::string("…").size());
    if (c.full) { EXPECT_EQ(diff.size(), 200000u + std::string("…").size()); }
    EXPECT_NE(diff.find("-a0 "), std::string::npos);
    EXPECT_EQ(diff.find("ABCDEF"), std::string::npos);
  }
}

TEST(FilesPreview, Shapes) {
  zorq_test::TempDir t;
  auto at = [&](const char* name) { return (t.path / name).string(); };
  zorq_test::write_file(at("empty"), "");
  zorq_test::write_file(at("log"), std::string(70000, 'a'));
  std::string latin_few = "caf\xe9 na\xefve ";  // two Latin-1 letters
  std::string latin_many;
  for (int i = 0; i < 11; ++i) latin_many += "\xe9";
  zorq_test::write_file(at("few"), latin_few);
  zorq_test::write_file(at("many"), latin_many);
  zorq_test::write_file(at("secret"), "token: Bearer abcdefghijklmnopqrstuv\n");
  zorq_test::write_file(at("pic.PNG"), "ab");
  zorq_test::write_file(at("big.png"), std::string(8000000, '\0'));
  fs::create_directory(at("dir"));
  fs::create_directory_symlink("dir", at("dirlink"));
  ::mkfifo(at("fifo").c_str(), 0600);

  auto empty = files::preview(core::host(), at("empty")).value["data"];
  EXPECT_EQ(empty, (json{{"kind", "text"}, {"text", ""}, {"truncated", false}, {"size", 0},
                          {"note", "Secrets matching common patterns are masked in previews."}}));
  auto log = files::preview(core::host(), at("log")).value["data"];
  EXPECT_EQ(log["text"].get<std::string>().size(), 65536u);
  EXPECT_TRUE(log["truncated"]);
  EXPECT_EQ(log["size"], 70000u);
  EXPECT_EQ(files::preview(core::host(), at("few")).value["data"]["text"], "caf\xEF\xBF\xBD na\xEF\xBF\xBDve ");
  auto many = files::preview(core::host(), at("many")).value["data"];
  EXPECT_EQ(many["kind"], "binary");
  EXPECT_EQ(many["hex"], "e9 e9 e9 e9 e9 e9 e9 e9 e9 e9 e9");
  EXPECT_EQ(
      files::preview(core::host(), at("secret")).value["data"]["text"].get<std::string>().find("abcdefghijklmnop"),
      std::string::npos);
  EXPECT_EQ(files::preview(core::host(), at("pic.PNG")).value["data"]["data_uri"], "data:image/png;base64,YWI=");
  auto big = files::preview(core::host(), at("big.png")).value["data"];
  EXPECT_EQ(big["kind"], "binary");
  EXPECT_EQ(big["hex"].get<std::string>().size(), 256u * 3 - 1);
  EXPECT_EQ(files::preview(core::host(), at("dirlink")).value["data"], (json{{"kind", "dir"}}));
  auto fifo = files::preview(core::host(), at("fifo")).value;
  EXPECT_EQ(fc_status(fifo), "unsupported");
  EXPECT_EQ(fc_reason(fifo), "Not a regular file");
  EXPECT_EQ(fc_reason(files::preview(core::host(), "/dev/zero").value), files::kernel_files_refusal());
  EXPECT_EQ(fc_reason(files::preview(core::host(), at("none")).value), "Cannot read file");
  EXPECT_EQ(fc_reason(files::preview(core::host(), "x").value), "Invalid path: x");
}

// The kernel's views (another process's environment and arguments hold its
// tokens) are never read, also through a link; a binary file's text is
// masked in the dump as it would be in a text preview.
TEST(FilesPreview, KernelViewsClosedAndBinaryTextMasked) {
  zorq_test::TempDir t;
  fs::create_symlink("/proc/self/environ", t.path / "env");
  const std::vector<std::string> paths = {"/proc/self/environ", "/proc/self/cmdline", "/sys/kernel/hostname",
                                         (t.path / "env").string()};
  for (const auto& p : paths) {
    auto shown = files::preview(core::host(), p).value;
    EXPECT_EQ(fc_status(shown), "unsupported") << p;
    EXPECT_EQ(fc_reason(shown), files::kernel_files_refusal()) << p;
    EXPECT_EQ(fc_reason(files::compare(core::host(), p, p).value), files::kernel_files_refusal()) << p;
    EXPECT_EQ(fc_reason(files::checksum(core::host(), p, "sha256").value), "Choose a file") << p;
  }
  EXPECT_FALSE(files::archive_names(core::host(), "/proc/self/environ"));

  zorq_test::write_file(t.path / "a.bin", std::string("a=1\ntoken=abc123secret\n\0PASSWORD=hunter22\0", 42));
  auto bin = files::preview(core::host(), (t.path / "a.bin").string()).value["data"];
  ASSERT_EQ(bin["kind"], "binary");
  const std::string hex = bin["hex"];
  EXPECT_EQ(hex.find(files::hex_dump("abc123secret")), std::string::npos) << hex;
  EXPECT_EQ(hex.find(files::hex_dump("hunter22")), std::string::npos) << hex;
  EXPECT_EQ(hex.rfind(files::hex_dump("a=1\ntoken="), 0), 0u) << hex;
  EXPECT_NE(hex.find(files::hex_dump("[REDACTED]")), std::string::npos) << hex;
}

// A query killed outright (SIGKILL reaches no handler) takes its checksum
// tool with it: the tool is not left hashing on, reparented to init.
TEST(FilesChecksum, ToolEndsWithAKilledQuery) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir work;
  const fs::path tools = work.path / "tools";
  zorq_test::write_file(tools / "sha256sum", "#!/bin/sh\necho $$ > \"$PIDS.tmp\"\nmv \"$PIDS.tmp\" \"$PIDS\"\nexec sleep 300\n");
  zorq_test::write_file(work.path / "big", "data");
  const std::string script =
      "export PIDS=\"$1/pids\"\n"
      "\"$2\" --query files.checksum \"{\\\"path\\\":\\\"$1/big\\\"}\" > /dev/null &\n"
      "q=$!\n"
      "n=0; while [ ! -s \"$PIDS\" ]; do n=$((n+1)); [ $n -gt 1000 ] && exit 90; sleep 0.01; done\n"
      "kill -KILL $q; wait $q\n"
      "alive() { [ -e /proc/$1 ] && ! grep -q '^[0-9]* ([^)]*) Z' /proc/$1/stat 2>/dev/null; }\n"
      "pid=$(cat \"$PIDS\")\n"
      "n=0; while alive $pid; do n=$((n+1)); [ $n -gt 1000 ] && { kill -KILL $pid; echo \"$pid outlived the query\"; exit 91; }; sleep 0.01; done\n";
  zorq_test::write_file(work.path / "run.sh", script);
  auto r = core::exec::run(zorq_test::tests_file("ns/run"),
                           {"--tools", tools.string(), "--", "/bin/sh", (work.path / "run.sh").string(),
                            work.path.string(), zorq_test::program()},
                           std::chrono::seconds(60));
  ASSERT_TRUE(r) << r.error().message;
  if (r->code == 77) GTEST_SKIP() << r->err;
  EXPECT_EQ(r->code, 0) << r->out << r->err;
}

TEST(FilesPreview, Encoders) {
  struct B64Case {
    std::string in, out;
  };
  const B64Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                           {std::string("\xff\xfe\0", 3), "//4A"}};
  for (const auto& c : cases) EXPECT_EQ(files::base64(c.in), c.out) << c.in;
  EXPECT_EQ(files::hex_dump(std::string("\0\x0f\xff", 3)), "00 0f ff");
  EXPECT_EQ(files::hex_dump(""), "");
  EXPECT_EQ(files::image_type("jpg"), "image/jpeg");
  EXPECT_EQ(files::image_type("svg"), "image/svg+xml");
  EXPECT_EQ(files::image_type("ico"), "image/ico");
  EXPECT_EQ(files::image_type("tiff"), std::nullopt);
  // A multi-byte character cut at the end of the chunk stays text.
  EXPECT_FALSE(files::looks_binary("abc\xe2\x82"));
  EXPECT_TRUE(files::looks_binary(std::string("a\0b", 3)));
}
