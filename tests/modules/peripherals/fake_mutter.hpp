#pragma once
// Mutter's DisplayConfig through a fake busctl, for the display readers, the
// planner and the executor.
#include <string>

#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

inline std::string dcfg_output() { return read_file(fixture("peripherals/mutter-apply.json")); }

// busctl answering GetCurrentState from a state file; ApplyMonitorsConfig
// exits with `code`, printing `err`, and on success moves `after` in place.
inline void dcfg_busctl(const zorq_test::FakeTools& tools, const std::string& before, const std::string& after,
                        int code = 0, const std::string& err = "") {
  auto d = tools.dir.path;
  zorq_test::write_file(d / "state.json", before);
  zorq_test::write_file(d / "after.json", after);
  tools.add("busctl", "case \"$*\" in\n"
                      "  *GetCurrentState*) cat '" + (d / "state.json").string() + "';;\n"
                      "  *ApplyMonitorsConfig*) echo '" + err + "' >&2; [ " + std::to_string(code) +
                      " = 0 ] && cp '" + (d / "after.json").string() + "' '" + (d / "state.json").string() +
                      "'; exit " + std::to_string(code) + ";;\n"
                      "esac\n");
}

}  // namespace zorq_test
