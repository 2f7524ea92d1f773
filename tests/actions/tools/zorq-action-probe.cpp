// Exercises the action model from the shell:
//   zorq-action-probe read|value|serialize|redact JSON
//   zorq-action-probe kinds
// On success the result goes to stdout (exit 0); a reading failure prints its
// message to stderr (exit 1); bad usage exits 2.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "actions/action.hpp"
#include "core/json.hpp"

int main(int argc, char** argv) {
  const std::string_view usage =
      "usage: zorq-action-probe read|value|serialize|redact JSON | kinds\n";
  if (argc < 2) {
    std::cerr << usage;
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "kinds") {
    for (const auto& k : actions::kKinds) std::cout << k.name << '\n';
    return 0;
  }
  if (argc != 3 || (mode != "read" && mode != "value" && mode != "serialize" && mode != "redact")) {
    std::cerr << usage;
    return 2;
  }
  auto action = actions::Action::from_text(argv[2]);
  if (!action) {
    std::cerr << action.error().message << '\n';
    return 1;
  }
  if (mode == "read") {
    std::cout << action->kind() << '\n';
  } else if (mode == "value") {
    std::cout << core::json_io::dump_compact(action->to_value()) << '\n';
  } else if (mode == "serialize") {
    std::cout << action->serialize() << '\n';
  } else {
    std::cout << core::json_io::dump_compact(action->redacted()) << '\n';
  }
  return 0;
}
