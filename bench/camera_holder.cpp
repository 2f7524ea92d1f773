// One holder search over /proc for the file given, as "peripherals.cameras"
// runs it once per video node; bench/camera_holder.sh times it.
#include <cstdio>
#include <string>

#include "modules/peripherals/cameras.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-camera_holder FILE\n");
    return 2;
  }
  auto holder = peripherals::node_holder("/proc", argv[1]);
  std::printf("%s\n", holder ? holder->c_str() : "(none)");
  return holder ? 0 : 1;
}
