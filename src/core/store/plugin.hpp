#pragma once
// The description of one installed plugin (plugin.json in its folder).
#include <optional>
#include <string>
#include <vector>

#include "core/store/record.hpp"

namespace core::store {

struct PluginManifest {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::string provider;
  std::vector<std::string> args;
  std::optional<std::string> module;
  ZORQ_RECORD_CODEC(PluginManifest);
};

}  // namespace core::store
