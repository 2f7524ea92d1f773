#pragma once
// Program entry, the command-line modes and the start-up of the long-lived ones.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace entry {

inline constexpr std::string_view kUsage = "zerlap-orvan [--agent | --query <name> [json] | --version]";
inline constexpr std::string_view kVersionLine = "zerlap-orvan " ZORQ_VERSION;

// Writes the whole text and flushes it, so a line is complete before exit;
// false (errno set) when any of it could not be written.
bool write_all(std::FILE* f, std::string_view s);

// Dispatches on the first argument alone; returns the process status.
int main_entry(int argc, char** argv);

// One query; the reply on stdout (pretty) or the error on stderr (compact).
int run_query_cli(std::string_view name, const std::optional<std::string>& json_text);

// The background agent: runs until SIGINT or SIGTERM.
void run_agent();

}  // namespace entry
