/*
 * Hands the command line to entry::main_entry and returns its status.
 */
#include "entry/entry.hpp"

int main(int argc, char** argv) { return entry::main_entry(argc, argv); }
