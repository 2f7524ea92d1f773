#pragma once
// A fake crontab program for the cron reader and the cron toggle.
#include <filesystem>
#include <string>

#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

// `crontab -l` prints the kept crontab (exit 1 when there is none);
// `crontab -` replaces it with its input and appends the input to input.log.
struct FakeCrontab {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  std::filesystem::path store() const { return tools.dir.path / "crontab.txt"; }
  std::string program() const { return (tools.dir.path / "crontab").string(); }
  FakeCrontab() {
    const std::string s = store().string(), log = (tools.dir.path / "input.log").string();
    tools.add("crontab",
              "case \"$1\" in\n"
              "  -l) [ -f '" + s + "' ] || { echo 'no crontab for root' >&2; exit 1; }; cat '" + s + "';;\n"
              "  -) cat > '" + s + ".new' && cat '" + s + ".new' >> '" + log + "' && mv '" + s + ".new' '" + s + "';;\n"
              "esac\n");
  }
  void set(const std::string& text) const { zorq_test::write_file(store(), text); }
  std::string text() const { return zorq_test::read_file(store()); }
};

}  // namespace zorq_test
