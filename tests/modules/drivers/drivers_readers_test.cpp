// The driver handlers on fixture roots with fake tools that record their
// arguments: modules and blacklists (a FIFO among the files), module
// details, PCI rows, the driver list, driver errors, the manifest, fwupd and
// the firmware checks with a fake power-supply root, and ubuntu-drivers.
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/drivers/drivers.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/fake_tools.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/selfcheck.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

void drv_link(const fs::path& root, const std::string& driver, const std::string& module) {
  fs::create_directories(root / "sys/bus/pci/drivers" / driver);
  fs::create_symlink("../../../../module/" + module, root / "sys/bus/pci/drivers" / driver / "module");
}

}  // namespace

TEST(DriversReaders, ModulesFromAFixtureRoot) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no dkms
  TempDir t;
  write_file(t.path / "proc/modules",
             "nvidia 56823808 2 nvidia_uvm,nvidia_modeset, Live 0x0 (POE)\nsnd-x 1 0 - Live 0x0\nshort 3 1\n");
  write_file(t.path / "proc/sys/kernel/tainted", "+12289\n");
  write_file(t.path / "sys/module/nvidia/taint", "POE\n");
  write_file(t.path / "sys/module/nvidia/version", "550.1\n");
  write_file(t.path / "sys/module/snd_x/version", "2\n");
  write_file(t.path / "etc/modprobe.d/a.conf", "blacklist nouveau\n  blacklist pcspkr  \n# blacklist x\n");
  write_file(t.path / "etc/modprobe.d/b.conf", "blacklist nouveau\n");
  // Left by the package manager; modprobe never reads it.
  write_file(t.path / "etc/modprobe.d/c.conf.dpkg-old", "blacklist e1000e\n");
  write_file(t.path / "etc/modprobe.d/.conf", "blacklist i915\n");
  fs::create_directories(t.path / "etc/modprobe.d/sub.conf");
  // A FIFO must never be opened: it would block the query for ever.
  ASSERT_EQ(::mkfifo((t.path / "etc/modprobe.d/fifo.conf").c_str(), 0644), 0);
  auto reply = drivers::modules(tools.host(t.path));
  EXPECT_EQ(reply.value["_availability"]["status"], "available");
  json d = reply.value["data"];
  EXPECT_EQ(d["kernel_tainted"], 12289);
  EXPECT_EQ(d["taint_flags"], json::parse(R"(["proprietary module","out-of-tree module","unsigned module"])"));
  EXPECT_TRUE(d["dkms"].is_null());
  EXPECT_EQ(d["blacklisted"], json::parse(R"(["nouveau","pcspkr","nouveau"])"));
  ASSERT_EQ(d["modules"].size(), 3u);
  EXPECT_EQ(d["modules"][0]["protected"], true);
  EXPECT_EQ(d["modules"][0]["taint"], "POE");
  EXPECT_EQ(d["modules"][0]["version"], "550.1");
  // /sys/module spells the name with "_".
  EXPECT_EQ(d["modules"][1]["version"], "2");
  EXPECT_TRUE(d["modules"][2]["used_by"].is_null());

  tools.prints("dkms", "");
  EXPECT_EQ(drivers::modules(tools.host(t.path)).value["data"]["dkms"], "");
  TempDir empty;
  // Without /proc/modules the empty list is no answer: the reason says why.
  auto unreadable = drivers::modules(tools.host(empty.path));
  EXPECT_EQ(unreadable.value["_availability"]["status"], "unsupported");
  EXPECT_NE(unreadable.value["_availability"]["reason"].get<std::string>().find("/proc/modules"), std::string::npos);
  json none = unreadable.value["data"];
  EXPECT_EQ(none["modules"], json::array());
  EXPECT_EQ(none["kernel_tainted"], 0);
}

TEST(DriversReaders, ModuleDetailsAndProviders) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  tools.add("modinfo",
            "case \"$1\" in\n"
            " nv) printf 'filename:       /lib/modules/6.8/kernel/drivers/nv.ko\\nauthor: A\\nauthor: B\\n'"
            "; printf 'license: GPL\\n' ;;\n"
            " dk) printf 'filename: /lib/modules/6.8/updates/dkms/dk.ko\\nversion: 1.0\\n' ;;\n"
            " bi) printf 'filename: (builtin)\\n' ;;\n"
            " *) echo \"modinfo: ERROR: Module $1 not found.\" >&2; exit 1 ;;\n"
            "esac\n");
  tools.add("dpkg", "case \"$2\" in */kernel/*) echo 'linux-modules-6.8: '\"$2\" ;; *) exit 1 ;; esac\n");
  json nv = drivers::module_details("nv", true, tools.host(t.path));
  EXPECT_EQ(nv["provider"], "Linux kernel (Ubuntu) \u00b7 linux-modules-6.8");
  EXPECT_EQ(nv["package"], "linux-modules-6.8");
  EXPECT_EQ(nv["author"], "A");
  EXPECT_EQ(drivers::module_details("nv", false, tools.host(t.path))["provider"], "Linux kernel (Ubuntu)");
  EXPECT_EQ(drivers::module_details("dk", true, tools.host(t.path))["provider"], "Third-party (DKMS)");
  json bi = drivers::module_details("bi", true, tools.host(t.path));
  EXPECT_EQ(bi["provider"], "Linux kernel (built-in)");
  EXPECT_EQ(bi["package"], nullptr);
  // Unknown to modinfo: built in when /sys/module has it (with "_"), else unknown.
  write_file(t.path / "sys/module/virtio_pci/version", "1\n");
  json vp = drivers::module_details("virtio-pci", true, tools.host(t.path));
  EXPECT_EQ(vp["provider"], "Linux kernel (built-in)");
  EXPECT_EQ(vp["version"], "1");
  EXPECT_EQ(vp["filename"], "");
  EXPECT_EQ(drivers::module_details("gone", true, tools.host(t.path))["provider"], "Unknown");
  // Loaded, so in /sys/module too, but loadable: modinfo alone could say where from.
  write_file(t.path / "sys/module/lo_aded/refcnt", "2\n");
  EXPECT_EQ(drivers::module_details("lo-aded", true, tools.host(t.path))["provider"], "Unknown");

  const std::string before = tools.calls();
  for (const std::string& bad : std::vector<std::string>{"", std::string(65, 'a'), "a.b", "a/b", "a b", "-h", "--help", "abc\n"}) {
    json e = drivers::module_info(tools.host(), bad).value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported") << bad;
    EXPECT_EQ(e["_availability"]["reason"], "Invalid module name");
    EXPECT_TRUE(e["data"].is_null());
  }
  EXPECT_EQ(tools.calls(), before);  // nothing ran

  // PCI rows: a loadable module, a built-in with a folder, one without.
  drv_link(t.path, "nvme", "nv");
  write_file(t.path / "sys/module/nv/refcnt", "1\n");
  json loaded = drivers::pci_driver_row(json{{"driver", "nvme"}, {"class", "Non-Volatile memory controller"}},
                                        tools.host(t.path));
  EXPECT_EQ(loaded["kernel_builtin"], false);
  EXPECT_EQ(loaded["provider"], "Linux kernel (Ubuntu)");
  json builtin = drivers::pci_driver_row(json{{"driver", "virtio-pci"}, {"slot", "00:03.0"}}, tools.host(t.path));
  EXPECT_EQ(builtin["kernel_builtin"], true);
  EXPECT_EQ(builtin["version"], "1");
  EXPECT_EQ(builtin["provider"], "Linux kernel (built-in)");
  EXPECT_EQ(builtin["kind"], "Other");
  EXPECT_EQ(builtin["class"], "");
  json nothing = drivers::pci_driver_row(json{{"driver", "ghost"}}, tools.host(t.path));
  EXPECT_EQ(nothing["kernel_builtin"], false);
  json none = drivers::pci_driver_row(json{{"class", "Network controller"}}, tools.host(t.path));
  EXPECT_EQ(none["missing"], true);
  EXPECT_TRUE(none["kernel_builtin"].is_null());
  EXPECT_TRUE(none["provider"].is_null());
}

TEST(DriversReaders, DriverListPrintersAndPackages) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  tools.prints("lpstat", "device for Office: ipp://bob:hunter2@printer.local/ipp\ndevice for Lonely\nother line\n");
  tools.add("lpoptions", "[ \"$2\" = Office ] && echo \"copies=1 printer-make-and-model='HP LJ' x=y\"\n");
  tools.add("dpkg-query",
            "case \"$3\" in nvidia-driver-*) printf 'ii  nvidia-driver-550 550.1\\nhi  nvidia-driver-535 535\\n"
            "rc  nvidia-driver-470 470\\n' ;; libgl1-mesa-dri) printf '24.0.5-1' ;; esac\n");
  json records = json::parse(R"([{"slot":"00:00.0","class":"Host bridge [0600]","vendor":"Intel","device":"X"},
      {"slot":"00:02.0","class":"Network controller [0280]","vendor":"Intel","device":"Wi-Fi 6","driver":"iwlwifi"}])");
  json d = drivers::driver_list_data(records, json::array({json::object()}), json{{"bluetooth", {{{"name", "hci0"}}}}},
                                     json{{"opengl", {"OpenGL renderer string: llvmpipe"}}}, tools.host(t.path));
  EXPECT_EQ(d["devices_without_driver"], 0);  // a host bridge needs none
  EXPECT_EQ(d["pci"][1]["kind"], "Wi-Fi");
  EXPECT_EQ(d["usb"][0]["id"], ":");
  EXPECT_EQ(d["bluetooth"][0]["name"], "hci0");
  EXPECT_EQ(d["opengl"], json::array({"OpenGL renderer string: llvmpipe"}));
  EXPECT_EQ(d["proprietary_gpu_packages"], json::parse(R"(["nvidia-driver-550 550.1","nvidia-driver-535 535"])"));
  EXPECT_EQ(d["mesa"], "24.0.5-1");
  ASSERT_EQ(d["printers"].size(), 2u);
  EXPECT_EQ(d["printers"][0]["printer"], "Office");
  EXPECT_EQ(d["printers"][0]["model"], "HP LJ");
  EXPECT_EQ(d["printers"][0]["uri"].get<std::string>().find("hunter2"), std::string::npos);
  EXPECT_EQ(d["printers"][1], json::parse(R"({"printer":"Lonely","uri":"","model":null})"));
  EXPECT_NE(tools.calls().find("lpoptions -p Office"), std::string::npos);

  // Without lpstat the printers are unknown, not none.
  zorq_test::FakeTools bare{zorq_test::FakeTools::Reach::Host};  // no tools at all
  json e = drivers::driver_list_data(json::array(), nullptr, nullptr, nullptr, bare.host(t.path));
  EXPECT_TRUE(e["printers"].is_null());
  EXPECT_EQ(drivers::drivers(bare.host(t.path)).value["_availability"],
            json({{"status", "partial"},
                  {"reason", "Printers: lpstat is not installed. Install with: sudo apt install cups-client"}}));
  EXPECT_TRUE(e["mesa"].is_null());
  EXPECT_EQ(e["bluetooth"], json::array());
  EXPECT_TRUE(e["opengl"].is_null());
}

TEST(DriversReaders, ErrorsAndCompatibility) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  const std::string rec = R"({"MESSAGE":"iwlwifi: Direct firmware load failed","PRIORITY":"3"})";
  // First pass: two equal records and a truncated line; second pass starts with the same message.
  tools.add("journalctl", "case \"$*\" in *' -p 3 '*) printf '%s\\n%s\\n{\"MESS\\n' '" + rec + "' '" + rec +
                              "' ;; *) printf '%s\\n%s\\n' '" + rec + R"(' '{"MESSAGE":"x timed out"}' ;; esac
)");
  write_file(t.path / "proc/sys/kernel/tainted", "4096\n");
  json d = drivers::errors(tools.host(t.path)).value["data"];
  ASSERT_EQ(d["errors"].size(), 2u);
  EXPECT_EQ(d["errors"][1]["message"], "x timed out");
  EXPECT_EQ(d["taint"], json::array({"out-of-tree module"}));
  EXPECT_NE(tools.calls().find("journalctl -k -b -q --no-pager -o json -p 3 -n 300"), std::string::npos);
  EXPECT_NE(tools.calls().find("-g firmware: failed|Direct firmware load|failed to load|probe .* failed|timed out|not "
                               "supported"),
            std::string::npos);

  json list = json::parse(R"({"pci":[
      {"missing":false,"class":"Host bridge [0600]","vendor":"A","device":"B"},
      {"class":"Signal processing controller [1180]","vendor":"A","device":"B"},
      {"missing":"true","class":"Network controller","vendor":"A","device":"B"},
      {"missing":true,"class":"Network controller [0280]","vendor":"Intel","device":null}],
      "proprietary_gpu_packages":["nvidia-driver-550 550.1"]})");
  json mods = json{{"taint_flags", {"proprietary module", "out-of-tree module"}}};
  json errs = json{{"errors", {{{"message", "firmware a"}}, {{"message", "Firmware b"}}, {{"message", "firmware c"}}}}};
  json c = drivers::compat_data(list, mods, json{{"state", "enabled"}}, errs, "6.8.0", true);
  ASSERT_EQ(c["issues"].size(), 4u);
  EXPECT_EQ(c["issues"][0]["device"], "Intel ");
  EXPECT_EQ(c["issues"][1]["issue"], R"(Kernel tainted: ["proprietary module","out-of-tree module"])");
  EXPECT_EQ(c["issues"][2]["device"], "GPU");
  EXPECT_EQ(c["issues"][3]["issue"], "2 firmware load errors this boot");
  EXPECT_EQ(c["summary"], "");
  EXPECT_EQ(c["hwe"], true);
  json clean = drivers::compat_data(json::object(), json::object(), json{{"state", "enabled"}}, json::object(),
                                    std::nullopt, false);
  EXPECT_EQ(clean["issues"], json::array());
  EXPECT_EQ(clean["summary"], "All detected hardware has a working driver.");
  EXPECT_TRUE(clean["kernel"].is_null());
}

// One reading of "a device without a driver" for the PCI list, the drivers
// list, its compatibility check and the hardware self-check: none bound, and
// not a bridge or signal processing controller (which need none).
TEST(DriversReaders, OneReadingOfADeviceWithoutADriver) {
  const json records = json::parse(R"([
      {"slot":"00:00.0","class":"Host bridge [0600]","vendor":"Red Hat","device":"QEMU PCIe Host bridge"},
      {"slot":"00:01.0","class":"PCI bridge [0604]","vendor":"Red Hat","device":"QEMU PCIe Root port"},
      {"slot":"00:1f.0","class":"ISA bridge [0601]","vendor":"Intel","device":"82801IB LPC"},
      {"slot":"00:04.0","class":"Signal processing controller [1180]","vendor":"Intel","device":"Thermal"},
      {"slot":"00:02.0","class":"VGA compatible controller [0300]","vendor":"Red Hat","device":"Virtio GPU","driver":"virtio-pci"},
      {"slot":"01:00.0","class":"Network controller [0280]","vendor":"Broadcom","device":"BCM4360"},
      {"slot":"02:00.0","vendor":"Unknown","device":"No class"}])");
  const std::vector<bool> lacking = {false, false, false, false, false, true, true};
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(hardware::lacks_driver(records[i]), lacking[i]) << records[i];

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  const json list = drivers::driver_list_data(records, nullptr, nullptr, nullptr, tools.host(t.path));
  EXPECT_EQ(list["devices_without_driver"], 2);
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(list["pci"][i]["missing"], lacking[i]) << records[i];

  const json compat = drivers::compat_data(list, json::object(), json::object(), json::object(), std::nullopt, false);
  ASSERT_EQ(compat["issues"].size(), 2u) << compat;
  EXPECT_EQ(compat["issues"][0]["device"], "Broadcom BCM4360");
  EXPECT_EQ(compat["summary"], "");

  EXPECT_EQ(hardware::drivers_missing_texts(records),
            (std::vector<std::string>{"Network controller [0280] BCM4360", " No class"}));

  std::string lspci;
  for (const auto& r : records) {
    for (const auto& [key, value] : r.items()) {
      std::string name = key;
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      lspci += name + ":\t" + value.get<std::string>() + "\n";
    }
    lspci += "\n";
  }
  tools.prints("lspci", lspci);
  EXPECT_EQ(hardware::pci(tools.host(t.path)).value["data"]["without_driver"], 2);
}

TEST(DriversReaders, ManifestShownAndSaved) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir home, data;
  zorq_test::ScopedEnv h("HOME", home.path.c_str()), z("ZORQ_DATA_DIR", data.path.c_str());
  tools.prints("dpkg-query", "ii \tlinux-firmware\t2024\nhi \tnvidia-driver-550\t550.1\nrc \tnvidia-driver-535\t535\n"
                             "ii \tbash\t5.2\nii \tshort\n");
  tools.prints("uname", "6.8.0-45-generic\n");
  tools.prints("dkms", "nvidia/550.1, 6.8.0-45-generic, x86_64: installed\n\n");
  auto shown = drivers::backup(tools.host());
  ASSERT_TRUE(shown);
  json d = shown->value["data"];
  EXPECT_EQ(d["manifest"]["packages"], json::parse(R"([{"package":"linux-firmware","version":"2024"},
      {"package":"nvidia-driver-550","version":"550.1"}])"));
  EXPECT_EQ(d["manifest"]["kernel"], "6.8.0-45-generic");
  EXPECT_EQ(d["manifest"]["dkms"], json::parse(R"(["nvidia/550.1, 6.8.0-45-generic, x86_64: installed",""])"));
  EXPECT_EQ(d["manifest"]["format"], "zerlap-driver-manifest-v1");
  EXPECT_TRUE(d["saved_to"].is_null());
  EXPECT_EQ(d["backups"], json::array());

  write_file(data.path / "driver-backups/zz-user-dropped.txt", "x");
  auto saved = drivers::backup_save(tools.host());
  ASSERT_TRUE(saved);
  json s = saved->value["data"];
  const std::string path = s["saved_to"];
  EXPECT_EQ(json::parse(zorq_test::read_file(path)), s["manifest"]);
  ASSERT_EQ(s["backups"].size(), 2u);  // no lock or temporary file beside it
  EXPECT_EQ(s["backups"][0]["name"], "zz-user-dropped.txt");
  EXPECT_EQ(s["backups"][1]["path"], path);
  EXPECT_EQ(fs::path(path).filename().string().size(), std::string("drivers-20240101-000000.json").size());
}

TEST(DriversReaders, FirmwareQueries) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  TempDir t;
  for (auto* e : {&drivers::firmware_devices, &drivers::firmware_history, &drivers::firmware_updates})
    EXPECT_EQ((*e)(tools.host()).value["_availability"]["reason"],
              "fwupdmgr is not installed. Install with: sudo apt install fwupd");

  tools.add("fwupdmgr",
            "case \"$1\" in\n"
            " get-devices) echo 'daemon not running ' >&2; exit 1 ;;\n"
            " get-history) echo '{\"Devices\":[{\"Name\":\"A\",\"UpdateState\":3,\"UpdateError\":\"e\"},"
            "{\"Name\":\"B\",\"UpdateState\":3.0},{\"Name\":\"C\",\"Flags\":\"needs-reboot\"}]}' ;;\n"
            " get-updates) echo 'No updatable devices' >&2; printf '{\\n  \"Devices\" : []\\n}\\n'; exit 2 ;;\n"
            "esac\n");
  json dev = drivers::firmware_devices(tools.host()).value;
  EXPECT_EQ(dev["_availability"]["status"], "unsupported");
  EXPECT_EQ(dev["_availability"]["reason"], "daemon not running \n");
  EXPECT_TRUE(dev["data"].is_null());
  json hist = drivers::firmware_history(tools.host()).value["data"];
  EXPECT_EQ(hist["failed"], 1);
  EXPECT_EQ(hist["history"].size(), 3u);
  EXPECT_EQ(hist["history"][2]["needs_reboot"], false);
  // The metadata's age is counted to the host's clock.
  write_file(t.path / "var/lib/fwupd/metadata/lvfs/firmware.xml", "x");
  constexpr int64_t kFetched = 1'767'225'600;  // 2026-01-01 00:00 UTC
  const struct timespec fetched[2] = {{kFetched, 0}, {kFetched, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t.path / "var/lib/fwupd/metadata/lvfs").c_str(), fetched, 0), 0);
  core::Host later = tools.host(t.path);
  later.wall_ms = [] { return (kFetched + 47 * 3600) * 1000; };
  json upd = drivers::firmware_updates(later).value["data"];
  EXPECT_EQ(upd["updates"], json::array());
  EXPECT_EQ(upd["message"], "No updatable devices  \"Devices\" : []}");
  EXPECT_EQ(upd["metadata_age_days"], 1);
  core::Host before = tools.host(t.path);
  before.wall_ms = [] { return (kFetched - 3600) * 1000; };
  EXPECT_TRUE(drivers::firmware_updates(before).value["data"]["metadata_age_days"].is_null());
  EXPECT_TRUE(drivers::firmware_updates(tools.host(t.path / "none")).value["data"]["metadata_age_days"].is_null());
  EXPECT_NE(tools.calls().find("fwupdmgr get-updates --json --no-unreported-check --no-metadata-check"),
            std::string::npos);

  // Past "nothing to do", a failed run's listing is no answer.
  tools.add("fwupdmgr",
            "echo '{\"Devices\":[{\"Name\":\"A\",\"UpdateState\":3}]}'\necho 'Failed to connect to daemon' >&2\nexit 1\n");
  const std::string why = "fwupdmgr exited with code 1: Failed to connect to daemon";
  json hist_failed = drivers::firmware_history(tools.host()).value;
  EXPECT_EQ(hist_failed["_availability"], json({{"status", "unsupported"}, {"reason", why}}));
  EXPECT_EQ(hist_failed["data"], json({{"history", json::array()}, {"failed", 0}}));
  json upd_failed = drivers::firmware_updates(tools.host(t.path)).value;
  EXPECT_EQ(upd_failed["_availability"], json({{"status", "unsupported"}, {"reason", why}}));
  EXPECT_EQ(upd_failed["data"]["updates"], json::array());
}

TEST(DriversReaders, FirmwareUpdateChecksWithPowerSupplies) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  const std::string id(40, 'a');
  tools.prints("fwupdmgr", json{{"Devices",
                                 {{{"DeviceId", id}, {"Name", "Dock"}, {"Version", "1"}, {"Flags", {"usable-during-update"}},
                                   {"Releases", {{{"Version", "2"}}}}},
                                  {{"DeviceId", id}, {"Name", "Second"}}}}}
                                   .dump());
  auto supplies = [](const fs::path& root, const std::string& online, const std::string& capacity) {
    if (!online.empty()) {
      write_file(root / "sys/class/power_supply/AC/type", "Mains\n");
      write_file(root / "sys/class/power_supply/AC/online", online + "\n");
    }
    if (!capacity.empty()) {
      write_file(root / "sys/class/power_supply/BAT0/type", "Battery\n");
      write_file(root / "sys/class/power_supply/BAT0/capacity", capacity + "\n");
    }
  };
  const std::string ac = "Connect the AC adapter: firmware updates must not run on battery power.";
  struct Case {
    std::string online, capacity;
    std::vector<std::string> blockers;
    bool ac_note;
  };
  const Case cases[] = {
      {"0", "25", {ac, "Battery is at 25%; charge to at least 30% before flashing firmware."}, false},
      {"1", "12.6", {"Battery is at 13%; charge to at least 30% before flashing firmware."}, true},
      {"0", "30", {ac}, false},
      {"1", "", {}, true},  // a desktop on mains
      {"", "", {}, false},  // nothing known
  };
  for (const auto& c : cases) {
    TempDir t;
    supplies(t.path, c.online, c.capacity);
    auto r = drivers::firmware_update_checks(id, tools.host(t.path));
    ASSERT_TRUE(r) << c.online << c.capacity;
    EXPECT_EQ(r->blockers, c.blockers) << c.online << "/" << c.capacity;
    EXPECT_EQ(std::count(r->notes.begin(), r->notes.end(), "AC power connected \u2713"), c.ac_note ? 1 : 0);
    EXPECT_EQ(r->name, "Dock");  // the first row of that id
    EXPECT_EQ(r->version, "2");
    EXPECT_EQ(r->notes.back(), "Device stays usable during the update");
    EXPECT_TRUE(r->warnings.empty());
  }
  TempDir t;
  auto unknown = drivers::firmware_update_checks(std::string(40, 'b'), tools.host(t.path));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, core::ErrorCode::InvalidInput);
  EXPECT_EQ(unknown.error().message, "No firmware update is available for this device (refresh metadata first)");

  auto bios = drivers::checks_from(json::array({json{{"id", "x"}, {"name", "System Firmware"}, {"releases", json::array()}}}),
                                   "x", std::nullopt, nullptr);
  ASSERT_TRUE(bios);
  EXPECT_EQ(bios->version, "?");
  EXPECT_EQ(bios->current, "?");
  EXPECT_EQ(bios->notes.size(), 1u);
  EXPECT_EQ(bios->warnings.size(), 2u);
  auto unnamed = drivers::checks_from(json::array({json{{"id", "x"}}}), "x", std::nullopt, nullptr);
  EXPECT_EQ(unnamed->name, "device");
  EXPECT_EQ(unnamed->warnings.size(), 1u);
}

TEST(DriversReaders, Recommendations) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // Without the tool, the hint is for the release of the machine asked
  // about, whatever this one runs.
  struct Release {
    const char* id;
    const char* status;
    const char* reason;
  };
  for (const Release& r :
       {Release{"ubuntu", "missing_dependency",
                "ubuntu-drivers is not installed. Install with: sudo apt install ubuntu-drivers-common"},
        Release{"debian", "unsupported", "ubuntu-drivers is not installed, and Debian has no package for it"}}) {
    zorq_test::TempDir root;
    zorq_test::write_file(root.path / "etc/os-release", std::string("ID=") + r.id + "\n");
    core::Host h = tools.host();
    h.root = root.path;
    const json reply = drivers::driver_recommendations(h).value;
    EXPECT_EQ(reply["_availability"]["status"], r.status) << r.id;
    EXPECT_EQ(reply["_availability"]["reason"], r.reason) << r.id;
  }
  tools.add("ubuntu-drivers",
            "case \"$*\" in 'list --recommended') echo nvidia-driver-550 ;; list) printf 'nvidia-driver-550, "
            "(x)\\nnvidia-driver-535\\n' ;; devices) echo '== /sys/devices/pci0000:00 ==' ;; esac\n");
  tools.prints("dpkg-query", "hi  nvidia-driver-535\n");
  json d = drivers::driver_recommendations(tools.host()).value["data"];
  EXPECT_EQ(d["available"][0]["recommended"], true);
  EXPECT_EQ(d["available"][1]["installed"], true);  // held counts as installed
  EXPECT_EQ(d["available"][1]["recommended"], false);
  EXPECT_EQ(d["devices"], "== /sys/devices/pci0000:00 ==\n");
  EXPECT_EQ(d["note"], "");
}
