// zorq-diag: the diagnostics engine of the cpu, memory and network runs.
#include "features/diagnostics/engine.hpp"

int main(int argc, char** argv) { return diagnostics::engine_main(core::host(), argc, argv); }
