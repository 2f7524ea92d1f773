#pragma once
// The developer tools module's fixed tables, kept together: the probed
// tools, editors, tool and SDK folders, caches, project markers, database
// services, development ports and process names.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/host.hpp"

namespace devtools {

struct ToolSpec {
  std::string_view name;
  std::string_view command;
  std::array<std::string_view, 2> args;  // an empty second word is absent
  std::string_view kind;
  std::string_view install;  // how to get it, shown while it is missing
};

struct EditorSpec {
  std::string_view name;
  std::string_view command;
};

struct SdkFolder {
  std::string_view kind;
  std::string_view folder;  // absolute on the host, otherwise below home
  bool skip_current;
};

struct CacheSpec {
  std::string_view folder;  // absolute on the host, otherwise below home
  std::string_view name;
  std::string_view clean_hint;  // empty where there is none
};

struct VenvRoot {
  std::string_view folder;  // below home; empty for home itself
  int deepest;              // level 0 is the root
};

struct DatabaseService {
  std::string_view name;
  std::string_view unit;
  uint16_t port;  // 0: none
};

extern const std::array<ToolSpec, 43> TOOLS;
extern const std::array<EditorSpec, 18> EDITORS;
extern const std::array<std::string_view, 6> SNAP_EDITORS;
// Relative to the home folder, except the one absolute entry.
extern const std::array<std::string_view, 13> TOOL_DIRS;
// The version-folder table of "devtools.sdks"; SDKMAN's candidates follow.
extern const std::array<SdkFolder, 14> SDK_DIRS;
extern const std::array<std::string_view, 3> FLUTTER_DIRS;

extern const std::array<VenvRoot, 4> VENV_ROOTS;
// Never entered by the environment search, at any level.
extern const std::array<std::string_view, 4> VENV_SKIP;
extern const std::array<std::string_view, 3> CONDA_DIRS;

extern const std::array<CacheSpec, 15> CACHE_DIRS;

extern const std::array<std::string_view, 10> PROJECT_MARKERS;
extern const std::array<std::string_view, 9> REGENERABLE_DIRS;
extern const std::array<std::string_view, 7> WALK_SKIP;

extern const std::array<DatabaseService, 8> DATABASE_SERVICES;
// Development ports below 1024 or beside the unprivileged range.
extern const std::array<uint16_t, 6> DEV_PORTS;
extern const std::array<std::string_view, 38> DEV_PROCESS_NAMES;

// Where a table's folder lies: an absolute one on the host, the others below
// `home`.
std::filesystem::path table_folder(std::string_view folder, const std::filesystem::path& home,
                                   const core::Host& host);

}  // namespace devtools
