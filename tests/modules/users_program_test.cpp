// The users queries through the built program: on this machine's own files
// and tools (read-only), and in a private mount namespace where fake tools and
// fixture account files stand in for the machine's.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_fwd.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;
using zorq_test::write_file;

// Standard output of a shell command.
std::string sh(const std::string& cmd) {
  // Gives an empty string both when the shell cannot be started and when the command prints
  // nothing. The exit status is dropped, so a caller that needs it must have the command print it.
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Copies each line into a string of its own, since the text passed in is often a temporary from
// sh().
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (auto l : core::util::split_lines(text)) out.emplace_back(l);
  return out;
}

// Private HOME, configuration and data folders for one program run.
struct Folders {
  // Each run gets its own folders through env(), so the queries do not depend on the settings of
  // the account running the tests. The object must outlive the runs that use its paths.
  zorq_test::TempDir home, config, data;
  std::vector<std::string> env() const {
    return {"HOME=" + home.path.string(), "ZORQ_CONFIG_DIR=" + config.path.string(),
            "ZORQ_DATA_DIR=" + data.path.string()};
  }
};

// For queries expected to exit with 0; another status is reported together with the program's
// error output. Parsing does not throw: output that is not JSON comes back as a discarded value.
json query(const Folders& f, const std::vector<std::string>& args) {
  std::vector<std::string> a = {"--query"};
  a.insert(a.end(), args.begin(), args.end());
  auto r = zorq_test::run_program(a, f.env());
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

// Runs a script in a private mount namespace; false when none can be made
// (the caller skips, and fails on CI).
bool in_namespace(const fs::path& script, std::string& out) {
  // sh() drops the exit status, so the command prints it as its last line, e.g. "exit=0". Error
  // output is merged in, which lets a caller show why it failed. Private propagation keeps the
  // script's mounts from reaching the rest of the machine.
  out = sh("unshare -m --propagation private /bin/sh " + script.string() + " 2>&1; echo \"exit=$?\"");
  return out.find("exit=0") != std::string::npos;
}

// FAIL and GTEST_SKIP both return from this function only, and need it to be void. The calling
// test has to return as well, hence "return skip_or_fail(why)".
void skip_or_fail(const std::string& why) {
  if (std::getenv("CI")) FAIL() << why;
  GTEST_SKIP() << why;
}

}  // namespace

// On this machine, checked against the system's own tools.
TEST(UsersProgram, ListGroupsDetailsAgreeWithTheSystemTools) {
  Folders f;
  json list = query(f, {"users.list"});
  ASSERT_EQ(list["_availability"]["status"], "available");
  std::vector<std::string> names, humans;
  for (const auto& r : list["data"]) {
    names.push_back(r["name"]);
    if (r["human"] == true) humans.push_back(r["name"]);
  }
  // Compares order as well as names: the rows must follow the file. Lines with fewer than seven
  // fields are left out on both sides.
  EXPECT_EQ(names, lines(sh("awk -F: 'NF>=7{print $1}' /etc/passwd")));
  // Falls back to 1000 and 60000 for a bound that login.defs does not set. The same numbers below
  // remain in place if awk prints nothing.
  std::string range = sh("awk '/^UID_MIN/{lo=$2} /^UID_MAX/{hi=$2} END{print (lo?lo:1000), (hi?hi:60000)}' /etc/login.defs");
  std::istringstream rs(range);
  long lo = 1000, hi = 60000;
  rs >> lo >> hi;
  // Both bounds are inclusive: with 1000 and 60000, uid 60000 is human and 60001 is not.
  EXPECT_EQ(humans, lines(sh("awk -F: -v lo=" + std::to_string(lo) + " -v hi=" + std::to_string(hi) +
                             " 'NF>=7 && $3>=lo && $3<=hi{print $1}' /etc/passwd")));
  const std::string me = sh("id -un").substr(0, sh("id -un").find('\n'));
  for (const auto& r : list["data"]) {
    std::string name = r["name"];
    std::vector<std::string> groups = r["groups"];
    std::sort(groups.begin(), groups.end());
    // Names that id cannot resolve are passed over. Both sides are sorted because id and the reply
    // may order the groups differently.
    if (sh("id -u '" + name + "' >/dev/null 2>&1 && echo yes") == "yes\n") {
      EXPECT_EQ(groups, lines(sh("id -Gn '" + name + "' | tr ' ' '\\n' | sort"))) << name;
    }
    if (name == me) {
      // The lock state is known just for the account running the program, as passwd -S without a
      // name reports on the caller. The other rows must say null, not false.
      EXPECT_EQ(r["locked"], sh("passwd -S | awk '{print $2}'") == "L\n") << name;
    } else {
      EXPECT_EQ(r["locked"], nullptr) << name;
    }
  }

  json groups = query(f, {"users.groups"});
  // wc ends its number with a newline, so one is added to the count before comparing.
  EXPECT_EQ(std::to_string(groups["data"].size()) + "\n", sh("awk -F: 'NF>=4' /etc/group | wc -l"));
  // Written out here instead of taken from the users module, so a change to the module's list
  // shows up as a failure.
  const std::set<std::string> privileged = {"sudo", "adm",  "docker", "lxd", "libvirt", "disk",
                                            "shadow", "root", "kvm", "admin", "systemd-journal"};
  for (const auto& g : groups["data"]) {
    EXPECT_EQ(g["privileged"], privileged.count(g["name"]) == 1) << g;
    // The bound for groups is a fixed 1000, independent of the UID_MIN read above.
    EXPECT_EQ(g["system"], g["gid"].get<uint64_t>() < 1000) << g;
  }

  // Reading root's aging data needs root, so this comparison is made only when the tests run as
  // root.
  if (me == "root") {
    json d = query(f, {"users.details", R"({"name":"root"})"});
    EXPECT_EQ(d["data"]["password_expiry"], sh("chage -l root 2>/dev/null"));
    EXPECT_EQ(d["data"]["password_expiry_note"], nullptr);
  }
  json bad = query(f, {"users.details", R"({"name":"Root"})"});
  EXPECT_EQ(bad["_availability"], json({{"status", "unsupported"}, {"reason", "Invalid user"}}));
  EXPECT_EQ(bad["data"], nullptr);
  EXPECT_EQ(query(f, {"users.details", R"({"name":"nosuchuser1"})"})["_availability"]["reason"], "No such user");
  // Runs the program directly because query() expects status 0. A missing argument exits with 1
  // and a message, while the badly formed name above is an ordinary reply with status 0.
  auto missing = zorq_test::run_program({"--query", "users.details", "{}"}, f.env());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing argument 'name'"), std::string::npos) << missing.err;
}

TEST(UsersProgram, LoginsResourcesAndOwnershipOnThisMachine) {
  Folders f;
  json logins = query(f, {"users.logins"});
  // The closing "wtmp begins" line that last prints is not a login and must not appear as one.
  for (const auto& h : logins["data"]["history"]) EXPECT_FALSE(h["raw"].get<std::string>().starts_with("wtmp"));
  // The reply should match lastlog without its heading and without accounts that have never logged
  // in. Where the tool is not installed there is nothing to compare.
  if (sh("command -v lastlog") != "") {
    std::vector<std::string> per_user = logins["data"]["last_login_per_user"];
    EXPECT_EQ(per_user, lines(sh("lastlog | tail -n +2 | grep -vF '**Never logged in**'")));
  }

  // Other tests start and end processes meanwhile: bracket the reply by counts
  // taken just before and just after it.
  auto count_proc = [] { return std::stol("0" + sh("ls /proc | grep -c '^[0-9]*$'")); };
  // count_proc counts the all-digit names in /proc, one for each process. The "0" put in front
  // lets stol read an empty answer as 0 instead of throwing.
  long before = count_proc();
  json res = query(f, {"users.resources"});
  long after = count_proc();
  long total = 0;
  std::vector<std::string> users;
  for (const auto& r : res["data"]) {
    total += r["processes"].get<long>();
    users.push_back(r["user"]);
  }
  EXPECT_TRUE(std::is_sorted(users.begin(), users.end()));
  // Parallel builds start and end many processes between the counts: allow a
  // tenth either way, still far from counting threads or leaving users out.
  long slack = 5 + std::max(before, after) / 10;
  // With 200 processes before and 210 after, slack is 5 + 21 = 26, so totals from 174 to 236 pass.
  EXPECT_GE(total, std::min(before, after) - slack) << total << " vs " << before << ".." << after;
  EXPECT_LE(total, std::max(before, after) + slack) << total << " vs " << before << ".." << after;

  // A tree inside HOME with a part owned by nobody, compared with find.
  fs::path o = f.home.path / "o";
  // Makes four entries: o and o/f stay with the caller, o/a and the 1000-byte o/a/h go to nobody.
  // Run as root, the expected rows are "root 2 0" and "nobody 2 1000".
  sh("mkdir -p '" + o.string() + "/a' && touch '" + o.string() + "/f' && head -c 1000 /dev/zero > '" + o.string() +
     "/a/h' && chown -R nobody '" + o.string() + "/a'");
  json own = query(f, {"users.ownership", json({{"path", o.string()}}).dump()});
  std::set<std::string> ours, finds;
  for (const auto& r : own["data"]["by_owner"])
    ours.insert(r["owner"].get<std::string>() + " " + std::to_string(r["items"].get<uint64_t>()) + " " +
                std::to_string(r["size"].get<uint64_t>()));
  // Each entry counts as an item, but only regular files add to the size, so directories weigh
  // nothing. The +0 makes awk print 0 for an owner without files. Sets are compared because awk's
  // loop has no fixed order.
  for (auto& l : lines(sh("find '" + o.string() +
                          "' -xdev -printf '%u %y %s\\n' | awk '{n[$1]++; if($2==\"f\") s[$1]+=$3} END{for(u in n) "
                          "print u, n[u], s[u]+0}'")))
    finds.insert(l);
  EXPECT_EQ(ours, finds);
  // 65534 is the uid of nobody; running as that account, the tree would hold nothing foreign.
  if (::geteuid() != 65534) {
    std::set<std::string> listed;
    for (const auto& r : own["data"]["not_owned_by_you"]) {
      EXPECT_EQ(r["owner"], "nobody");
      listed.insert(r["path"]);
    }
    // The folder and the file inside it are both listed, not just the topmost foreign entry.
    EXPECT_EQ(listed, (std::set<std::string>{(o / "a").string(), (o / "a/h").string()}));
  }
  zorq_test::TempDir outside;
  // cp -a keeps the owners, so the copy has the same foreign entries. It lies outside HOME,
  // though, and there the list stays empty.
  sh("cp -a '" + o.string() + "' '" + outside.path.string() + "/'");
  EXPECT_EQ(query(f, {"users.ownership", json({{"path", (outside.path / "o").string()}}).dump()})["data"]
                     ["not_owned_by_you"],
            json::array());
  EXPECT_EQ(query(f, {"users.ownership", R"({"path":"rel"})"})["_availability"]["reason"], "Choose a folder");
}

// Fake loginctl and fixture account files in a private mount namespace.
class UsersInNamespace : public testing::Test {
 protected:
  // Holds the script, the fake loginctl and the reply files. A later run in the same test writes
  // over the earlier replies, so read them before running again.
  zorq_test::TempDir work;
  Folders f;

  // Runs `body` after the fakes are in place; each query's reply lands in
  // OUT/<file>.
  std::string run(const std::string& loginctl, const fs::path& accounts, const std::string& body) {
    // Returns an empty string on success, otherwise the reason together with the script's output.
    // The mounts end with the namespace, so each call builds its own set.
    write_file(work.path / "loginctl", "#!/bin/sh\n" + loginctl);
    // Because of set -e a failed mount ends the script with an error. Without it the queries would
    // go on and read the machine's real files.
    std::string s = "set -e\n"
                    "mount -t tmpfs tmpfs /usr/local/sbin\n"
                    "cp '" + (work.path / "loginctl").string() + "' /usr/local/sbin/loginctl\n"
                    "chmod 755 /usr/local/sbin/loginctl\n";
    // Binds the three files one by one and leaves the rest of /etc as it is. A bind mount shows
    // the source file itself, so the mode and owner set on the source apply under /etc too.
    for (const char* file : {"passwd", "group", "login.defs"})
      s += std::string("mount --bind '") + (accounts / "etc" / file).string() + "' /etc/" + file + "\n";
    // The bodies refer to these two as $Z, the program, and $OUT, the folder that reply() reads
    // from.
    s += "Z='" + zorq_test::program_for_anyone() + "'\nOUT='" + work.path.string() + "'\n";
    for (const auto& e : f.env()) s += "export " + e + "\n";
    s += body;
    write_file(work.path / "script.sh", s);
    std::string out;
    if (!in_namespace(work.path / "script.sh", out)) return "no namespace: " + out;
    return "";
  }
  json reply(const std::string& file) { return json::parse(zorq_test::read_file(work.path / file), nullptr, false); }
  // Picks out one kind of advice by its opening words, so other recommendations for the fixture do
  // not disturb the comparison.
  std::vector<std::string> reviews(const json& recs) {
    std::vector<std::string> out;
    for (const auto& r : recs["data"])
      if (r["text"].get<std::string>().starts_with("Review whether account")) out.push_back(r["text"]);
    return out;
  }
};

TEST_F(UsersInNamespace, SessionsDecideTheReviewAdvice) {
  const fs::path single = zorq_test::fixture("users/single");
  const std::string queries =
      "$Z --query users.sessions > $OUT/sessions.json\n"
      "$Z --query users.list > $OUT/list.json\n"
      "$Z --query users.recommendations > $OUT/recs.json\n";
  // Answers two kinds of call: list-sessions gets a JSON list with one session of the given user,
  // anything else gets that session's properties as Key=value lines.
  auto list_session = [](const std::string& user) {
    return "if [ \"$1\" = list-sessions ]; then echo '[{\"session\":\"4\",\"uid\":1,\"user\":\"" + user +
           "\",\"seat\":\"seat0\"}]'; else printf 'Type=x11\\nRemote=no\\n'; fi\n";
  };

  // logind cannot be asked: nothing about who is away.
  if (auto why = run("echo 'Failed to connect to bus' >&2\nexit 1\n", single, queries); !why.empty())
    return skip_or_fail(why);
  json s = reply("sessions.json");
  // A failed loginctl must not look like an empty list of sessions. Treated as "nobody is logged
  // in", it would make hal appear unused and bring up the advice.
  EXPECT_EQ(s["_availability"]["status"], "partial");
  EXPECT_TRUE(s["_availability"]["reason"].get<std::string>().starts_with("Sessions unknown: ")) << s;
  EXPECT_EQ(s["data"], json::array());
  EXPECT_EQ(reviews(reply("recs.json")), std::vector<std::string>{});

  // hal is logged in.
  ASSERT_EQ(run(list_session("hal"), single, queries), "");
  // Type is not part of the fake's session list. It comes from the properties call, so this shows
  // that both answers were joined into one row.
  EXPECT_EQ(reply("sessions.json")["data"][0]["Type"], "x11");
  // Held first: a range over a member of the temporary would outlive it.
  const auto listed = reply("list.json");
  for (const auto& r : listed["data"]) EXPECT_EQ(r["logged_in"], r["name"] == "hal") << r;
  EXPECT_EQ(reviews(reply("recs.json")), std::vector<std::string>{});

  // Only another user is: hal, the one human account that can log in, is advised.
  ASSERT_EQ(run(list_session("root"), single, queries), "");
  // Root's session proves that sessions can be read, so hal's absence now means something and the
  // advice appears.
  EXPECT_EQ(reviews(reply("recs.json")), std::vector<std::string>{"Review whether account 'hal' is still needed."});
}

TEST_F(UsersInNamespace, PrivateHomesMakeTheDiskReplyPartial) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the queries as another account";
  // Two human homes: one open, one of mode 0700, measured as another account.
  zorq_test::TempDir homes;
  ::chmod(homes.path.c_str(), 0755);
  fs::path open_home = homes.path / "hal", closed_home = homes.path / "ivy";
  // The lengths, 300 bytes here and 1 byte for ivy, are the sizes expected in the replies below.
  write_file(open_home / "notes.txt", std::string(300, 'n'));
  write_file(closed_home / "secret", "s");
  ::chmod(open_home.c_str(), 0755);
  ::chmod((open_home / "notes.txt").c_str(), 0644);
  ::chmod(closed_home.c_str(), 0700);
  fs::path accounts = work.path / "accounts";
  // Written at run time because the home paths are temporary. Root with uid 0 and nobody with
  // 65534 fall outside the human range, which leaves hal and ivy as the two rows.
  write_file(accounts / "etc/passwd", "root:x:0:0:root:/root:/bin/bash\nhal:x:1000:1000::" + open_home.string() +
                                          ":/bin/bash\nivy:x:1001:1001::" + closed_home.string() +
                                          ":/bin/bash\nnobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n");
  write_file(accounts / "etc/group", "root:x:0:\n");
  write_file(accounts / "etc/login.defs", "UID_MIN 1000\n");
  // This uid owns neither home, so the permission bits for others decide what it can read. It is
  // given the program's own folders so that the program can use them when run under this uid.
  const uid_t other = zorq_test::unused_uid();
  for (const auto* p : {&f.home.path, &f.config.path, &f.data.path}) ASSERT_EQ(::chown(p->c_str(), other, other), 0);
  ::chmod(work.path.c_str(), 0777);
  // Asks the same question twice in one namespace, first as the other account and then as root, so
  // the two replies differ only through permissions.
  const std::string body = zorq_test::as_account_shell(other) + " $Z --query users.disk > $OUT/disk-other.json\n" +
                           "$Z --query users.disk > $OUT/disk-root.json\n";
  if (auto why = run("exit 1\n", accounts, body); !why.empty()) return skip_or_fail(why);

  json as_other = reply("disk-other.json");
  EXPECT_EQ(as_other["_availability"],
            json({{"status", "partial"},
                  {"reason", "Other users' home folders are private; their sizes need administrator access"}}));
  ASSERT_EQ(as_other["data"].size(), 2u);
  EXPECT_EQ(as_other["data"][0]["readable"], true);
  EXPECT_EQ(as_other["data"][0]["size"], 300);
  // An unreadable home keeps its row, with a null size instead of 0. Its filesystem is still
  // reported.
  EXPECT_EQ(as_other["data"][1]["readable"], false);
  EXPECT_EQ(as_other["data"][1]["size"], nullptr);
  EXPECT_TRUE(as_other["data"][1]["filesystem"].is_object());
  json as_root = reply("disk-root.json");
  EXPECT_EQ(as_root["_availability"]["status"], "available");
  // Root can enter the 0700 folder, so ivy's single byte is counted and the reply is no longer
  // partial.
  EXPECT_EQ(as_root["data"][1]["size"], 1);
}

TEST_F(UsersInNamespace, UnreadableAccountFilesAreNoEmptyList) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the queries as another account";
  fs::path accounts = work.path / "accounts";
  // A home that the other account can read, so the disk reply depends on the account files alone.
  const fs::path hal = work.path / "hal";
  write_file(hal / "notes.txt", "n");
  ::chmod(hal.c_str(), 0755);
  write_file(accounts / "etc/passwd", "root:x:0:0:root:/root:/bin/bash\nhal:x:1000:1000::" + hal.string() + ":/bin/bash\n");
  write_file(accounts / "etc/group", "root:x:0:\nsudo:x:27:hal\n");
  write_file(accounts / "etc/login.defs", "UID_MIN 1000\n");
  const uid_t other = zorq_test::unused_uid();
  for (const auto* p : {&f.home.path, &f.config.path, &f.data.path}) ASSERT_EQ(::chown(p->c_str(), other, other), 0);
  ::chmod(work.path.c_str(), 0777);
  // Each reply is named after its query, e.g. users.list.json.
  const std::string body = "for q in users.list users.groups users.disk; do\n  " + zorq_test::as_account_shell(other) +
                           " $Z --query $q > $OUT/$q.json\ndone\n";
  // Holds the expected availability of the three queries when one file is closed. Without passwd
  // there are no accounts to list or measure, but groups still work. Without group the accounts
  // can be listed, just not their memberships.
  struct Case {
    const char* file;  // made unreadable to the other account
    json list, groups, disk;
  } cases[] = {
      {"passwd",
       {{"status", "unsupported"}, {"reason", "/etc/passwd cannot be read: Permission denied"}},
       {{"status", "available"}},
       {{"status", "unsupported"}, {"reason", "/etc/passwd cannot be read: Permission denied"}}},
      {"group",
       {{"status", "partial"},
        {"reason", "/etc/group cannot be read: Permission denied; group memberships are unknown"}},
       {{"status", "unsupported"}, {"reason", "/etc/group cannot be read: Permission denied"}},
       {{"status", "available"}}},
  };
  for (const auto& c : cases) {
    // Opens both files again before closing one. Otherwise passwd would still be closed from the
    // first round when group is tested.
    for (const char* file : {"passwd", "group"}) ::chmod((accounts / "etc" / file).c_str(), 0644);
    ::chmod((accounts / "etc" / c.file).c_str(), 0600);
    // A new namespace is needed for each case, and its queries overwrite the replies of the case
    // before.
    if (auto why = run("exit 1\n", accounts, body); !why.empty()) return skip_or_fail(why);
    EXPECT_EQ(reply("users.list.json")["_availability"], c.list) << c.file;
    EXPECT_EQ(reply("users.groups.json")["_availability"], c.groups) << c.file;
    EXPECT_EQ(reply("users.disk.json")["_availability"], c.disk) << c.file;
  }
  // Readable: hal is listed with his group.
  EXPECT_EQ(reply("users.list.json")["data"][1]["name"], "hal");
}

TEST_F(UsersInNamespace, OwnershipStaysOnOneFilesystem) {
  fs::path tree = f.home.path / "tree";
  write_file(tree / "file", "abcd");
  fs::create_directories(tree / "mnt");
  // The mount is made inside the script, so it exists only in the namespace. Its 5000-byte file is
  // there to be noticed: a walk that crossed over would report 4 items and 5004 bytes.
  const std::string body = "mount -t tmpfs tmpfs '" + (tree / "mnt").string() +
                           "'\nhead -c 5000 /dev/zero > '" + (tree / "mnt/big").string() +
                           "'\n$Z --query users.ownership '{\"path\":\"" + tree.string() + "\"}' > $OUT/own.json\n";
  if (auto why = run("exit 1\n", zorq_test::fixture("users/single"), body); !why.empty()) return skip_or_fail(why);
  json own = reply("own.json");
  uint64_t items = 0, size = 0;
  // Sums over the owners, so the check does not depend on which account runs the test.
  for (const auto& r : own["data"]["by_owner"]) {
    items += r["items"].get<uint64_t>();
    size += r["size"].get<uint64_t>();
  }
  EXPECT_EQ(items, 3u);  // the tree, its file and the mount point; nothing inside the mount
  EXPECT_EQ(size, 4u);
}
