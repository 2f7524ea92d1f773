// The installed reverse dependencies of a package, taken from one apt-cache
// rdepends run over every installed package and kept while apt's state stays.
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "features/package_details/required_by.hpp"
#include "modules/software/apt_sim.hpp"
#include "support/fixtures.hpp"

namespace {

using package_details::installed_rdepends;
using package_details::rdepends_section;
using package_details::RdependsSource;
using zorq_test::fixture;
using zorq_test::read_file;

// installed.txt is a real run over several packages, alone-<name>.txt the
// same machine's run over that one name.
TEST(PackageRequiredBy, SectionOfAListingIsWhatTheNameAlonePrints) {
  const std::string listing = read_file(fixture("software/rdepends/installed.txt"));
  // Provider lines ("    gdb-minimal"), alternatives (" |chromium"), an
  // empty part in the middle and one at the very end.
  for (const char* name : {"gdb", "libgtk-3-0", "mawk", "zstd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rdepends_section(listing, name),
              read_file(fixture(std::string("software/rdepends/alone-") + name + ".txt")));
  }
  EXPECT_EQ(rdepends_section(listing, "libgtk-3"), std::nullopt);     // a name that starts another's
  EXPECT_EQ(rdepends_section(listing, "gdb-minimal"), std::nullopt);  // only an entry
  EXPECT_EQ(rdepends_section(listing, ""), std::nullopt);
  EXPECT_EQ(rdepends_section("", "gdb"), std::nullopt);
  // Twice headed the same: neither is believed.
  EXPECT_EQ(rdepends_section("a\nReverse Depends:\n  b\na\nReverse Depends:\n", "a"), std::nullopt);
  // A header without the second line is no part.
  EXPECT_EQ(rdepends_section("a\n  b\n", "a"), std::nullopt);
  EXPECT_EQ(rdepends_section("x\nReverse Depends:\n  a\na\nReverse Depends:\n |b", "a"), "a\nReverse Depends:\n |b\n");
}

struct FakeApt {
  std::vector<std::vector<std::string>> runs;
  std::string state = "s1";
  std::unordered_set<std::string> installed = {"b", "a", "c"};
  bool fails = false;
  RdependsSource source(const std::filesystem::path& file) {
    RdependsSource s;
    s.file = file;
    s.state = [this] { return state; };
    s.installed = [this] { return installed; };
    s.run = [this](const std::vector<std::string>& names) -> std::optional<std::string> {
      runs.push_back(names);
      if (fails && names.size() > 1) return std::nullopt;
      std::string out;
      // c is one apt leaves out (no candidate).
      for (const auto& n : names)
        if (n != "c" || names.size() == 1) out += n + "\nReverse Depends:\n  " + n + "-user-" + state + "\n";
      return out;
    };
    return s;
  }
};

TEST(PackageRequiredBy, OneRunForEveryInstalledPackageKeptWhileTheStateStays) {
  zorq_test::TempDir tmp;
  const auto file = tmp.path / "cache" / "apt-rdepends.txt";
  std::filesystem::create_directories(file.parent_path());
  FakeApt apt;
  auto source = apt.source(file);
  const std::vector<std::string> all = {"a", "b", "c"};

  EXPECT_EQ(installed_rdepends("b", source), "b\nReverse Depends:\n  b-user-s1\n");
  ASSERT_EQ(apt.runs, std::vector<std::vector<std::string>>{all});
  EXPECT_EQ(installed_rdepends("a", source), "a\nReverse Depends:\n  a-user-s1\n");
  EXPECT_EQ(apt.runs.size(), 1u);  // answered from the kept listing

  // Not installed, or left out of the listing: asked alone, the listing kept.
  EXPECT_EQ(installed_rdepends("zz", source), "zz\nReverse Depends:\n  zz-user-s1\n");
  EXPECT_EQ(installed_rdepends("c", source), "c\nReverse Depends:\n  c-user-s1\n");
  EXPECT_EQ(apt.runs, (std::vector<std::vector<std::string>>{all, {"zz"}, {"c"}}));

  // Another state: the listing is made again, and a name that is no longer
  // installed is asked alone rather than read from the old one.
  apt.state = "s2";
  apt.installed = {"b"};
  apt.runs.clear();
  EXPECT_EQ(installed_rdepends("a", source), "a\nReverse Depends:\n  a-user-s2\n");
  EXPECT_EQ(apt.runs, (std::vector<std::vector<std::string>>{{"a"}}));
  EXPECT_EQ(installed_rdepends("b", source), "b\nReverse Depends:\n  b-user-s2\n");
  EXPECT_EQ(installed_rdepends("b", source), "b\nReverse Depends:\n  b-user-s2\n");
  EXPECT_EQ(apt.runs, (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));  // that one run, a listing of b

  // A file of some other making, or a state that is a prefix of the kept one.
  zorq_test::write_file(file, "s2x\nb\nReverse Depends:\n  stale\n");
  EXPECT_EQ(installed_rdepends("b", source), "b\nReverse Depends:\n  b-user-s2\n");
  zorq_test::write_file(file, "garbage");
  EXPECT_EQ(installed_rdepends("b", source), "b\nReverse Depends:\n  b-user-s2\n");
}

TEST(PackageRequiredBy, FailuresFallBackToTheNameAlone) {
  zorq_test::TempDir tmp;
  FakeApt apt;
  apt.fails = true;
  auto source = apt.source(tmp.path / "apt-rdepends.txt");
  EXPECT_EQ(installed_rdepends("a", source), "a\nReverse Depends:\n  a-user-s1\n");
  EXPECT_EQ(apt.runs, (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"a"}}));
  EXPECT_FALSE(std::filesystem::exists(tmp.path / "apt-rdepends.txt"));

  // Nowhere to keep it: each ask runs alone.
  apt.fails = false;
  apt.runs.clear();
  auto unkept = apt.source({});
  installed_rdepends("a", unkept);
  installed_rdepends("a", unkept);
  EXPECT_EQ(apt.runs, (std::vector<std::vector<std::string>>{{"a"}, {"a"}}));

  // A folder that cannot be written: answered all the same.
  apt.runs.clear();
  auto unwritable = apt.source(tmp.path / "missing-folder" / "apt-rdepends.txt");
  EXPECT_EQ(installed_rdepends("b", unwritable), "b\nReverse Depends:\n  b-user-s1\n");

  // The tool failing alone too: no entries, as before.
  RdependsSource broken = apt.source({});
  broken.run = [](const std::vector<std::string>&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(installed_rdepends("a", broken), "");
}

TEST(PackageRequiredBy, PresentPackagesOfTheStatusFile) {
  // Both architectures of one library, a package half configured, one with
  // its configuration files only, one never installed, a description line
  // that looks like a field, a field name that only starts like one, and no
  // blank line at the end.
  const std::string status =
      "Package: libfoo1\nStatus: install ok installed\nArchitecture: amd64\nMulti-Arch: same\n\n"
      "Package: libfoo1\nStatus: install ok installed\nArchitecture: i386\nMulti-Arch: same\n\n"
      "Status: install ok half-configured\nPackage: tool\nDepends: libfoo1 (>= 1) | libbar, python3:any\n"
      "Description: a tool\n Package: hidden\n\n"
      "Package: gone\nStatus: deinstall ok config-files\n\n"
      "Package: never\nStatus: purge ok not-installed\n\n"
      "Package: mta\nStatus: hold ok installed\nProvides: mail-transport-agent\n  \n"
      "Packages: x\nStatus: install ok installed\n\n"
      "Package: last\nStatus: install ok unpacked";
  EXPECT_EQ(package_details::present_package_names(status),
            (std::unordered_set<std::string>{"libfoo1", "tool", "mta", "last"}));
  EXPECT_TRUE(package_details::present_package_names("").empty());
  EXPECT_TRUE(package_details::present_package_names("Package: odd\nStatus: installed\n").empty());
}

// What apt's listing depends on beyond the simulations' state: dpkg's
// architectures and apt's options.
TEST(PackageRequiredBy, StateFollowsArchitecturesAndOptions) {
  // Each step makes a file or folder appear: a change that never falls
  // within one tick of the file system's clock.
  zorq_test::TempDir root;
  std::filesystem::create_directories(root.path / "var/lib/dpkg");
  zorq_test::write_file(root.path / "var/lib/dpkg/status", "Package: a\n");
  const core::Host host{.root = root.path};
  const auto first = package_details::rdepends_state(host);
  EXPECT_EQ(package_details::rdepends_state(host), first);
  zorq_test::write_file(root.path / "var/lib/dpkg/arch", "amd64\ni386\n");
  const auto with_arch = package_details::rdepends_state(host);
  EXPECT_NE(with_arch, first);
  std::filesystem::create_directories(root.path / "etc/apt/apt.conf.d");
  const auto with_options = package_details::rdepends_state(host);
  EXPECT_NE(with_options, with_arch);
  zorq_test::write_file(root.path / "etc/apt/apt.conf", "APT::Architectures { \"amd64\"; };\n");
  EXPECT_NE(package_details::rdepends_state(host), with_options);
  EXPECT_EQ(package_details::rdepends_state(host).find('\n'), std::string::npos);
}

// This machine's apt: the part of the one listing is, byte for byte, what
// the tool prints for the name alone.
TEST(PackageRequiredByMachine, PartsOfTheListingAreTheToolAlone) {
  if (!core::exec::command_exists("apt-cache")) GTEST_SKIP() << "no apt-cache";
  const auto status = core::util::read_regular_file("/var/lib/dpkg/status", 1u << 30);
  if (!status) GTEST_SKIP() << "no dpkg status";
  const auto present = package_details::present_package_names(*status);
  const std::vector<std::string> options = actions::plan::apt_cache_options(core::host());
  size_t compared = 0;
  for (const char* name : {"libc6", "debconf", "dpkg"}) {
    if (!present.contains(name)) continue;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"rdepends", "--installed", "--no-recommends", "--no-suggests", "--", name});
    auto alone = core::exec::run("apt-cache", args, std::chrono::seconds(120));
    ASSERT_TRUE(alone && alone->code == 0) << name;
    EXPECT_EQ(installed_rdepends(core::host(), name, options), alone->out) << name;
    ++compared;
  }
  if (!compared) GTEST_SKIP() << "none of the packages is installed";
}

}  // namespace
