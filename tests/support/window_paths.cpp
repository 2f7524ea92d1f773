// Where this build keeps the window tests' tools and the front end's files;
// linked into the window tests only.
#include "support/fixtures.hpp"

namespace zorq_test {

std::string window_probe() { return ZORQ_PATH_WINDOW_PROBE; }
std::string window_driver() { return ZORQ_PATH_WINDOW_DRIVER; }
std::string assets_source_dir() { return ZORQ_PATH_ASSETS_SOURCE_DIR; }
std::string public_dir() { return ZORQ_PATH_PUBLIC_DIR; }

}  // namespace zorq_test
