#pragma once
// Hosts for tests: the machine's own reading of files and clocks, but tools
// only from the test's own folders.
#include <filesystem>
#include <vector>

#include "core/host.hpp"

namespace zorq_test {

// A host over `root` whose tools are those in `folders` and no others: a
// bare name is looked up there (a path is taken as it is) and run from where
// it was found; a tool found nowhere fails as a missing tool does. It keeps
// what it learns in a store of its own (see `core::Host::kept`).
core::Host tools_host(std::vector<std::filesystem::path> folders, std::filesystem::path root = "/");

}  // namespace zorq_test
