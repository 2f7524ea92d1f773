/*
 * Tells whether a query name has a row marked Windows::yes; unknown names give false.
 */
#include "modules/windows/gate.hpp"

#include "modules/table.hpp"

namespace windows {

bool supported(std::string_view name) {
  const modules::QueryRow* row = modules::find_row(name);
  return row && row->windows == modules::Windows::yes;
}

}  // namespace windows
