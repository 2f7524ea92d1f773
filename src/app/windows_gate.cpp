/*
 * Looks the name up in the query table; an unknown name is refused like an unmarked one.
 */
#include "app/windows_gate.hpp"

#include "app/query_table.hpp"
#include "modules/row.hpp"

namespace app::windows {

bool supported(std::string_view name) {
  const modules::QueryRow* row = app::find_row(name);
  return row && row->windows == modules::Windows::yes;
}

}  // namespace app::windows
