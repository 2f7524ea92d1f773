// The shared entry record, the folder listing and the properties: the
// record's edge cases, listing order and refusals, and the external tools of
// the properties through fakes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "fake_tools.hpp"
#include "modules/files/entry.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The names keep the order of the reply and are not sorted here, so comparing them also checks the
// order of the listing. The reply must carry data; a refusal has null there.
std::vector<std::string> fe_names(const json& reply) {
  std::vector<std::string> out;
  for (const auto& e : reply["data"]["entries"]) out.push_back(e["name"]);
  return out;
}

std::string fe_status(const json& reply) { return reply["_availability"]["status"]; }
// A reply without a reason gives an empty text here and does not throw.
std::string fe_reason(const json& reply) { return reply["_availability"].value("reason", ""); }

}  // namespace

TEST(FilesEntry, RecordEdgeCases) {
  zorq_test::TempDir t;
  const fs::path d = t.path;
  fs::create_directory(d / "folder");
  fs::create_directory_symlink("folder", d / "link");
  zorq_test::write_file(d / "tool", "#!/bin/sh\n");
  ::chmod((d / "tool").c_str(), 0755);
  fs::create_symlink("gone", d / "dangling");
  // The map knows one id, so a file of any other owner must fall back to the number as text.
  const files::NameMap names{{0, "root"}};

  // A link to a folder is described from two sides: "dir" follows the target, while size and
  // target text belong to the link itself. The type letter of "perm" is '-' here, neither 'd' nor
  // 'l'.
  auto link = files::file_entry(d / "link", names);
  ASSERT_TRUE(link);
  EXPECT_TRUE((*link)["dir"]);
  EXPECT_TRUE((*link)["symlink"]);
  EXPECT_EQ((*link)["perm"].get<std::string>()[0], '-');
  EXPECT_EQ((*link)["size"], 6u);  // the text "folder"
  EXPECT_EQ((*link)["link_target"], "folder");

  // The target cannot be followed, yet the link itself exists, so there is a row. Just below, a
  // path with nothing at all behind it gives none.
  auto dangling = files::file_entry(d / "dangling", names);
  ASSERT_TRUE(dangling);
  EXPECT_FALSE((*dangling)["dir"]);
  EXPECT_EQ((*dangling)["link_target"], "gone");

  // Run as root, the file would belong to id 0, which the map names. Giving it to 1234 keeps the
  // fallback to a number under test.
  if (::geteuid() == 0) { ASSERT_EQ(::chown((d / "tool").c_str(), 1234, 0), 0); }
  auto tool = files::file_entry(d / "tool", names);
  ASSERT_TRUE(tool);
  EXPECT_EQ((*tool)["mode"], "755");
  EXPECT_EQ((*tool)["perm"], "-rwxr-xr-x");
  EXPECT_EQ((*tool)["owner"], std::to_string(::geteuid() == 0 ? 1234 : ::geteuid()));
  EXPECT_EQ((*tool)["link_target"], nullptr);

  auto root = files::file_entry("/", names);
  ASSERT_TRUE(root);
  // The root has no last path part to take a name from, so the path itself is shown.
  EXPECT_EQ((*root)["name"], "/");
  EXPECT_EQ((*root)["perm"].get<std::string>()[0], 'd');
  // This holds for root as well, so the field is more than a question of the mode bits.
  EXPECT_FALSE((*root)["writable_here"]);

  EXPECT_FALSE(files::file_entry(d / "missing", names));

  // A name that is not UTF-8 is shown repaired; the row is still built.
  const std::string bad = (d / "bad\xff").string();
  zorq_test::write_file(bad, "x");
  auto repaired = files::file_entry(bad, names);
  ASSERT_TRUE(repaired);
  EXPECT_EQ((*repaired)["name"], "bad\xEF\xBF\xBD");
}

TEST(FilesEntry, Extensions) {
  struct ExtCase {
    std::string name;
    std::optional<std::string> ext;
  };
  // The last dot decides, and the result is in lower case. A leading dot makes a hidden name and
  // no extension, while a trailing dot gives an empty extension, which is not the same as none.
  // Lower case goes beyond ASCII and depends on position: the last sigma of "ΣΑΣ" becomes "ς", the
  // first "σ".
  const ExtCase cases[] = {
      {"Photo.JPG", "jpg"}, {"archive.tar.gz", "gz"}, {".bashrc", std::nullopt}, {"Makefile", std::nullopt},
      {"notes.", ""},       {"ÄRGER.ÖL", "öl"},       {"a.ΣΑΣ", "σας"}, {"Ü.ÖL", "öl"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::extension(c.name), c.ext) << c.name;
}

TEST(FilesList, OrderHiddenAndRefusals) {
  zorq_test::TempDir t;
  const fs::path d = t.path;
  zorq_test::write_file(d / "b.txt", "");
  fs::create_directory(d / "A");
  fs::create_directory(d / ".git");
  fs::create_directory(d / "c");
  auto plain = files::list(core::host(), d.string(), false).value;
  // Folders come before files, so "c" stands ahead of "b.txt". The hidden folder is missing here
  // and comes first once hidden names are asked for.
  EXPECT_EQ(fe_names(plain), (std::vector<std::string>{"A", "c", "b.txt"}));
  auto all = files::list(core::host(), d.string(), true).value;
  EXPECT_EQ(fe_names(all), (std::vector<std::string>{".git", "A", "c", "b.txt"}));
  EXPECT_EQ(plain["data"]["path"], d.string());
  EXPECT_EQ(plain["data"]["parent"], d.parent_path().string());
  EXPECT_TRUE(plain["data"]["total"].is_number_unsigned());

  // The root has no parent to go up to, so the field is null and not "/" again.
  auto root = files::list(core::host(), "/", false).value;
  EXPECT_EQ(root["data"]["parent"], nullptr);
  EXPECT_TRUE(root["data"]["protected"]);
  EXPECT_FALSE(root["data"]["entries"].empty());

  // A refusal is an ordinary reply: the status is "unsupported", the reason is the system's own
  // error text and the data is null.
  auto missing = files::list(core::host(), (d / "nope").string(), false).value;
  EXPECT_EQ(fe_status(missing), "unsupported");
  EXPECT_EQ(fe_reason(missing), "No such file or directory");
  EXPECT_EQ(missing["data"], nullptr);
  auto file = files::list(core::host(), (d / "b.txt").string(), false).value;
  EXPECT_EQ(fe_reason(file), "Not a directory");
}

TEST(FilesList, TheHomeFolderIsTheUsers) {
  zorq_test::TempDir t;
  const fs::path home = t.path / "ann";
  fs::create_directory(home);
  zorq_test::write_file(home / "notes.txt", "x");
  // HOME points at the folder for the length of the test. Both the listing and the properties must
  // then leave it unprotected.
  zorq_test::ScopedEnv env("HOME", home.c_str());
  auto reply = files::list(core::host(), home.string(), false).value;
  EXPECT_EQ(fe_status(reply), "available");
  EXPECT_FALSE(reply["data"]["protected"]);
  ASSERT_EQ(reply["data"]["entries"].size(), 1u);
  EXPECT_TRUE(reply["data"]["entries"][0]["writable_here"]);
  EXPECT_FALSE(files::props(core::host(), home.string()).value["data"]["protected"]);
}

TEST(FilesList, CaseTwinsKeepTheSystemOrder) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "Readme", "");
  zorq_test::write_file(t.path / "README", "");
  // Names that differ in case alone count as equal when sorted, so they must stay in the order in
  // which the directory gives them. That order varies between file systems, so the test reads it
  // itself and does not write it down.
  std::vector<std::string> system_order;
  DIR* dir = ::opendir(t.path.c_str());
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') system_order.push_back(e->d_name);
  ::closedir(dir);
  EXPECT_EQ(fe_names(files::list(core::host(), t.path.string(), false).value), system_order);
}

TEST(FilesList, BadPathsAreRefused) {
  // 10001 bytes, which is beyond the 4096 that Linux allows for a path.
  const std::string long_path = "/" + std::string(10000, 'a');
  struct BadCase {
    std::string path;
    std::string reason;
  };
  // The length is passed along because a string built from a bare literal would stop at the zero
  // byte. The path has 4 bytes, and the 14 of "Invalid path: " with those 4 make 18. The whole
  // path must come back in the reason, zero byte included.
  const BadCase cases[] = {
      {"relative/x", "Invalid path: relative/x"},
      {"/a/../etc", "Invalid path: /a/../etc"},
      {std::string("/a\0b", 4), std::string("Invalid path: /a\0b", 18)},
      {"", "Invalid path: "},
  };
  // A path too long for the system is no invalid path: the system refuses it.
  EXPECT_EQ(fe_reason(files::list(core::host(), long_path, false).value), "File name too long");
  // The properties have one wording for whatever they cannot look up, where the listing passes on
  // the system's text.
  EXPECT_EQ(fe_reason(files::props(core::host(), long_path).value), "Not found");
  for (const auto& c : cases) {
    // The listing and the properties must refuse a bad path in the same words.
    for (const json& reply : {files::list(core::host(), c.path, false).value, files::props(core::host(), c.path).value}) {
      EXPECT_EQ(fe_status(reply), "unsupported");
      EXPECT_EQ(fe_reason(reply), c.reason);
      EXPECT_EQ(reply["data"], nullptr);
    }
  }
}

TEST(FilesList, PermissionDeniedNamesTheFolder) {
  zorq_test::TempDir t;
  ::chmod(t.path.c_str(), 0755);
  // The temporary folder above is opened to everyone first, so that the refusal comes from this
  // folder and not from the way to it.
  const fs::path closed = t.path / "closed";
  fs::create_directory(closed);
  ::chmod(closed.c_str(), 0);
  json r;
  // An ordinary user is stopped by mode 0 and can ask in this process.
  if (::geteuid() != 0) {
    r = files::list(core::host(), closed.string(), false).value;
  } else {
    if (!core::exec::command_exists("setpriv")) GTEST_SKIP() << "setpriv missing";
    // Root reads every folder: the program asks as another account.
    auto out = zorq_test::run_as_account(zorq_test::program(),
                                         {"--query", "files.list", json({{"path", closed.string()}}).dump()},
                                         {.home = t.path / "home"});
    ASSERT_TRUE(out);
    // With exceptions turned off, text that is no JSON gives a discarded value. The next check
    // then fails with the program's output in its message, where a throw would hide it.
    r = json::parse(out->out, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << out->out << out->err;
  }
  ::chmod(closed.c_str(), 0700);
  // A closed folder has a status of its own, apart from the "unsupported" of a missing one, so a
  // caller can tell the two cases apart.
  EXPECT_EQ(fe_status(r), "permission_required");
  EXPECT_EQ(fe_reason(r), "You do not have permission to read " + (t.path / "closed").string() +
                              ". Protected system folders are not opened with elevated rights from the file browser.");
}

TEST(FilesProps, ToolsAndTheirAbsence) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("file", "text/plain\n");
  tools.prints("getfacl", "# file: x\nuser::rw-\n");
  // dpkg answers only for the /bin spelling, after a diversion note.
  tools.add("dpkg", "case \"$3\" in /bin/*) echo 'diversion by x from: /bin/ls'; echo 'coreutils: /bin/ls';;"
                    " *) exit 1;; esac\n");
  zorq_test::write_file(home.path / "mine.txt", "hello");
  // One fake answers for each field that is filled; a field whose tool is missing is null, and the
  // rest of the reply is still built.
  auto mine = files::props(tools.host(), (home.path / "mine.txt").string()).value["data"];
  EXPECT_EQ(mine["mime"], "text/plain");
  EXPECT_EQ(mine["attributes"], nullptr);  // lsattr is missing
  EXPECT_EQ(mine["owned_by_package"], nullptr);
  EXPECT_EQ(mine["acl"], "# file: x\nuser::rw-\n");
  EXPECT_EQ(mine["total_size"], 5u);
  // Read, write and execute of the owner, in this order.
  EXPECT_EQ(mine["permissions"]["owner"], json::array({true, true, false}));
  // For a file in the home folder the package is null without a question to dpkg at all, and the
  // call log proves it.
  EXPECT_EQ(tools.calls().find("dpkg"), std::string::npos);
  tools.prints("getfacl", "# file: x\nuser::rw-\n", 1);  // its output is no ACL then
  EXPECT_EQ(files::props(tools.host(), (home.path / "mine.txt").string()).value["data"]["acl"], nullptr);

  // The fake refuses the path as given, so the answer must come from a second question with the
  // other spelling, "/bin/ls". In that answer the diversion line comes first and has to be passed
  // over. The file must exist on the machine, as a missing path ends in "Not found".
  auto ls = files::props(tools.host(), "/usr/bin/ls").value["data"];
  EXPECT_EQ(ls["owned_by_package"], "coreutils");

  fs::create_directory(home.path / "dir");
  zorq_test::write_file(home.path / "dir" / "a", std::string(100, 'x'));
  fs::create_directory_symlink("dir", home.path / "dlink");
  // For a folder the total is that of the files in it, here one of 100 bytes, without the folder's
  // own size.
  EXPECT_EQ(files::props(tools.host(), (home.path / "dir").string()).value["data"]["total_size"], 100u);
  auto link = files::props(tools.host(), (home.path / "dlink").string()).value["data"];
  EXPECT_TRUE(link["dir"]);
  // The link shows as a folder but is not walked: 3 is the length of its text "dir", where the
  // folder behind it holds 100 bytes.
  EXPECT_EQ(link["total_size"], 3u);
  EXPECT_EQ(fe_reason(files::props(tools.host(), (home.path / "none").string()).value), "Not found");
}

// Owner and group are named by the host's account files, whoever the
// process runs as.
TEST(FilesProps, NamesFromTheHostsAccountFiles) {
  zorq_test::TempDir home, root;
  zorq_test::write_file(home.path / "mine.txt", "hello");
  // The ids are taken from the new file itself, so the account files written below fit whichever
  // user runs the test.
  struct stat st {};
  ASSERT_EQ(::stat((home.path / "mine.txt").c_str(), &st), 0);
  zorq_test::write_file(root.path / "etc/passwd",
                        fmt::format("fixture-user:x:{}:{}::/home/f:/bin/sh\n", st.st_uid, st.st_gid));
  zorq_test::write_file(root.path / "etc/group", fmt::format("fixture-group:x:{}:\n", st.st_gid));
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  core::Host host = tools.host();
  // This changes where the account files are read from. The path asked for still names the real
  // file, outside this root.
  host.root = root.path;
  auto data = files::props(host, (home.path / "mine.txt").string()).value["data"];
  EXPECT_EQ(data["owner"], "fixture-user");
  EXPECT_EQ(data["group_name"], "fixture-group");
}

TEST(FilesProps, PackageSearchLines) {
  struct SearchCase {
    std::string output;
    std::optional<std::string> package;
  };
  // Diversion lines name no owner and are skipped. From the first other line the text up to the
  // first colon is taken, so "libc6:amd64: /lib/x" loses its architecture. A line without a colon
  // is taken whole, and no output means no package.
  const SearchCase cases[] = {
      {"coreutils: /bin/ls\n", "coreutils"},
      {"diversion by dash from: /bin/sh\ndiversion by dash to: /bin/sh.distrib\ndash: /bin/sh\n", "dash"},
      {"libc6:amd64: /lib/x\n", "libc6"},
      {"no colon\n", "no colon"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(files::package_from_search(c.output), c.package) << c.output;
  // The same file can be reached with and without "/usr", so the alias works in both directions.
  // The folder name must match up to a slash: "/usr/binary" merely begins like "/usr/bin" and has
  // no alias, and neither has a path in "/etc".
  EXPECT_EQ(files::usr_alias("/usr/bin/ls"), "/bin/ls");
  EXPECT_EQ(files::usr_alias("/sbin/ip"), "/usr/sbin/ip");
  EXPECT_EQ(files::usr_alias("/lib/x.so"), "/usr/lib/x.so");
  EXPECT_EQ(files::usr_alias("/usr/binary"), std::nullopt);
  EXPECT_EQ(files::usr_alias("/etc/passwd"), std::nullopt);
}

// The whole program against getfacl: absent (as on Debian 12) the field is
// null; a fake in a private mount namespace gets "-p", "--" and the path, and
// its whole output is kept, untrimmed, even after a non-zero exit.
TEST(FilesProps, AclFromGetfaclInTheWholeProgram) {
  zorq_test::TempDir home;
  const fs::path file = home.path / "doc.txt";
  zorq_test::write_file(file, "x");
  const std::string arg = json{{"path", file.string()}}.dump();
  // Home, settings and data all lie in the temporary folder, so the program does not touch those
  // of the user who runs the tests.
  const std::vector<std::string> env = {"HOME=" + home.path.string(),
                                        "ZORQ_CONFIG_DIR=" + (home.path / "config").string(),
                                        "ZORQ_DATA_DIR=" + (home.path / "data").string()};
  // Where a real getfacl is installed it would answer, so the null can be checked only on a
  // machine without it.
  if (!core::exec::command_exists("getfacl")) {
    auto plain = zorq_test::run_program({"--query", "files.props", arg}, env);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(json::parse(plain.out)["data"]["acl"], nullptr);
  }
  ZORQ_NEED_TOOL_NAMESPACE();
  // The fake is written inside the namespace, so nothing reaches the real folder.
  const std::string script =
      "set -e\n"
      "mount -t tmpfs zorq-test /usr/local/sbin\n"
      "cat > /usr/local/sbin/getfacl <<'EOF'\n"
      "#!/bin/sh\n"
      "printf '%s\\n' \"$@\" > \"$HOME/getfacl.args\"\n"
      "printf '# file: doc.txt\\nuser::rw-\\nuser:nobody:r--\\n\\n'\n"
      "EOF\n"
      "chmod 755 /usr/local/sbin/getfacl\n"
      "exec \"$0\" --query files.props \"$1\"\n";
  // After "sh -c" and the script, the next word becomes "$0" and the one after it "$1": the
  // program and its query. Private propagation keeps the mount from spreading back to the rest of
  // the system.
  std::vector<std::string> args = {"unshare", "-m", "--propagation", "private", "sh", "-c", script,
                                   zorq_test::program(), arg};
  // The command below inherits this process's environment, so the three folders are set here. The
  // fake also needs HOME, as it writes its arguments there.
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::ScopedEnv c("ZORQ_CONFIG_DIR", (home.path / "config").c_str());
  zorq_test::ScopedEnv d("ZORQ_DATA_DIR", (home.path / "data").c_str());
  auto out = core::exec::run(args[0], {args.begin() + 1, args.end()}, std::chrono::seconds(60));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->code, 0) << out->err;
  const json data = json::parse(out->out)["data"];
  EXPECT_EQ(data["acl"], "# file: doc.txt\nuser::rw-\nuser:nobody:r--\n\n");
  // printf repeats its format for every argument, so each one stands on a line of its own, and the
  // comparison covers their number and order too.
  EXPECT_EQ(zorq_test::read_file(home.path / "getfacl.args"), "-p\n--\n" + file.string() + "\n");
}
