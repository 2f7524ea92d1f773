// Saves a report as an automation does:
//   zorq-report-probe save KIND
// prints the saved file's path (exit 0), or the error record on stderr
// (exit 1); bad usage exits 2.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "features/reports/saved.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "save") {
    std::fputs("usage: zorq-report-probe save KIND\n", stderr);
    return 2;
  }
  auto saved = reports::generate_and_save(core::host(), argv[2]);
  if (!saved) {
    std::fputs((saved.error().to_json_text() + "\n").c_str(), stderr);
    return 1;
  }
  std::fputs((saved.value() + "\n").c_str(), stdout);
  return 0;
}
