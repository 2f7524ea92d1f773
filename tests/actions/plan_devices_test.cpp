// Container, virtual-machine and device plans, kind by kind as tables: exact
// refusals (the first failing check wins) and whole plans. Tools are looked
// up in a private folder: empty for the missing-tool rows, small scripts
// otherwise; planning never runs them.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "plan_support.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace pe = plan_support;
using nlohmann::json;

namespace {

// Every test gets a fresh fixture, so a tool set or a file written by one test never reaches
// another. A test calls tools() first and then hands its rows and the machine to a shared checker.
class PlanDevices : public testing::Test {
 protected:
  // Only these tools exist while the test runs.
  void tools(const std::vector<std::string>& names) {
    // Wiping first makes each call replace the tool set instead of adding to it. The folder is
    // created again even for an empty list, so the machine always has an existing folder to
    // search.
    std::filesystem::remove_all(bin.path);
    std::filesystem::create_directories(bin.path);
    for (const auto& n : names) {
      // The body would just exit with success; what counts is that a file of that name exists with
      // mode 0755, as an installed program would.
      zorq_test::write_file(bin.path / n, "#!/bin/sh\nexit 0\n");
      ::chmod((bin.path / n).c_str(), 0755);
    }
  }

  // Keep these ahead of machine: members are initialised in declaration order, and the initialiser
  // of machine reads bin.path and root.path. The machine is not told about work, which serves as
  // the compose project folder.
  zorq_test::TempDir bin, root, work;
  // This is built before tools() runs. That works because tools() refills the folder under the
  // same path, so the path given here stays right.
  actions::plan::Machine machine{.host = zorq_test::tools_host({bin.path}, root.path)};
};

// Shared by every test here except the missing-tool one. No docker script is listed, yet the
// compose rows expect whole plans, so planning them does not depend on one in this folder.
const std::vector<std::string> kPdvDeviceTools = {"virsh", "bluetoothctl", "wpctl", "cancel", "cupsenable", "cupsdisable", "lp"};

}  // namespace

// Several rows carry a bad field on purpose, such as a scan of 2 seconds or a volume of 151. With
// the tools present the same values get their own messages in DeviceRefusals, so the missing-tool
// answer here proves which check runs first.
TEST_F(PlanDevices, MissingToolsComeFirst) {
  tools({});
  // Each row pairs an action with the refusal it must get. For printer_set the tool depends on the
  // enabled flag: true needs cupsenable, false needs cupsdisable, and only the latter gets the
  // general package hint. The last two rows have no tools either, but are refused for the printer
  // name.
  const pe::JsonRefusal rows[] = {
      // The tool check precedes every field check of these kinds.
      {{{"kind", "vm"}, {"name", "-x"}, {"op", "start"}}, pe::missing("virsh", "libvirt-clients")},
      {{{"kind", "vm_snapshot"}, {"name", "-x"}, {"snapshot", "s"}, {"op", "bad"}}, pe::missing("virsh", "libvirt-clients")},
      {{{"kind", "bt_power"}, {"on", true}}, pe::missing("bluetoothctl", "bluez")},
      {{{"kind", "bt_scan"}, {"seconds", 2}}, pe::missing("bluetoothctl", "bluez")},
      {{{"kind", "bt_device"}, {"address", "nope"}, {"op", "pair"}}, pe::missing("bluetoothctl", "bluez")},
      {{{"kind", "audio_default"}, {"id", 1}}, pe::missing("wpctl", "wireplumber")},
      {{{"kind", "audio_volume"}, {"id", 1}, {"percent", 151}}, pe::missing("wpctl", "wireplumber")},
      {{{"kind", "audio_mute"}, {"id", 1}, {"mute", true}}, pe::missing("wpctl", "wireplumber")},
      {{{"kind", "printer_job_cancel"}, {"job", "-a"}}, pe::missing("cancel", "cups-client")},
      {{{"kind", "printer_set"}, {"printer", "Office"}, {"enabled", true}}, pe::missing("cupsenable", "cups-client")},
      {{{"kind", "printer_set"}, {"printer", "Office"}, {"enabled", false}},
       pe::missing("cupsdisable", "the package providing it")},
      {{{"kind", "printer_test_page"}, {"printer", "Office"}}, pe::missing("lp", "cups-client")},
      // ... but the printer name is checked before the printer tools.
      {{{"kind", "printer_set"}, {"printer", "-x"}, {"enabled", true}}, pe::invalid("Invalid printer: -x")},
      {{{"kind", "printer_test_page"}, {"printer", "-E"}}, pe::invalid("Invalid printer: -E")},
  };
  pe::expect_refusals(rows, machine);
}

// Rows with several faults pin the order of checks. A compose action is checked for its path, then
// its operation, then the compose file: "proj" with "nuke" reports the path, and "/nonexistent"
// with "Up" reports the operation.
TEST_F(PlanDevices, ContainerAndVirtualMachineRefusals) {
  tools(kPdvDeviceTools);
  // Writing x inside it is what brings the folder compose.yaml into being. The row with this
  // directory and a valid "up" then gets as far as the search for a compose file.
  zorq_test::write_file(work.path / "compose.yaml" / "x", "");  // a folder of that name is no compose file
  const std::string d = work.path.string();
  // 64 characters is the longest VM name accepted. Adding one more gives 65 and a refusal here,
  // while the plans test uses the 64 as they are.
  const std::string n64(64, 'v');
  // Leading "sha256:" prefixes are dropped before the image ID is checked, repeated ones too:
  // "sha256:sha256:-q" is reported as "-q", and a lone prefix leaves an empty ID. The snapshot
  // rows mend one field at a time, so the refusal moves from the VM to the snapshot and then to
  // the operation. Operations are case-sensitive, and a trailing newline spoils a name.
  const pe::JsonRefusal rows[] = {
      {{{"kind", "docker_image_remove"}, {"id", "-x"}}, pe::invalid("Invalid container/image ID: -x")},
      {{{"kind", "docker_image_remove"}, {"id", "sha256:"}}, pe::invalid("Invalid container/image ID: ")},
      {{{"kind", "docker_image_remove"}, {"id", "sha256:sha256:-q"}}, pe::invalid("Invalid container/image ID: -q")},
      {{{"kind", "compose"}, {"dir", "proj"}, {"op", "nuke"}}, pe::invalid("Invalid path: proj")},
      {{{"kind", "compose"}, {"dir", d + "/../etc"}, {"op", "up"}}, pe::invalid("Invalid path: " + d + "/../etc")},
      {{{"kind", "compose"}, {"dir", "/nonexistent"}, {"op", "Up"}}, pe::invalid("Unsupported compose operation")},
      {{{"kind", "compose"}, {"dir", d}, {"op", "up"}}, pe::invalid("No compose file in that directory")},
      {{{"kind", "vm"}, {"name", "-c"}, {"op", "start"}}, pe::invalid("Invalid VM name: -c")},
      {{{"kind", "vm"}, {"name", ".hidden"}, {"op", "start"}}, pe::invalid("Invalid VM name: .hidden")},
      {{{"kind", "vm"}, {"name", ""}, {"op", "start"}}, pe::invalid("Invalid VM name: ")},
      {{{"kind", "vm"}, {"name", n64 + "v"}, {"op", "start"}}, pe::invalid("Invalid VM name: " + n64 + "v")},
      {{{"kind", "vm"}, {"name", "web\n"}, {"op", "start"}}, pe::invalid("Invalid VM name: web\n")},
      {{{"kind", "vm_snapshot"}, {"name", "--all"}, {"snapshot", "-x"}, {"op", "nope"}}, pe::invalid("Invalid VM: --all")},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "-x"}, {"op", "nope"}}, pe::invalid("Invalid snapshot: -x")},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "a b"}, {"op", "create"}}, pe::invalid("Invalid snapshot: a b")},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "s1"}, {"op", "Create"}}, pe::invalid("op")},
  };
  pe::expect_refusals(rows, machine);
}

TEST_F(PlanDevices, ContainerAndVirtualMachinePlans) {
  tools(kPdvDeviceTools);
  // A regular file this time, so the directory counts as a compose project. The same path must
  // come back in the summary and after --project-directory.
  zorq_test::write_file(work.path / "docker-compose.yml", "services: {}\n");
  const std::string d = work.path.string();
  const std::string n64(64, 'v');
  // Image removal has no command line to show, so the plan carries this sentence in the place of
  // one, together with the native flag.
  const std::string native = "(performed natively by Zerlap Orvan; no shell involved)";
  // The summary keeps the image ID as it was typed, prefixes included, although the check strips
  // them. "force_off" is translated to the virsh word, so title, summary and command all say
  // "destroy". A risk is listed just for operations that take something away, and the two high
  // ones, force_off and revert, also need a typed phrase.
  const pe::JsonPlan rows[] = {
      {{{"kind", "docker_image_remove"}, {"id", "sha256:sha256:0f3a"}},
       {{"title", "Remove image"}, {"summary", "sha256:sha256:0f3a"}, {"native", true}, {"risk", "medium"},
        {"warnings", {"Images used by containers cannot be removed."}}, {"commands", {native}}}},
      {{{"kind", "compose"}, {"dir", d}, {"op", "up"}},
       {{"title", "docker compose up"}, {"summary", d}, {"cancellable", true},
        {"commands", {"docker compose --project-directory " + d + " up -d"}}}},
      {{{"kind", "compose"}, {"dir", d}, {"op", "pull"}},
       {{"title", "docker compose pull"}, {"summary", d}, {"cancellable", true},
        {"commands", {"docker compose --project-directory " + d + " pull"}}}},
      {{{"kind", "compose"}, {"dir", d}, {"op", "down"}},
       {{"title", "docker compose down"}, {"summary", d}, {"cancellable", true}, {"risk", "medium"},
        {"details", {"Containers and networks are removed; named volumes are kept (no -v)."}},
        {"commands", {"docker compose --project-directory " + d + " down"}}}},
      {{{"kind", "vm"}, {"name", "win11"}, {"op", "start"}},
       {{"title", "VM win11: start"}, {"summary", "virsh start"}, {"polkit", true},
        {"commands", {"virsh -c qemu:///system start win11"}}}},
      {{{"kind", "vm"}, {"name", n64}, {"op", "reboot"}},
       {{"title", "VM " + n64 + ": reboot"}, {"summary", "virsh reboot"}, {"polkit", true},
        {"commands", {"virsh -c qemu:///system reboot " + n64}}}},
      {{{"kind", "vm"}, {"name", "db.1"}, {"op", "force_off"}},
       {{"title", "VM db.1: destroy"}, {"summary", "virsh destroy"}, {"polkit", true}, {"risk", "high"},
        {"warnings", {"Like pulling the power cord: the guest may lose unsaved data."}}, {"confirm_phrase", "FORCE OFF"},
        {"commands", {"virsh -c qemu:///system destroy db.1"}}}},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "before-upgrade"}, {"op", "create"}},
       {{"title", "Snapshot create: before-upgrade"}, {"summary", "web"}, {"polkit", true},
        {"commands", {"virsh -c qemu:///system snapshot-create-as web before-upgrade"}}}},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "s1"}, {"op", "revert"}},
       {{"title", "Snapshot revert: s1"}, {"summary", "web"}, {"polkit", true}, {"risk", "high"},
        {"warnings", {"The VM returns to the snapshot state; changes since then are lost."}}, {"confirm_phrase", "REVERT"},
        {"commands", {"virsh -c qemu:///system snapshot-revert web s1"}}}},
      {{{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "s1"}, {"op", "delete"}},
       {{"title", "Snapshot delete: s1"}, {"summary", "web"}, {"polkit", true}, {"risk", "medium"},
        {"commands", {"virsh -c qemu:///system snapshot-delete web s1"}}}},
  };
  pe::expect_plans("virtualization", rows, machine);
}

// The refused numbers lie one step outside the limits that DevicePlans accepts: 2 and 61 seconds
// against 3 and 60, 151 percent against 150, and a printer name of 128 characters against 127.
TEST_F(PlanDevices, DeviceRefusals) {
  tools(kPdvDeviceTools);
  // The Bluetooth address is checked before the operation: with "Pair" in both rows, the
  // lower-case address is reported first, and the upper-case one lets the operation fail. A print
  // job needs a printer name, a dash and a number, so "Office" and "Office-" both fail. The
  // overlong printer name is cut to 80 characters in the message.
  const pe::JsonRefusal rows[] = {
      {{{"kind", "bt_scan"}, {"seconds", 2}}, pe::invalid("3–60 seconds")},
      {{{"kind", "bt_scan"}, {"seconds", 61}}, pe::invalid("3–60 seconds")},
      {{{"kind", "bt_device"}, {"address", "aa:bb:cc:dd:ee:ff"}, {"op", "Pair"}},
       pe::invalid("Invalid Bluetooth address: aa:bb:cc:dd:ee:ff")},
      {{{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:FF"}, {"op", "Pair"}}, pe::invalid("Unsupported Bluetooth operation")},
      {{{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:FF"}, {"op", "--help"}}, pe::invalid("Unsupported Bluetooth operation")},
      {{{"kind", "audio_volume"}, {"id", 3}, {"percent", 151}}, pe::invalid("Volume 0–150%")},
      {{{"kind", "printer_job_cancel"}, {"job", "-a-1"}}, pe::invalid("Invalid print job: -a-1")},
      {{{"kind", "printer_job_cancel"}, {"job", "Office"}}, pe::invalid("Invalid print job: Office")},
      {{{"kind", "printer_job_cancel"}, {"job", "Office-"}}, pe::invalid("Invalid print job: Office-")},
      {{{"kind", "printer_set"}, {"printer", std::string(128, 'p')}, {"enabled", true}},
       pe::invalid("Invalid printer: " + std::string(80, 'p'))},
      {{{"kind", "printer_set"}, {"printer", "Office Laser"}, {"enabled", true}}, pe::invalid("Invalid printer: Office Laser")},
      // The test page is looked for below the machine's root, which has none.
      {{{"kind", "printer_test_page"}, {"printer", "Office"}},
       {{"code", "not_available"}, {"message", "CUPS test page not found"}}},
  };
  pe::expect_refusals(rows, machine);
}

TEST_F(PlanDevices, DevicePlans) {
  tools(kPdvDeviceTools);
  // The file is looked for below the machine's root, but the expected lp command names
  // /usr/share/cups/data/testprint without that prefix. The root steers what planning reads, not
  // what the command says.
  zorq_test::write_file(root.path / "usr/share/cups/data/testprint", "%!PS\n");
  const std::string p127(127, 'p');
  // Percentages become fractions with two decimals: 150 gives 1.50, 7 gives 0.07 and 0 gives 0.00.
  // The id 4294967295 is the largest 32-bit unsigned value and must not turn negative or be cut. A
  // scan passes its own seconds as the timeout, while pair and remove use a fixed 20. Mute is
  // passed as 1 or 0.
  const pe::JsonPlan rows[] = {
      {{{"kind", "bt_power"}, {"on", true}},
       {{"title", "Bluetooth on"}, {"summary", "bluetoothctl power"}, {"commands", {"bluetoothctl power on"}}}},
      {{{"kind", "bt_power"}, {"on", false}},
       {{"title", "Bluetooth off"}, {"summary", "bluetoothctl power"}, {"commands", {"bluetoothctl power off"}}}},
      {{{"kind", "bt_scan"}, {"seconds", 3}},
       {{"title", "Scan for Bluetooth devices"}, {"summary", "Discover nearby devices for 3s"},
        {"commands", {"bluetoothctl --timeout 3 scan on"}}}},
      {{{"kind", "bt_scan"}, {"seconds", 60}},
       {{"title", "Scan for Bluetooth devices"}, {"summary", "Discover nearby devices for 60s"},
        {"commands", {"bluetoothctl --timeout 60 scan on"}}}},
      {{{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:0F"}, {"op", "pair"}},
       {{"title", "Bluetooth pair AA:BB:CC:DD:EE:0F"}, {"summary", "bluetoothctl pair"},
        {"commands", {"bluetoothctl --timeout 20 pair AA:BB:CC:DD:EE:0F"}}}},
      {{{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:0F"}, {"op", "remove"}},
       {{"title", "Bluetooth remove AA:BB:CC:DD:EE:0F"}, {"summary", "bluetoothctl remove"}, {"risk", "medium"},
        {"warnings", {"The device must be paired again to use it."}},
        {"commands", {"bluetoothctl --timeout 20 remove AA:BB:CC:DD:EE:0F"}}}},
      {{{"kind", "audio_default"}, {"id", 42}},
       {{"title", "Set default audio device #42"}, {"summary", "wpctl set-default"}, {"commands", {"wpctl set-default 42"}}}},
      {{{"kind", "audio_volume"}, {"id", 42}, {"percent", 150}},
       {{"title", "Volume 150%"}, {"summary", "wpctl set-volume"}, {"commands", {"wpctl set-volume 42 1.50"}}}},
      {{{"kind", "audio_volume"}, {"id", 42}, {"percent", 7}},
       {{"title", "Volume 7%"}, {"summary", "wpctl set-volume"}, {"commands", {"wpctl set-volume 42 0.07"}}}},
      {{{"kind", "audio_volume"}, {"id", 4294967295u}, {"percent", 0}},
       {{"title", "Volume 0%"}, {"summary", "wpctl set-volume"}, {"commands", {"wpctl set-volume 4294967295 0.00"}}}},
      {{{"kind", "audio_mute"}, {"id", 5}, {"mute", true}},
       {{"title", "Mute"}, {"summary", "wpctl set-mute"}, {"commands", {"wpctl set-mute 5 1"}}}},
      {{{"kind", "audio_mute"}, {"id", 5}, {"mute", false}},
       {{"title", "Unmute"}, {"summary", "wpctl set-mute"}, {"commands", {"wpctl set-mute 5 0"}}}},
      {{{"kind", "printer_job_cancel"}, {"job", "Office_Laser-12"}},
       {{"title", "Cancel print job Office_Laser-12"}, {"summary", "cancel"}, {"risk", "medium"},
        {"commands", {"cancel Office_Laser-12"}}}},
      {{{"kind", "printer_set"}, {"printer", p127}, {"enabled", true}},
       {{"title", "Resume printer " + p127}, {"summary", "cupsenable"}, {"polkit", true}, {"commands", {"cupsenable " + p127}}}},
      {{{"kind", "printer_set"}, {"printer", "Office"}, {"enabled", false}},
       {{"title", "Pause printer Office"}, {"summary", "cupsdisable"}, {"polkit", true}, {"commands", {"cupsdisable Office"}}}},
      {{{"kind", "printer_test_page"}, {"printer", "Office"}},
       {{"title", "Print test page on Office"}, {"summary", "lp"},
        {"commands", {"lp -d Office /usr/share/cups/data/testprint"}}}},
  };
  pe::expect_plans("peripherals", rows, machine);
}
