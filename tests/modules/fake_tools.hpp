#pragma once
// Small shell scripts standing in for system tools: the runner looks them up
// in a private folder while the object lives. Each call is logged as
// "NAME ARGS" in calls.log.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

struct FakeTools {
  TempDir dir;
  std::optional<core::exec::ScopedToolFolders> scope;

  FakeTools() { scope.emplace(std::vector<std::string>{dir.path.string()}); }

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
