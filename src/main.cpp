/*
 * Hands the command line to zorq::main_entry and returns its result as the exit code.
 */
#include "lib.hpp"

int main(int argc, char** argv) { return zorq::main_entry(argc, argv); }
