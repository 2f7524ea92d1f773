// Where this build keeps its fixtures and its program.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/fixtures.hpp"

namespace fs = std::filesystem;

namespace zorq_test {

namespace {

// Others may pass through every folder down to p, and use p itself (mode bits only).
bool others_reach(const fs::path& p) {
  struct stat st {};
  for (fs::path at = p;; at = at.parent_path()) {
    if (::stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (at == at.root_path() || at.empty()) return true;
  }
}

// A folder of its own that others can reach, removed when the test program ends.
struct OpenFolder {
  fs::path path;
  OpenFolder() {
    for (const fs::path& base : {fs::temp_directory_path(), fs::path("/tmp"), fs::path("/var/tmp")}) {
      if (!others_reach(base)) continue;
      std::string tmpl = (base / "zorq-prog-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) continue;
      path = tmpl;
      ::chmod(path.c_str(), 0755);
      return;
    }
  }
  ~OpenFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

fs::path fixtures_root() { return ZORQ_FIXTURES; }
std::string program() { return ZORQ_PROGRAM; }
std::string tests_file(const std::string& rel) { return (fixtures_root() / ".." / rel).lexically_normal().string(); }

std::string program_for_anyone(const std::string& path) {
  const fs::path built = fs::absolute(path);
  if (others_reach(built)) return built.string();
  static const OpenFolder folder;
  if (folder.path.empty()) return built.string();
  const fs::path there = folder.path / built.filename();
  std::error_code ec;
  if (!fs::exists(there, ec)) {
    // A link costs nothing where the two share a file system.
    fs::create_hard_link(built, there, ec);
    if (ec) fs::copy_file(built, there, ec);
    ::chmod(there.c_str(), 0755);
  }
  return there.string();
}

}  // namespace zorq_test
