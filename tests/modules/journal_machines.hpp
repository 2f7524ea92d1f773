#pragma once
// The machines a journal reader meets where it can read nothing, and one whose
// journal is there but has nothing to show: each a fresh root and a fake
// journalctl as it stands there.
#include <string>
#include <vector>

#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

struct JournalMachine {
  const char* what;
  const char* journalctl;  // the fake's script body; null: not installed
  bool journal_file;
  std::string reason_has;  // a piece of the reader's reason; empty: the journal was read
};

inline const std::vector<JournalMachine>& journal_machines() {
  static const std::vector<JournalMachine> machines = {
      {"no journalctl", nullptr, false, "journalctl"},
      // journalctl's own words, and exit 0, where journald keeps no journal.
      {"no journal files", "echo 'No journal files were found.' >&2\nexit 0\n", false,
       "No journal files were found: systemd-journald keeps no journal on this system."},
      {"no systemd", "echo 'System has not been booted with systemd as init system (PID 1).' >&2\nexit 1\n", true,
       "the system journal cannot be read"},
      // A search that matched nothing: exit 1, nothing on standard error.
      {"a journal with nothing to show", "exit 1\n", true, ""},
  };
  return machines;
}

// One of them set up: its host reads the fresh root with the fake as its only tool.
struct OnJournalMachine {
  TempDir root;
  FakeTools tools{FakeTools::Reach::Host};
  explicit OnJournalMachine(const JournalMachine& m) {
    if (m.journal_file) write_file(root.path / "var/log/journal/m1/system.journal", "x");
    if (m.journalctl) tools.add("journalctl", m.journalctl);
  }
  core::Host host() const { return tools.host(root.path); }
};

}  // namespace zorq_test
