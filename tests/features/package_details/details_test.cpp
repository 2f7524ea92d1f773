// The candidate's record of an APT package: from apt's records of every
// version and its policy, and from "show --no-all-versions" only where they
// cannot tell. The fixtures are one machine's real outputs for bash (an
// update waiting) and zstd (the newest installed); *.candidate is what
// "apt-cache show --no-all-versions" printed there.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/package_details/details.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {

using core::json;
using package_details::policy_versions;
using package_details::record_fields;
using package_details::show_fields;

std::string apt_output(const std::string& file) {
  return zorq_test::read_file(zorq_test::fixture("software/details/" + file));
}

TEST(PackageRecord, TheCandidatesFieldsAndWhenAptIsAskedForThem) {
  const std::string none = "x:\n  Installed: (none)\n  Candidate: (none)\n  Version table:\n";
  struct Case {
    const char* what;
    std::string all_versions, policy, candidate_only;
    bool asks;
  } cases[] = {
      {"an update waiting", apt_output("bash.show"), apt_output("bash.policy"), apt_output("bash.candidate"), false},
      {"the newest installed", apt_output("zstd.show"), apt_output("zstd.policy"), apt_output("zstd.candidate"), false},
      // What apt prints for mail-transport-agent and awk.
      {"a virtual name", "", none, "", false},
      {"a name apt does not know", "", "", "", false},
      {"records, but none is a candidate", apt_output("bash.show"), none, "", false},
      {"the candidate's version recorded twice", apt_output("bash.show") + "\n" + apt_output("bash.show"),
       apt_output("bash.policy"), apt_output("bash.candidate"), true},
      {"no record of the candidate's version", apt_output("zstd.show"), apt_output("bash.policy"),
       apt_output("bash.candidate"), true},
      {"records, but the policy did not answer", apt_output("bash.show"), "", apt_output("bash.candidate"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    json got = record_fields(c.all_versions, policy_versions(c.policy), [&] {
      ++asked;
      return c.candidate_only;
    });
    EXPECT_EQ(got, show_fields(c.candidate_only));
    EXPECT_EQ(asked, c.asks ? 1 : 0);
  }
  EXPECT_EQ(record_fields("", policy_versions(none), [] { return std::string(); }).dump(), "{}");
}

// The whole reply through a fake apt-cache: the slow run happens only for
// the name whose record the first two cannot pick.
TEST(PackageRecord, DetailsRunTheCandidateShowOnlyWhereNeeded) {
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  const core::Host host = tools.host(tools.dir.path / "root");
  zorq_test::write_file(tools.dir.path / "twice.show", apt_output("bash.show") + "\n" + apt_output("bash.show"));
  zorq_test::write_file(tools.dir.path / "twice.policy", apt_output("bash.policy"));
  zorq_test::write_file(tools.dir.path / "twice.candidate", apt_output("bash.candidate"));
  zorq_test::write_file(tools.dir.path / "mail-transport-agent.policy",
                        "mail-transport-agent:\n  Installed: (none)\n  Candidate: (none)\n  Version table:\n");
  // The name is the last argument; options may come before the command.
  tools.add("apt-cache",
            "for a; do name=$a; done\n"
            "case \" $* \" in\n"
            "  *' --no-all-versions '*) f=candidate ;;\n"
            "  *' show '*) f=show ;;\n"
            "  *' policy '*) f=policy ;;\n"
            "  *) exit 0 ;;\n"
            "esac\n"
            "cd \"$(dirname \"$0\")\" && [ -f \"$name.$f\" ] && cat \"$name.$f\"\n"
            "exit 0\n");
  for (const char* t : {"dpkg-query", "apt-mark", "dpkg"}) tools.prints(t, "");

  json virt = package_details::details(host, "mail-transport-agent", "apt").value;
  EXPECT_EQ(virt["data"]["fields"], json::object());
  EXPECT_EQ(virt["data"]["candidate"], "(none)");
  EXPECT_EQ(tools.calls().find("--no-all-versions"), std::string::npos) << tools.calls();

  json twice = package_details::details(host, "twice", "apt").value;
  EXPECT_EQ(twice["data"]["fields"], show_fields(apt_output("bash.candidate")));
  EXPECT_NE(tools.calls().find("show --no-all-versions -- twice"), std::string::npos) << tools.calls();
}

}  // namespace
