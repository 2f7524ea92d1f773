// Virtual machines through fake virsh, VBoxManage and vmrun, the readers of
// their output, and the capabilities read below a fixture root.
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/virt/virt.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;

// Returns a reference into the envelope, so the envelope must outlive it. A call on a temporary is
// valid only within the same full expression. at() throws if "data" is missing, which fails the
// test.
const json& virt_data(const core::Envelope& e) { return e.value.at("data"); }
std::string virt_status(const core::Envelope& e) { return e.value.at("_availability").at("status"); }
// The reason is optional, unlike the status, so a missing one reads as an empty string instead of
// throwing.
std::string virt_reason(const core::Envelope& e) { return e.value.at("_availability").value("reason", ""); }

// Keys are lowercased and their blanks become underscores, so "Max memory" turns into
// "max_memory". Only the first colon splits a line, which keeps the spice address whole. Lines
// without a colon are skipped, and a repeated key takes its last value: "paused" replaces
// "running".
TEST(VirtReaders, DominfoFields) {
  const std::string text =
      "Id:             3\r\n"
      "Name:           web\n"
      "CPU(s):         2\n"
      "Max memory:     2097152 KiB\n"
      "State:          running\n"
      "Security DOI:   0\n"
      "Autostart:      disable\n"
      "no colon here\n"
      "Console:        spice://127.0.0.1:5900\n"
      "State:          paused\n"
      "\n";
  EXPECT_EQ(virt::dominfo_fields(text), (json{{"id", "3"},
                                                    {"name", "web"},
                                                    {"cpu(s)", "2"},
                                                    {"max_memory", "2097152 KiB"},
                                                    {"state", "paused"},
                                                    {"security_doi", "0"},
                                                    {"autostart", "disable"},
                                                    {"console", "spice://127.0.0.1:5900"}}));
  EXPECT_EQ(virt::dominfo_fields(""), json::object());
}

TEST(VirtReaders, VirtualBoxAndVmwareLines) {
  // The braces inside the quoted name must not be taken for the uuid, and the doubled closing
  // brace must not end up in it. The line without quotes gives no row, and the one without braces
  // uses its own text, quotes included, as the uuid.
  const std::string vms =
      "\"web\" {0b3f0000-0000-4000-8000-000000000001}\r\n"
      "\"odd {name}\" {0b3f0000-0000-4000-8000-000000000002}}\n"
      "no quotes here\n"
      "\"bare\"\n";
  // An unclosed quote takes the rest of the line, so "half" still counts as a name, while
  // "nothing" has no quote and is dropped.
  const auto running = virt::virtualbox_names("\"web\" {x}\nnothing\n\"half\n");
  EXPECT_EQ(running, (std::vector<std::string>{"web", "half"}));
  EXPECT_EQ(virt::virtualbox_rows(vms, running), json::parse(R"([
              {"name":"web","uuid":"0b3f0000-0000-4000-8000-000000000001","running":true},
              {"name":"odd {name}","uuid":"0b3f0000-0000-4000-8000-000000000002","running":false},
              {"name":"bare","uuid":"\"bare\"","running":false}])"));
  EXPECT_EQ(virt::vmware_rows("Total running VMs: 0\n"), json::array());
  EXPECT_EQ(virt::vmware_rows(""), json::array());
  // The blanks around a path are trimmed but those inside it stay, so "/vm/b b.vmx" remains one
  // machine. The summary line and the empty line give no row.
  EXPECT_EQ(virt::vmware_rows("Total running VMs: 2\n  /vm/a.vmx \n\n/vm/b b.vmx\n"),
            json::parse(R"([{"vmx":"/vm/a.vmx","running":true},{"vmx":"/vm/b b.vmx","running":true}])"));
}

// A name starts with a letter or digit, so it can never look like a command option, and has at
// most 64 characters: 64 pass and 65 fail.
TEST(VirtReaders, VmNames) {
  for (const std::string& ok : std::vector<std::string>{"a", "web-1", "Win10.vm_2", "9", std::string(64, 'x')})
    EXPECT_TRUE(virt::valid_vm_name(ok)) << ok;
  // The explicit length of 3 keeps the zero byte inside the string; without it the text would end
  // after "a" and be a valid name.
  for (const std::string& bad : std::vector<std::string>{"", "-h", "--help", ".x", "_x", "a b", "a/b",
                                                         std::string(65, 'x'), "é", std::string("a\0b", 3), "a\n"})
    EXPECT_FALSE(virt::valid_vm_name(bad)) << bad;
}

// Random bytes through every reader: no crash, and what comes back keeps
// the readers' shapes.
TEST(VirtReaders, RandomTextKeepsShapes) {
  // The fixed seed makes each run use the same 3000 texts, so a failure can be repeated.
  std::mt19937_64 rng(47);
  // Holds the characters the readers split on or trim, plus a two-byte letter and 0xff, a byte
  // that never occurs in valid UTF-8.
  const std::string alphabet = "ab :\"{}\r\n\t-é\xff";
  for (int i = 0; i < 3000; ++i) {
    const std::string text = zorq_test::random_text(rng, alphabet, 80);
    auto info = virt::dominfo_fields(text);
    ASSERT_TRUE(info.is_object());
    for (const auto& [k, v] : info.items()) {
      EXPECT_EQ(k.find(' '), std::string::npos) << text;
      EXPECT_TRUE(v.is_string());
    }
    auto names = virt::virtualbox_names(text);
    auto rows = virt::virtualbox_rows(text, names);
    ASSERT_TRUE(rows.is_array());
    for (const auto& r : rows) {
      EXPECT_EQ(r["name"].get<std::string>().find('"'), std::string::npos) << text;
      EXPECT_TRUE(r["running"]);  // every listed name is also a running one here
    }
    for (const auto& line : virt::filled_lines(text)) EXPECT_EQ(line.find('\n'), std::string::npos);
    for (const auto& r : virt::vmware_rows(text)) EXPECT_FALSE(r["vmx"].get<std::string>().empty());
  }
}

// virsh answering per connection: "a" on both, "only" on the session, a
// trailing blank line, and a failing snapshot list for "a" on the session.
void fake_virsh(const zorq_test::FakeTools& tools) {
  // The script expects "-c" and the connection first; after "shift 2" the subcommand is $1 and the
  // domain $2. Subcommands without a case of their own echo their arguments, so the details test
  // can see which command filled which field.
  tools.add("virsh",
            "uri=$2; shift 2\n"
            "case \"$1\" in\n"
            "  list) echo a; [ \"$uri\" = qemu:///session ] && echo only; echo; echo '   ';;\n"
            "  dominfo) printf 'Name: %s\\nState: running\\nURI: %s\\n' \"$2\" \"$uri\";;\n"
            "  snapshot-list) [ \"$uri\" = qemu:///session ] && exit 1; printf 's1\\n\\ns2\\n';;\n"
            "  *) echo \"$1 $2 $3\";;\n"
            "esac\n");
}

TEST(VirtQueries, DomainsOfBothConnections) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  fake_virsh(tools);
  auto e = virt::vms(tools.host());
  ASSERT_EQ(virt_status(e), "available");
  EXPECT_EQ(virt_data(e)["virtualbox"], nullptr);
  EXPECT_EQ(virt_data(e)["vmware"], nullptr);
  // The system connection comes before the session one. "a" gives two rows because a domain is
  // listed per connection, while the blank lines of the listing give none.
  const json& rows = virt_data(e)["libvirt"];
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[0]["name"], "a");
  EXPECT_EQ(rows[0]["uri"], "qemu:///system");
  EXPECT_EQ(rows[0]["snapshots"], json::array({"s1", "s2"}));
  EXPECT_EQ(rows[0]["info"], (json{{"name", "a"}, {"state", "running"}, {"uri", "qemu:///system"}}));
  EXPECT_EQ(rows[1]["name"], "a");
  EXPECT_EQ(rows[1]["uri"], "qemu:///session");
  // A snapshot list that fails still prints nothing usable: its lines count.
  EXPECT_EQ(rows[1]["snapshots"], json::array());
  EXPECT_EQ(rows[2]["name"], "only");
  EXPECT_EQ(rows[2]["uri"], "qemu:///session");
}

TEST(VirtQueries, WithoutVirshVirtualBoxAndVmwareStillShow) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("VBoxManage", "\"web\" {u1}\n");
  auto e = virt::vms(tools.host());
  EXPECT_EQ(virt_status(e), "missing_dependency");
  EXPECT_EQ(virt_reason(e), "libvirt is not installed (sudo apt install libvirt-daemon-system libvirt-clients).");
  // The whole object is compared, so this also checks that there is no "libvirt" member at all.
  // The VirtualBox entry is the raw line, not a row with name and uuid.
  EXPECT_EQ(virt_data(e), (json{{"virtualbox", {"\"web\" {u1}"}}, {"vmware", nullptr}}));

  tools.prints("vmrun", "Total running VMs: 1\n/vm/a.vmx\n");
  EXPECT_EQ(virt_data(virt::vms(tools.host()))["vmware"], json::parse(R"([{"vmx":"/vm/a.vmx","running":true}])"));
}

TEST(VirtQueries, DetailsRefuseBadNamesBeforeRunningAnything) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  fake_virsh(tools);
  for (const std::string& bad : std::vector<std::string>{"-h", "a b", std::string(65, 'v'), ""}) {
    auto e = virt::vm_details(tools.host(), bad);
    EXPECT_EQ(virt_status(e), "unsupported") << bad;
    EXPECT_EQ(virt_reason(e), "Invalid VM name");
    EXPECT_TRUE(virt_data(e).is_null());
  }
  // An empty log proves that each bad name was refused before any program started. A name such as
  // "-h" would otherwise reach virsh as an option.
  EXPECT_EQ(tools.calls(), "");

  auto e = virt::vm_details(tools.host(), "web");
  ASSERT_EQ(virt_status(e), "available");
  EXPECT_EQ(virt_data(e)["disks"], "domblklist web --details\n");
  // The blank before the line feed comes from the fake script, which echoes an empty third
  // argument. It shows that the output is passed on without trimming.
  EXPECT_EQ(virt_data(e)["networks"], "domiflist web \n");
  EXPECT_EQ(virt_data(e)["vnc"], "domdisplay web \n");
  // Details ask the system connection only, with five commands in a fixed order.
  EXPECT_EQ(tools.calls(),
            "virsh -c qemu:///system dominfo web\n"
            "virsh -c qemu:///system domblklist web --details\n"
            "virsh -c qemu:///system domiflist web\n"
            "virsh -c qemu:///system domstats web\n"
            "virsh -c qemu:///system domdisplay web\n");
}

TEST(VirtQueries, DetailsAndVirtualBoxWithoutTheirTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  EXPECT_EQ(virt_status(virt::vm_details(tools.host(), "web")), "missing_dependency");
  EXPECT_EQ(virt_status(virt::virtualbox(tools.host())), "missing_dependency");
}

TEST(VirtQueries, VirtualBoxMachinesWithTheirRunningState) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The script looks at the second argument, the kind of list asked for. "b" is in both lists and
  // "a" only in the full one, so the running state has to come from matching names across two
  // calls.
  tools.add("VBoxManage",
            "case \"$2\" in\n"
            "  runningvms) echo '\"b\" {u2}';;\n"
            "  vms) printf '\"a\" {u1}\\n\"b\" {u2}\\n';;\n"
            "esac\n");
  auto e = virt::virtualbox(tools.host());
  ASSERT_EQ(virt_status(e), "available");
  EXPECT_EQ(virt_data(e), json::parse(R"([{"name":"a","uuid":"u1","running":false},
                                          {"name":"b","uuid":"u2","running":true}])"));
}

struct CapsCase {
  std::string cpuinfo;  // empty: no file
  bool kvm = false;
  bool kvm_locked = false;  // present but not openable for reading and writing
  // The expected cpu_flag text, not an input.
  std::string flag;
  // The sentences expected before the libvirt one, which the test adds to each case.
  std::vector<std::string> first_sentences;
};

TEST(VirtCapabilities, FlagsDeviceAndSentences) {
  const std::string sentence_flag =
      "CPU virtualization extensions (VT-x/AMD-V) not visible — enable them in UEFI/BIOS setup.";
  const std::string sentence_kvm =
      "CPU supports virtualization but /dev/kvm is missing — load kvm_intel/kvm_amd or enable VT-x in firmware.";
  const std::string sentence_access = "No permission on /dev/kvm — add your user to the 'kvm' group.";
  const std::string sentence_libvirt =
      "libvirt is not installed (sudo apt install qemu-kvm libvirt-daemon-system virt-manager).";
  // "vmx" is reported even when "svm" stands before it on the line. A missing CPU flag suppresses
  // the sentence about a missing /dev/kvm, as the first case shows, but not the one about access,
  // as the last case shows.
  const CapsCase cases[] = {
      {"", false, false, "none", {sentence_flag}},
      {"flags : fpu vmx sse\n", false, false, "vmx (Intel VT-x)", {sentence_kvm}},
      {"flags : fpu svm vmx\n", true, false, "vmx (Intel VT-x)", {}},
      {"flags : fpu svm\n", true, false, "svm (AMD-V)", {}},
      {"flags:vmx,svm\n", false, false, "none", {sentence_flag}},  // no blank before either
      {"flags : svm\n", true, true, "svm (AMD-V)", {sentence_access}},
      {"flags : fpu\n", true, true, "none", {sentence_flag, sentence_access}},
  };
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no virsh, no other tool
  tools.prints("systemd-detect-virt", "kvm\n");
  for (const auto& c : cases) {
    // A new root for each case keeps the files of one case from leaking into the next.
    zorq_test::TempDir root;
    if (!c.cpuinfo.empty()) zorq_test::write_file(root.path / "proc/cpuinfo", c.cpuinfo);
    if (c.kvm) zorq_test::write_file(root.path / "dev/kvm", "");
    if (c.kvm_locked) {
      // A folder: its metadata reads, but it never opens for writing, root or not.
      std::filesystem::remove(root.path / "dev/kvm");
      std::filesystem::create_directories(root.path / "dev/kvm");
    }
    auto caps = virt::capabilities(tools.host(root.path));
    EXPECT_EQ(caps["cpu_flag"], c.flag) << c.cpuinfo;
    EXPECT_EQ(caps["kvm_device"], c.kvm);
    EXPECT_EQ(caps["kvm_access"], c.kvm && !c.kvm_locked);
    auto want = c.first_sentences;
    // The diagnostics are compared in order, so the libvirt sentence must come last. It is
    // expected in each case because no virsh was added.
    want.push_back(sentence_libvirt);
    EXPECT_EQ(caps["diagnostics"], json(want)) << c.cpuinfo;
    EXPECT_EQ(caps["running_inside"], "kvm");
    // The root has no IOMMU folder and no module parameters: the count is then 0, while the nested
    // setting is null.
    EXPECT_EQ(caps["iommu_groups"], 0);
    EXPECT_EQ(caps["nested"], nullptr);
  }
}

TEST(VirtCapabilities, RunningInsideIsWhatTheDetectorAnswered) {
  zorq_test::TempDir root;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The exit code alone does not decide. Code 1 is accepted together with "none", but "kvm" with
  // the same code gives an empty string.
  struct Case {
    const char* out;
    int code;
    const char* inside;
  } cases[] = {
      {"kvm\n", 0, "kvm"},
      {"none\n", 1, "none"},  // its documented answer for bare metal
      {"kvm\n", 1, ""},       // a failure, whatever it printed
      {"docker\n", 2, ""},
  };
  for (const auto& c : cases) {
    tools.prints("systemd-detect-virt", c.out, c.code);
    EXPECT_EQ(virt::capabilities(tools.host(root.path))["running_inside"], c.inside) << c.out << c.code;
  }
}

TEST(VirtCapabilities, NestedIommuAndTools) {
  zorq_test::TempDir root;
  // A file holding only blanks counts as no answer, so the Intel setting is passed over and the
  // "1" of the AMD module is used.
  zorq_test::write_file(root.path / "sys/module/kvm_intel/parameters/nested", " \n");
  zorq_test::write_file(root.path / "sys/module/kvm_amd/parameters/nested", "1\n");
  // Each folder is one group, so these three give a count of 3; the name "12" plays no part in it.
  for (const char* g : {"0", "1", "12"}) std::filesystem::create_directories(root.path / "sys/kernel/iommu_groups" / g);
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // Being installed is enough for these flags, so the scripts print nothing. The "lxd" flag
  // follows the lxc program, and having virsh removes the libvirt sentence from the diagnostics.
  for (const char* t : {"virsh", "podman", "lxc"}) tools.add(t, "exit 0\n");
  auto caps = virt::capabilities(tools.host(root.path));
  EXPECT_EQ(caps["nested"], "1");
  EXPECT_EQ(caps["iommu_groups"], 3);
  EXPECT_EQ(caps["running_inside"], "");  // no systemd-detect-virt
  EXPECT_EQ(caps["libvirt"], true);
  EXPECT_EQ(caps["podman"], true);
  EXPECT_EQ(caps["lxd"], true);
  EXPECT_EQ(caps["qemu"], false);
  EXPECT_EQ(caps["virtualbox"], false);
  EXPECT_EQ(caps["diagnostics"], json::array({"CPU virtualization extensions (VT-x/AMD-V) not visible — enable them "
                                              "in UEFI/BIOS setup."}));
  // With text in both files the Intel module wins, and its "Y" is returned as written, without
  // being turned into a boolean or "1".
  zorq_test::write_file(root.path / "sys/module/kvm_intel/parameters/nested", "Y\n");
  EXPECT_EQ(virt::capabilities(tools.host(root.path))["nested"], "Y");
}

}  // namespace
