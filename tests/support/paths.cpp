// Where this build keeps its fixtures and its program.
#include "support/fixtures.hpp"

namespace zorq_test {

std::filesystem::path fixtures_root() { return ZORQ_FIXTURES; }
std::string program() { return ZORQ_PROGRAM; }
std::string tests_file(const std::string& rel) { return (fixtures_root() / ".." / rel).lexically_normal().string(); }

}  // namespace zorq_test
