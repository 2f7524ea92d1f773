#pragma once
// Small shell scripts standing in for system tools, in a private folder. Each
// call is logged as "NAME ARGS" in calls.log. Code that takes a host sees
// them through `host()`; code that still looks tools up itself needs them
// put in place of the system folders for the whole process while the object
// lives (Reach::Process).
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "core/host.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace zorq_test {

struct FakeTools {
  enum class Reach { Process, Host };
  TempDir dir;
  std::optional<core::exec::ScopedToolFolders> scope;

  explicit FakeTools(Reach reach = Reach::Process) {
    if (reach == Reach::Process) scope.emplace(std::vector<std::string>{dir.path.string()});
  }
  // A host over `root` whose tools are these fakes and no others.
  core::Host host(const std::filesystem::path& root = "/") const { return tools_host({dir.path}, root); }

  // body runs under /bin/sh with the tool's arguments.
  void add(const std::string& name, const std::string& body) const {
    auto p = dir.path / name;
    write_file(p, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (dir.path / "calls.log").string() + "'\n" + body);
    ::chmod(p.c_str(), 0755);
  }
  // A tool that prints text and exits with code.
  void prints(const std::string& name, const std::string& text, int code = 0) const {
    write_file(dir.path / (name + ".out"), text);
    add(name, "cat '" + (dir.path / (name + ".out")).string() + "'\nexit " + std::to_string(code) + "\n");
  }
  std::string calls() const { return read_file(dir.path / "calls.log"); }
};

}  // namespace zorq_test
