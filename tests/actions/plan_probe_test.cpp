// The probe's preview as a whole program: exit codes and streams, the disk
// holding "/" of this machine, and previews against a fake lsblk and parted
// in a private mount namespace (a tmpfs over /usr/local/sbin, which the
// runner searches first).
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/software/apt_sim.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "disk_shapes.hpp"
#include "support/fixtures.hpp"

namespace ds = disk_shapes;
using nlohmann::json;

namespace {

core::exec::CommandOutput run(const std::string& program, const std::vector<std::string>& args) {
  auto r = core::exec::run(program, args, std::chrono::seconds(120));
  EXPECT_TRUE(r) << program << ": " << r.error().message;
  return r ? *r : core::exec::CommandOutput{"", "", -1};
}

core::exec::CommandOutput probe(const json& action) { return run(ZORQ_ACTION_PROBE, {"preview", action.dump()}); }

json parsed(const std::string& text) { return json::parse(text); }

// The whole disk whose tree holds "/", from the machine's lsblk.
std::optional<std::string> root_disk() {
  // A failed lsblk gives no disk, which the caller turns into a skip and not a failure.
  auto out = core::exec::run_json("lsblk", {"-J", "-o", "PATH,MOUNTPOINTS"});
  if (!out) return std::nullopt;
  for (const auto& d : (*out)["blockdevices"]) {
    // Searching the dumped text finds "/" at any depth, for example on a volume inside a
    // partition, without walking the children. The quotes belong to the search: "/boot" in the
    // dump does not contain a quoted lone slash.
    std::string flat = d.dump();
    if (flat.find("\"/\"") != std::string::npos && d["path"].is_string()) return d["path"].get<std::string>();
  }
  return std::nullopt;
}

// Depth first, a node's own mount points before those of its children. The order matters because
// the result is joined and compared with the probe's message word for word. Null entries, which
// lsblk prints for an unmounted node, are skipped.
void collect(const json& n, std::vector<std::string>& out) {
  // The contains check has to come first: operator[] on a const json object is undefined for a key
  // that is absent.
  if (n.contains("mountpoints") && n["mountpoints"].is_array())
    for (const auto& m : n["mountpoints"])
      if (m.is_string()) out.push_back(m);
  if (n.contains("children"))
    for (const auto& c : n["children"]) collect(c, out);
}

}  // namespace

TEST(ActionProbe, PreviewStreamsAndExitCodes) {
  // Valid JSON that lacks the "packages" field: this ends with code 1, apart from the 3 used when
  // a well-formed action is refused.
  auto bad = probe(json::parse(R"({"kind":"apt_install"})"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("packages"), std::string::npos) << bad.err;

  auto refused = probe(json{{"kind", "apt_remove"}, {"packages", {"dpkg"}}});
  EXPECT_EQ(refused.code, 3);
  EXPECT_EQ(refused.out, "");
  // The newline stands in an ordinary literal of its own because a raw string would keep \n as two
  // characters. The text is compared byte for byte, so key order and spacing count as well.
  EXPECT_EQ(refused.err, R"({"code":"protected","message":"Refusing to remove essential/required packages: dpkg"})"
                         "\n");

  auto planned = probe(json{{"kind", "apt_hold"}, {"package", "hello"}, {"hold", true}});
  EXPECT_EQ(planned.code, 0);
  EXPECT_EQ(planned.err, "");
  auto p = parsed(planned.out);
  EXPECT_EQ(p["title"], "Hold hello");
  EXPECT_EQ(p["commands"], json::array({"[admin] apt-mark hold hello"}));

  // A refusal of the arm is exit 3 with the error on standard error.
  auto none = probe(json{{"kind", "backup_verify"}, {"job_id", "j1"}});
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.err, R"({"code":"invalid_input","message":"Backup job not found"})"
                      "\n");
}

TEST(ActionProbe, InstallPreviewFromTheMachineAndFromMemory) {
  auto first = probe(json{{"kind", "apt_install"}, {"packages", {"hello"}}});
  ASSERT_EQ(first.code, 0) << first.err;
  auto p = parsed(first.out);
  EXPECT_EQ(p["commands"], json::array({"[admin] apt-get -y -o APT::Status-Fd=1 -o Dpkg::Options::=--force-confdef -o "
                                        "Dpkg::Options::=--force-confold install -- hello"}));
  // The expected details come from a simulation on this machine, since versions and dependencies
  // differ between systems. The -s option makes apt-get print what it would do without installing.
  auto sim = run("apt-get", {"-s", "-q", "install", "hello"});
  json want = json::array();
  // The same preview_of builds the expected lines, so this checks that the probe shows the output
  // of an equal simulation, not how the lines are chosen.
  for (const auto& line : actions::plan::preview_of(actions::plan::SimOutput{sim.out, sim.err, sim.code}).lines)
    want.push_back(line);
  EXPECT_EQ(p["details"], want);

  // In this process: once simulated, the preview runs nothing at all.
  ASSERT_TRUE(actions::plan::apt_simulate(core::host(), {"install", "hello"}));
  // A copy, so that swapping the runner leaves the shared host able to run programs.
  core::Host no_runs = core::host();
  // Any attempt to run a program is recorded as a failure and answered with an error, so the
  // second simulation can succeed only with the remembered output.
  no_runs.runner = [](std::string_view program, const std::vector<std::string>&, std::chrono::nanoseconds,
                      const core::exec::RunOptions&) -> core::AppResult<core::exec::CommandOutput> {
    ADD_FAILURE() << program << " was run";
    return core::AppError::make(core::ErrorCode::CommandFailed, "no runs here");
  };
  auto again = actions::plan::apt_simulate(no_runs, {"install", "hello"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->out, sim.out);
}

TEST(ActionProbe, SystemDiskOfThisMachine) {
  auto r = root_disk();
  if (!r) GTEST_SKIP() << "no block device holds / here";
  // Naming the disk limits lsblk to its tree, so the first block device below is that disk.
  auto tree = core::exec::run_json("lsblk", {"-J", "-o", "MOUNTPOINTS", *r});
  ASSERT_TRUE(tree);
  std::vector<std::string> mounts;
  collect((*tree)["blockdevices"][0], mounts);
  std::string joined;
  // No separator goes before the first entry: "/boot/efi" and "/" become "/boot/efi, /".
  for (const auto& m : mounts) joined += (joined.empty() ? "" : ", ") + m;

  auto format = probe(json{{"kind", "format"}, {"device", *r}, {"fstype", "ext4"}});
  EXPECT_EQ(format.code, 3);
  EXPECT_EQ(
      parsed(format.err),
      (json{{"code", "protected"},
            {"message", *r + " contains system mount points (" + joined + "); destructive operations are blocked"}}));
  auto unmount = probe(json{{"kind", "unmount"}, {"device", *r}});
  EXPECT_EQ(unmount.code, 3);
  EXPECT_EQ(parsed(unmount.err)["message"], "This device holds system mount points and cannot be unmounted or ejected");
  // The protection covers formatting and unmounting; a mount of the same disk is still planned.
  auto mount = probe(json{{"kind", "mount"}, {"device", *r}});
  EXPECT_EQ(mount.code, 0) << mount.err;
  EXPECT_EQ(parsed(mount.out)["commands"], json::array({"udisksctl mount -b " + *r}));
  auto zram = probe(json{{"kind", "mount"}, {"device", "/dev/zram0"}});
  EXPECT_EQ(zram.code, 3);
  EXPECT_EQ(parsed(zram.err), (json{{"code", "invalid_input"}, {"message", "Invalid block device: /dev/zram0"}}));
}

TEST(ActionProbe, FakeToolsInAPrivateNamespace) {
  // The disk's path is a real one from this machine, while the partitions below it are made up by
  // the fake lsblk.
  auto k = ds::machine_disk();
  if (!k) GTEST_SKIP() << "no block device on this machine";
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir d;
  auto preview_with = [&](const json& lsblk, const json& action) {
    // Rewritten before each preview; the fake lsblk prints this file whatever its arguments are.
    zorq_test::write_file(d.path / "lsblk.json", lsblk.dump());
    // The tools are written inside the namespace, so nothing reaches the real folder.
    std::string script =
        "set -e\n"
        "mount -t tmpfs zorq-test /usr/local/sbin\n"
        "printf '#!/bin/sh\\ncat %s\\n' '" + (d.path / "lsblk.json").string() + "' > /usr/local/sbin/lsblk\n"
        "printf '#!/bin/sh\\necho \"$@\" >> %s\\n' '" + (d.path / "parted.args").string() + "' > /usr/local/sbin/parted\n"
        "chmod 755 /usr/local/sbin/lsblk /usr/local/sbin/parted\n"
        "exec \"$0\" preview \"$1\"\n";
    // After -c and the script, sh takes the probe's path as $0 and the action as $1, so the JSON
    // needs no shell quoting. The exec in the script makes the probe's exit code the one returned
    // here.
    return run("unshare", {"-m", "sh", "-c", script, ZORQ_ACTION_PROBE, action.dump()});
  };
  // Numbers 1 and 11 share a leading digit, so a lookup by prefix would confuse them.
  const std::string k1 = ds::part(*k, 1), k11 = ds::part(*k, 11);
  auto disk = ds::node(*k, "disk");
  auto del = json{{"kind", "partition_delete"}, {"disk", *k}, {"number", 1}};

  // Partition 11 is listed first and mounted at /data; a loose match on 1 would reach it before
  // the right one.
  auto out = preview_with(ds::answer(disk, {ds::node(k11, "part", {"/data"}, "ext4"), ds::node(k1, "part")}), del);
  ASSERT_EQ(out.code, 0) << out.err;
  auto p = parsed(out.out);
  EXPECT_EQ(p["confirm_phrase"], k1);
  EXPECT_EQ(p["commands"], json::array({"[admin] parted -s " + *k + " rm 1"}));

  // With partition 1 gone, the plan has to be refused and must not fall back to 11.
  auto missing = preview_with(ds::answer(disk, {ds::node(k11, "part", {"/data"}, "ext4")}), del);
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(parsed(missing.err), (json{{"code", "invalid_input"}, {"message", "Partition 1 not found"}}));
  // Planning never ran parted.
  EXPECT_FALSE(std::filesystem::exists(d.path / "parted.args"));
}

// apt's lock held (unattended-upgrades at work) while a package change is
// planned: every plan that can take packages away is not runnable and says
// why in the user's words, and a run refuses the same before anything starts.
TEST(ActionProbe, PackagePlansOnABusyPackageManagerAreNotRunnable) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir d;
  const std::string dir = d.path.string();
  // Logs its arguments, then fails with code 100 as apt does on a held lock. Only the first error
  // names the holder: "process 4242 (unattended-upgr)" must come out as "unattended-upgr (pid
  // 4242)".
  zorq_test::write_file(d.path / "apt-get",
                        "#!/bin/sh\n"
                        "echo \"$@\" >> '" + dir + "/apt.args'\n"
                        "echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 "
                        "(unattended-upgr)' >&2\n"
                        "echo 'N: Be aware that removing the lock file is not a solution and may break your system.' >&2\n"
                        "echo 'E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another "
                        "process using it?' >&2\n"
                        "exit 100\n");
  // No package is essential here, whatever this machine has installed.
  zorq_test::write_file(d.path / "dpkg-query", "#!/bin/sh\nexit 0\n");
  // Each entry pairs the probe's subcommand with its action; its index names the files that carry
  // the input and results. The "run" entries really ask for the change, so they depend on the fake
  // apt-get being found first.
  const std::vector<std::pair<std::string, json>> cases = {
      {"preview", {{"kind", "apt_remove"}, {"packages", {"systemd"}}}},
      {"preview", {{"kind", "apt_remove"}, {"packages", {"systemd"}}, {"purge", true}}},
      {"preview", {{"kind", "apt_upgrade"}}},
      {"preview", {{"kind", "apt_full_upgrade"}}},
      {"preview", {{"kind", "apt_autoremove"}}},
      {"preview", {{"kind", "apt_fix_broken"}}},
      {"preview", {{"kind", "apt_install"}, {"packages", {"hello"}}}},
      {"run", {{"kind", "apt_remove"}, {"packages", {"systemd"}}}},
      {"run", {{"kind", "apt_remove"}, {"packages", {"systemd"}}, {"purge", true}}},
      {"run", {{"kind", "apt_upgrade"}}},
  };
  // With set -e, a failed mount or copy ends the script before any case starts. The exported
  // folders keep the probe's home, settings and data inside the temporary directory.
  std::string script =
      "set -e\n"
      "export HOME=" + dir + "/home ZORQ_CONFIG_DIR=" + dir + "/config ZORQ_DATA_DIR=" + dir + "/data\n"
      "mount -t tmpfs zorq-test /usr/local/sbin\n"
      "cp " + dir + "/apt-get " + dir + "/dpkg-query /usr/local/sbin/\n"
      "chmod 755 /usr/local/sbin/apt-get /usr/local/sbin/dpkg-query\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    zorq_test::write_file(d.path / fmt::format("{}.json", i), cases[i].second.dump());
    // The || keeps set -e from stopping at the expected refusal and stores its exit code; a case
    // that exits 0 writes no .code file. The action is read from a file, which avoids quoting JSON
    // inside the script.
    script += fmt::format("\"$0\" {} \"$(cat {}/{}.json)\" > {}/{}.out 2> {}/{}.err || echo $? > {}/{}.code\n",
                          cases[i].first, dir, i, dir, i, dir, i, dir, i);
  }
  auto r = run("unshare", {"-m", "sh", "-c", script, ZORQ_ACTION_PROBE});
  ASSERT_EQ(r.code, 0) << r.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first + " " + cases[i].second.dump());
    EXPECT_EQ(zorq_test::read_file(d.path / fmt::format("{}.code", i)), "3\n");
    EXPECT_EQ(zorq_test::read_file(d.path / fmt::format("{}.out", i)), "");
    EXPECT_EQ(parsed(zorq_test::read_file(d.path / fmt::format("{}.err", i))),
              (json{{"code", "not_available"},
                    {"message",
                     "The package manager is busy: held by unattended-upgr (pid 4242). Try again when it has "
                     "finished."}}));
  }
  // Only simulations ran: nothing was removed or upgraded.
  const std::string args = zorq_test::read_file(d.path / "apt.args");
  // The fake apt-get logs one line per call, so "-s -q install hello" passes, while a call without
  // the simulate option fails and is printed.
  for (auto line : core::util::split_lines(args))
    EXPECT_NE(line.find("-s -q "), std::string_view::npos) << line;
}
