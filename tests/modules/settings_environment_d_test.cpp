// The names an environment.d file sets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/settings/environment.hpp"

TEST(DevtoolsEnvironmentD, NamesBeforeTheFirstEquals) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V names;
  } cases[] = {
      {"EDITOR=vim\n  PATH = /opt/bin:$PATH\n", {"EDITOR", "PATH"}},
      {"\n\n# comment\n#OLD=1\n", {"#OLD"}},
      {"A=b=c\r\nB=\n=x\n", {"A", "B", ""}},
      {"NO_EQUALS\nLAST=1", {"LAST"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::environment_d_names(c.text), c.names) << c.text;
}
