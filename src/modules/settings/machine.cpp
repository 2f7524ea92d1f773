/*
 * Small readers for files, variables and tool output, which turn failure into an empty optional,
 * null or "" so that a query can go on.
 */
#include "modules/settings/machine.hpp"

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace settings {
using core::json;

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = core::util::read_file(path);
  // Invalid UTF-8 counts as unreadable, which lets callers put the text into JSON as it is.
  if (!bytes || !core::util::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::string text_or_empty(const std::filesystem::path& path) { return read_text(path).value_or(""); }

json env_value(const core::Host& host, const char* name) {
  auto v = host.env_text(name);
  if (!v) return nullptr;
  return *v;
}

std::optional<std::string> tool_output(const core::Host& host, std::string_view program,
                                       const std::vector<std::string>& args) {
  // A program that cannot be run, and one that ends with a code other than 0, both give nothing;
  // output written before such an end is dropped.
  auto r = host.run(program, args, std::chrono::seconds(30));
  if (!r || r->code != 0) return std::nullopt;
  return std::move(r->out);
}

json trimmed_output(const core::Host& host, std::string_view program, const std::vector<std::string>& args) {
  auto out = tool_output(host, program, args);
  // Null means failure, while a successful run without output gives "".
  return out ? json(core::util::trim(*out)) : json(nullptr);
}

json lines_where(std::string_view text, bool (*test)(std::string_view)) {
  json out = json::array();
  for (std::string_view line : core::util::split_lines(text))
    if (test(line)) out.push_back(line);
  return out;
}

}  // namespace settings
