// Verification of container, device, account and setting kinds: fake tools
// answer as the system would after the action, and a fake Docker Engine
// listens where the real one would, inside a private mount namespace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "actions/verify.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "exec_support.hpp"
#include "support/fake_engine.hpp"

namespace {

using nlohmann::json;
using zorq_exec_test::make_script;

// Checks verification of container, device, account and setting actions. Table rows pair an action
// with the expected status and detail, and one shared function verifies each row and also requires
// the reported after value to repeat the detail. The answers come from three places: shell scripts
// for command line tools, the running machine for accounts and the host name, and a fake engine on
// the real socket path for Docker. The earlier value is empty by default, so only rows that
// compare with one need to give it.
struct SysVerifyCase {
  actions::Action action;
  std::string status, detail;
  std::optional<json> before = std::nullopt;
};

void sys_verify_expect(const std::vector<SysVerifyCase>& cases) {
  for (const auto& c : cases) {
    auto v = actions::verify::verify(c.action, c.before, json::object());
    EXPECT_EQ(v.status, c.status) << c.action.serialize() << " " << v.detail;
    EXPECT_EQ(v.detail, c.detail) << c.action.serialize();
    // A missing after value must stop here, because the next line reads through it. The assertion
    // leaves only this function: later rows are skipped, but the calling test goes on.
    ASSERT_TRUE(v.after);
    EXPECT_EQ(**v.after, json({{"detail", v.detail}})) << c.action.serialize();
  }
}

// Shared by the podman script and the rows below, so both always speak of the same container.
constexpr const char* kSysPod = "0123456789ab";

struct SysVerifyTools : ::testing::Test {
  zorq_test::TempDir tools;
  // Set only after the scripts exist, and declared after the folder so that the normal tool lookup
  // returns before the folder is deleted.
  std::optional<core::exec::ScopedToolFolders> scope;
  void SetUp() override {
    const auto& d = tools.path;
    // The known device is paired and connected but not trusted, so one record serves both
    // outcomes. Any other address gets an error and exit code 1, which the checks take as not
    // paired and not connected.
    make_script(d, "bluetoothctl",
                "case \"$*\" in\n"
                "  show) printf 'Controller 00:11:22:33:44:55\\n\\tPowered: yes\\n';;\n"
                "  'info AA:BB:CC:DD:EE:01') printf '\\tPaired: yes\\n\\tTrusted: no\\n\\tConnected: yes\\n';;\n"
                "  *) echo 'Device not available'; exit 1;;\nesac");
    // The second argument is the audio node. Nodes other than 45 and 47 answer without a number,
    // to test a volume that cannot be read.
    make_script(d, "wpctl",
                "case \"$2\" in\n"
                "  45) echo 'Volume: 0.45 [MUTED]';;\n"
                "  47) echo 'Volume: 0.47';;\n"
                "  *) echo 'Volume:';;\nesac");
    // The second field of the status line is the one that matters: L is a locked password and P a
    // usable one.
    make_script(d, "passwd",
                "case \"$2\" in\n"
                "  alice) echo 'alice L 2024-01-01 0 99999 7 -1';;\n"
                "  *) echo \"$2 P 2024-01-01 0 99999 7 -1\";;\nesac");
    make_script(d, "timedatectl",
                "case \"$3\" in\n  Timezone) echo ' Europe/Berlin ';;\n  NTP) echo no;;\nesac");
    // Arguments in any other form end with code 2, so the rows also pin the exact inspect call.
    // Unknown containers end with 125, podman's code for its own errors, and a removal then counts
    // as done.
    make_script(d, "podman",
                std::string("[ \"$1 $2 $3\" = 'inspect --format {{.State.Status}}' ] || exit 2\n"
                            "case \"$4\" in\n"
                            "  ") + kSysPod + ") echo stopped;;\n"
                "  0123456789cd) echo restarting;;\n"
                "  *) exit 125;;\nesac");
    scope.emplace(std::vector<std::string>{d.string()});
  }
};

TEST_F(SysVerifyTools, DevicesAccountsAndSettingsReadTheirProbes) {
  using actions::ContainerOp;
  const std::string paired = "AA:BB:CC:DD:EE:01";
  const std::string unknown = "AA:BB:CC:DD:EE:02";
  // A volume may be one point off: 45 passes for 46, but 47 fails for 45. An unreadable volume
  // comes out as -100%, so it cannot pass for a requested 0. Bluetooth operations are matched by
  // exact spelling, so Pair has no probe while pair has. When podman knows no state, the detail
  // keeps an empty place, hence the two spaces after is.
  sys_verify_expect({
      {actions::BtPower{true}, "verified", "Adapter state updated"},
      {actions::BtPower{false}, "failed", "Adapter state unchanged"},
      {actions::BtDevice{paired, "pair"}, "verified", "Paired"},
      {actions::BtDevice{paired, "trust"}, "failed", "Not trusted"},
      {actions::BtDevice{paired, "remove"}, "failed", "Still paired"},
      {actions::BtDevice{paired, "connect"}, "verified", "Connected"},
      {actions::BtDevice{paired, "disconnect"}, "failed", "Still connected"},
      {actions::BtDevice{unknown, "pair"}, "failed", "Not paired"},
      {actions::BtDevice{unknown, "remove"}, "verified", "Removed"},
      {actions::BtDevice{unknown, "disconnect"}, "verified", "Disconnected"},
      {actions::BtDevice{paired, "block"}, "unverifiable", "No probe"},
      {actions::BtDevice{paired, "Pair"}, "unverifiable", "No probe"},
      {actions::AudioVolume{45, 45}, "verified", "Volume 45%"},
      {actions::AudioVolume{45, 46}, "verified", "Volume 45%"},
      {actions::AudioVolume{47, 45}, "failed", "Volume 47%"},
      {actions::AudioVolume{1, 0}, "failed", "Volume -100%"},
      {actions::AudioMute{45, true}, "verified", "Volume: 0.45 [MUTED]"},
      {actions::AudioMute{47, true}, "failed", "Volume: 0.47"},
      {actions::AudioMute{47, false}, "verified", "Volume: 0.47"},
      {actions::UserLock{"alice", true}, "verified", "alice L 2024-01-01 0 99999 7 -1"},
      {actions::UserLock{"bob", false}, "verified", "bob P 2024-01-01 0 99999 7 -1"},
      {actions::UserLock{"bob", true}, "failed", "bob P 2024-01-01 0 99999 7 -1"},
      {actions::SetTimezone{"Europe/Berlin"}, "verified", "Timezone Europe/Berlin"},
      {actions::SetTimezone{"UTC"}, "failed", "Timezone Europe/Berlin"},
      {actions::SetNtp{false}, "verified", "NTP=no"},
      {actions::SetNtp{true}, "failed", "NTP=no"},
      {actions::Podman{kSysPod, ContainerOp::Stop}, "verified", "Container is stopped"},
      {actions::Podman{kSysPod, ContainerOp::Start}, "failed", "Container is stopped (expected running)"},
      {actions::Podman{kSysPod, ContainerOp::Remove}, "failed", "Container still exists"},
      {actions::Podman{"0123456789cd", ContainerOp::Restart}, "failed",
       "Container is restarting (expected running)"},
      {actions::Podman{"0123456789ef", ContainerOp::Remove}, "verified", "Container removed"},
      {actions::Podman{"0123456789ef", ContainerOp::Pause}, "failed", "Container is  (expected paused)"},
  });
}

TEST(SysVerifyNoTools, ProbesThatCannotRunFavourTheOpposites) {
  zorq_test::TempDir empty;
  core::exec::ScopedToolFolders scope({empty.path.string()});
  // With an empty tool folder the probes see nothing. Actions that want something present, such as
  // connect or lock, fail, while those that want it absent, such as disconnect or unlock, pass.
  // Switching the adapter off is an exception and fails as well.
  sys_verify_expect({
      {actions::BtPower{true}, "failed", "Adapter state unchanged"},
      {actions::BtPower{false}, "failed", "Adapter state unchanged"},
      {actions::BtDevice{"AA:BB:CC:DD:EE:01", "connect"}, "failed", "Not connected"},
      {actions::BtDevice{"AA:BB:CC:DD:EE:01", "disconnect"}, "verified", "Disconnected"},
      {actions::AudioVolume{3, 100}, "failed", "Volume -100%"},
      {actions::AudioMute{3, true}, "failed", ""},
      {actions::AudioMute{3, false}, "verified", ""},
      {actions::UserLock{"alice", true}, "failed", ""},
      {actions::UserLock{"alice", false}, "verified", ""},
      {actions::SetNtp{false}, "verified", "NTP="},
      {actions::Podman{kSysPod, actions::ContainerOp::Remove}, "verified", "Container removed"},
  });
}

TEST(SysVerifyMachine, AccountsAndHostnameAsTheMachineHasThem) {
  // Read-only: the machine's own account files and host name.
  const std::string host = core::util::read_trimmed("/proc/sys/kernel/hostname").value_or("");
  // Relies on root existing with a primary group named root, and on no account having the made-up
  // name.
  sys_verify_expect({
      {actions::UserCreate{"root", "", false, std::nullopt}, "verified", "User root exists"},
      {actions::UserCreate{"zq-no-such-user", "", false, std::nullopt}, "failed", "User not found"},
      {actions::UserDelete{"zq-no-such-user", true}, "verified", "User zq-no-such-user deleted"},
      {actions::UserDelete{"root", false}, "failed", "User still exists"},
      // The primary group stays among the account's groups.
      {actions::UserGroup{"root", "root", false}, "failed", "Groups: root"},
      {actions::UserGroup{"root", "root", true}, "verified", "Groups: root"},
      {actions::SetHostname{host}, "verified", "Hostname is " + host},
      {actions::SetHostname{host + "-other"}, "failed", "Hostname is " + host},
  });
}

TEST(SysVerifyHelpers, YesLines) {
  // The label is found on a later line and behind a tab, as bluetoothctl prints it.
  EXPECT_TRUE(actions::verify::has_yes_line("Name: x\n\tPaired: yes\n", "Paired"));
  EXPECT_FALSE(actions::verify::has_yes_line("\tPaired: no\n", "Paired"));
  EXPECT_FALSE(actions::verify::has_yes_line("", "Connected"));
}

TEST(SysVerifyHelpers, KindsWithoutAProbeTakeTheExecutorsWord) {
  // The shape of an executor's own result: the verdict sits under verification, next to other
  // data.
  const json checked = {{"removed", json::array()},
                        {"verification", {{"status", "failed"}, {"detail", "Image removal checked"}}}};
  // This kind is not probed again. Status and detail are copied from the executor's verdict, and
  // no after value is reported.
  auto image = actions::verify::verify(actions::DockerImageRemove{"sha256:abc"}, std::nullopt, checked);
  EXPECT_EQ(image.status, "failed");
  EXPECT_EQ(image.detail, "Image removal checked");
  EXPECT_FALSE(image.after);
  // Here the executor's result holds no verdict either, so nothing can be said about the outcome.
  auto modify = actions::verify::verify(actions::UserModify{"bob", std::nullopt, std::nullopt}, std::nullopt,
                                        json::object());
  EXPECT_EQ(modify.status, "unverifiable");
  EXPECT_EQ(actions::verify::before_snapshot(actions::UserCreate{"x", "", false, std::nullopt}), std::nullopt);
}

// The engine's socket is a fixed path: a tmpfs over /run (where /var/run
// leads) holds the fake one, seen only inside the namespace.
TEST(SysVerifyDocker, RemovalsNeedTheEnginesOwnNotFound) {
  // Must come before the mount below, otherwise the tmpfs would cover the real /run for the whole
  // machine.
  ZQ_IN_PRIVATE_NAMESPACE();
  zorq_exec_test::mount_tmpfs("/run");
  using actions::ContainerOp;
  // The expected usage is the image size plus the container's writable layer: 3 MiB + 1 MiB =
  // 4194304 bytes, shown as 4.0 MB.
  const json df = {{"Images", {{{"Size", 3 * 1024 * 1024}, {"Containers", 1}}}},
                   {"Containers", {{{"SizeRw", 1024 * 1024}}}}};
  auto state = [](const char* s) { return json({{"State", {{"Status", s}}}}).dump(); };
  {
    // Lives in an inner block, so the engine is gone before the last checks. The names gone and
    // old have no entry on purpose, and their removals are the ones that verify. The odd entry has
    // a number as its status, which is read as an empty state.
    zorq_test::FakeEngine engine("/var/run/docker.sock",
                                 {{"GET /containers/web/json", {200, state("exited")}},
                                  {"GET /containers/stuck/json", {200, state("restarting")}},
                                  {"GET /containers/odd/json", {200, R"({"State":{"Status":7}})"}},
                                  {"GET /containers/broken/json", {500, R"({"message":"boom"})"}},
                                  {"GET /containers/cut/json", {0, "", true}},
                                  {"GET /volumes/data", {200, R"({"Name":"data"})"}},
                                  {"GET /volumes/flaky", {500, ""}},
                                  {"GET /system/df", {200, df.dump()}}});
    // Without a listening engine many rows would still say failed, but for the wrong reason.
    ASSERT_TRUE(engine.listening());
    EXPECT_EQ(actions::verify::before_snapshot(actions::DockerPrune{"images"}), json({{"df", 4 * 1024 * 1024}}));
    // A removal passes only when the engine says the object is unknown. A 500 reply fails it, with
    // the engine's message if there is one (boom) and a general text if the body is empty. A prune
    // passes whatever the sizes are, and without an earlier value it counts from 0 B.
    sys_verify_expect({
        {actions::Docker{"web", ContainerOp::Stop}, "verified", "Container is exited"},
        {actions::Docker{"web", ContainerOp::Start}, "failed", "Container is exited (expected running)"},
        {actions::Docker{"stuck", ContainerOp::Restart}, "failed", "Container is restarting (expected running)"},
        {actions::Docker{"odd", ContainerOp::Pause}, "failed", "Container is  (expected paused)"},
        {actions::Docker{"web", ContainerOp::Remove}, "failed", "Container still exists"},
        {actions::Docker{"gone", ContainerOp::Remove}, "verified", "Container removed"},
        {actions::Docker{"gone", ContainerOp::Unpause}, "failed", "Container is  (expected running)"},
        {actions::Docker{"broken", ContainerOp::Remove}, "failed",
         "Could not confirm the container is gone: Docker: boom"},
        {actions::DockerVolumeRemove{"data"}, "failed", "Volume still exists"},
        {actions::DockerVolumeRemove{"old"}, "verified", "Volume deleted"},
        {actions::DockerVolumeRemove{"flaky"}, "failed", "Could not confirm the volume is gone: Docker: request failed"},
        {actions::DockerPrune{"images"}, "verified", "Docker disk usage 0 B → 4.0 MB"},
        {actions::DockerPrune{"build"}, "verified", "Docker disk usage 10.0 MB → 4.0 MB", json{{"df", 10 * 1024 * 1024}}},
    });
    // The reply breaks off, which must not pass for a removal. Only the start of the detail is
    // compared, since the rest depends on how the connection failed.
    auto cut = actions::verify::verify(actions::Docker{"cut", ContainerOp::Remove}, std::nullopt, json::object());
    EXPECT_EQ(cut.status, "failed");
    EXPECT_TRUE(cut.detail.starts_with("Could not confirm the container is gone: ")) << cut.detail;
  }
  // The engine gone altogether proves nothing about the container.
  auto none = actions::verify::verify(actions::Docker{"web", ContainerOp::Remove}, std::nullopt, json::object());
  EXPECT_EQ(none.status, "failed");
  EXPECT_TRUE(none.detail.starts_with("Could not confirm the container is gone: Cannot connect to /var/run/docker.sock"))
      << none.detail;
  auto vol = actions::verify::verify(actions::DockerVolumeRemove{"old"}, std::nullopt, json::object());
  EXPECT_EQ(vol.status, "failed");
  // With no engine the snapshot is still made, with a usage of 0 instead of no value.
  EXPECT_EQ(actions::verify::before_snapshot(actions::DockerPrune{"images"}), json({{"df", 0}}));
}

}  // namespace
