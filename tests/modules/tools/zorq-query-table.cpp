// Prints the program's query table as JSON, one object per row: its name, the
// keys of its named arguments in reading order, and whether its handler reads
// the whole arguments value. The front end's query registry test compares
// its own list with this.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "modules/table.hpp"

int main() {
  nlohmann::json rows = nlohmann::json::array();
  for (const modules::QueryRow* row : app::table().rows()) {
    nlohmann::json keys = nlohmann::json::array();
    bool whole = false;
    for (const auto& a : row->args()) {
      if (a.kind == modules::ArgKind::Whole)
        whole = true;
      else
        keys.push_back(std::string(a.key));
    }
    rows.push_back({{"name", std::string(row->name)}, {"args", std::move(keys)}, {"whole", whole}});
  }
  std::printf("%s\n", rows.dump().c_str());
  return 0;
}
