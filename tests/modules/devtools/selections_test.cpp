// The developer tools' port and process selections.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/selections.hpp"

TEST(DevtoolsSelections, DevPorts) {
  using core::json;
  // The cases fix both edges of the range from 1024 to 65535, with 80 and 443 accepted below it
  // and 22 refused. The JSON type counts too: the text "8080" is refused, while signed and
  // unsigned integers both pass.
  struct Case {
    json port;
    bool dev;
  } cases[] = {{80, true},     {443, true},   {5432, true},  {3306, true},   {6379, true},
               {27017, true},  {1024, true},  {65535, true}, {1023, false},  {22, false},
               {0, false},     {-8080, false}, {"8080", false}, {nullptr, false}, {65536, false},
               {8080u, true}};
  for (const auto& c : cases) EXPECT_EQ(devtools::is_dev_port(json{{"local_port", c.port}}), c.dev) << c.port;
  // A row that is not an object is simply no match and must not throw.
  EXPECT_FALSE(devtools::is_dev_port(json::array()));
}

TEST(DevtoolsSelections, DevProcesses) {
  using core::json;
  // Names may carry a version or suffix, as python3.12 and containerd-shim do, but case matters,
  // and sharing a first letter with gopls is not enough. Numbers and null are no names.
  struct Case {
    json name;
    bool dev;
  } cases[] = {{"node", true},        {"python3.12", true}, {"php-fpm8.3", true}, {"gopls", true},
               {"gnome-shell", false}, {"gsd-power", false}, {"next-server", true}, {"redis-server", true},
               {"Node", false},        {"", false},          {42, false},          {nullptr, false},
               {"systemd", false},     {"containerd-shim", true}};
  for (const auto& c : cases) EXPECT_EQ(devtools::is_dev_process(json{{"name", c.name}}), c.dev) << c.name;
}
