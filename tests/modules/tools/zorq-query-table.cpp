// Prints the program's query table as JSON, one object per row: its name and
// the keys of its named arguments in reading order. The front end's query
// registry test compares its own list with this.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"

int main() {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : modules::table()) {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& a : row.args) keys.push_back(std::string(a.key));
    rows.push_back({{"name", std::string(row.name)}, {"args", std::move(keys)}});
  }
  std::printf("%s\n", rows.dump().c_str());
  return 0;
}
