#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace core::util {

// Largest "size" first; rows whose "size" is not a non-negative JSON integer
// (or that are not objects) go last. Stable: equal sizes keep their order.
void sort_by_size_desc(std::vector<json>& rows);
// The same for the elements of a JSON array; any other value is left alone.
void sort_by_size_desc(json& rows);

// Numeric id to name from passwd- or group-style lines (name:x:id:...). A
// line with fewer than three fields is skipped; an id that is not an
// unsigned 32-bit decimal number becomes 4294967295; later lines win.
std::map<uint32_t, std::string> id_name_map(std::string_view text);

}  // namespace core::util
