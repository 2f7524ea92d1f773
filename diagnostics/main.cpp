// zorq-diag: the diagnostics engine of the cpu, memory and network runs.
#include "modules/logs/engine.hpp"

int main(int argc, char** argv) { return logs::engine_main(argc, argv); }
