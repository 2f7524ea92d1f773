#pragma once
#include <string_view>

namespace core::util {

// Whether a variable or key name looks as if it holds a secret.
bool is_secret_name(std::string_view name);

}  // namespace core::util
