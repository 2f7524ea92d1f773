#pragma once
// The orders of the software lists. Every sort is stable: rows with equal
// keys keep the order the handler built them in.
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace software {

// Launchers: by "name" in full Unicode lower case, byte by byte (not by
// locale); a name that is not text counts as empty and comes first.
void sort_launchers(std::vector<core::json>& rows);

// Unused applications: largest "last_access_days" first; a value that is not
// a whole number fitting 64 signed bits counts as 0.
void sort_unused(std::vector<core::json>& rows);

// Licences: largest "packages" first; rows without a non-negative whole
// count come after all others.
void sort_licences(std::vector<core::json>& rows);

// APT search results for the cleaned query: names that begin with it (bytes,
// case counts) first, then shorter names first. A name that is not text does
// not begin with it and has length 0.
bool search_order(std::string_view query, const core::json& a, const core::json& b);
void sort_search_results(std::string_view query, std::vector<core::json>& rows);

}  // namespace software
