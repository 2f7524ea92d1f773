// The Debian package listing: the manual set, maintainer names and the rows
// built from dpkg-query lines; apt-mark and dpkg-query as fake tools.
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "modules/fake_tools.hpp"
#include "modules/software/packages.hpp"
#include "support/fixtures.hpp"

TEST(SoftwareManualPackages, LinesAsPrintedOrNothing) {
  {
    zorq_test::FakeTools tools;
    tools.prints("apt-mark", "bash\nwine32:i386\nvim\r\nbash\n", 3);  // the exit code is not looked at
    EXPECT_EQ(software::manual_packages(), (std::unordered_set<std::string>{"bash", "wine32:i386", "vim"}));
    EXPECT_EQ(tools.calls(), "apt-mark showmanual\n");
  }
  zorq_test::FakeTools none;
  EXPECT_TRUE(software::manual_packages().empty());
}

TEST(SoftwareMaintainerName, NameBeforeTheAddressTrimmedAndUnquoted) {
  struct Case {
    const char* value;
    const char* name;
  } cases[] = {
      {"Ubuntu Developers <ubuntu-devel-discuss@lists.ubuntu.com>", "Ubuntu Developers"},
      {"\"Jo Doe\" <jo@example.org>", "Jo Doe"},
      {"  Team Without Address  ", "Team Without Address"},
      {"\"\"Doubly quoted\"\"", "Doubly quoted"},
      {"\" Inner blanks stay \" <x@y>", " Inner blanks stay "},
      {"<only@address>", ""},
      {"A <b> <c>", "A"},
      {"", ""},
      {"\"", ""},
      {"Zoë Ünïcode\u00a0<z@x>", "Zoë Ünïcode"},
  };
  for (const auto& c : cases) EXPECT_EQ(software::maintainer_name(c.value), c.name) << c.value;
}
