// Where this build keeps its fixtures and its program.
#include "support/fixtures.hpp"

namespace zorq_test {

std::filesystem::path fixtures_root() { return ZORQ_FIXTURES; }
std::string program() { return ZORQ_PROGRAM; }

}  // namespace zorq_test
