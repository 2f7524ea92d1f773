#pragma once
// One access key of the local API (an element of api-keys.json).
#include <optional>
#include <string>
#include <vector>

#include "core/store/record.hpp"

namespace core::store {

struct Key {
  std::string id;
  std::string name;
  std::string hash;
  std::string prefix;
  std::vector<std::string> scopes;
  std::string created;
  std::optional<std::string> last_used;

  static constexpr bool holds_secrets = true;
  ZORQ_RECORD_CODEC(Key);
};

}  // namespace core::store
