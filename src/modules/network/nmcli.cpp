/*
 * Runs nmcli and turns its colon-separated output into rows of plain texts. `nmcli_listing` does
 * the run and keeps the reason for a failure; `nmcli_terse` drops that reason for callers that can
 * treat it as an empty list. The three lookups at the end each run nmcli anew and pick fields by
 * position, so their indexes must follow the order of the "-f" list beside them.
 */
#include "modules/network/nmcli.hpp"

#include <chrono>

#include "core/exec.hpp"
#include "core/util/text.hpp"

namespace network {

// A separator closes a field and the end of the line closes the last one, so an empty line gives
// one empty field. The line `a\:b:c` gives "a:b" and "c".
TerseRow split_terse_fields(std::string_view line) {
  TerseRow row;
  std::string field;
  bool escaped = false;
  // Byte by byte is character by character here: the two special characters
  // are ASCII, and the bytes of a longer character never are.
  for (char c : line) {
    if (escaped) {
      field += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == ':') {
      row.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // collected.
      field.clear();
    } else {
      field += c;
    }
  }
  row.push_back(std::move(field));
  return row;
}

std::string unescape_terse(std::string_view line) {
  std::string out;
  bool escaped = false;
  for (char c : line) {
    // A backslash that follows another one is data: `a\\b` comes out with one backslash.
    if (!escaped && c == '\\') {
      escaped = true;
      continue;
    }
    out += c;
    escaped = false;
  }
  return out;
}

std::vector<TerseRow> terse_rows(std::string_view output) {
  std::vector<TerseRow> rows;
  for (auto line : core::util::split_lines(output)) rows.push_back(split_terse_fields(line));
  return rows;
}

std::vector<TerseRow> nmcli_terse(const core::Host& host, const std::vector<std::string>& args) {
  auto rows = nmcli_listing(host, args);
  return rows ? std::move(*rows) : std::vector<TerseRow>();
}

core::AppResult<std::vector<TerseRow>> nmcli_listing(const core::Host& host, const std::vector<std::string>& args) {
  auto r = host.run("nmcli", args, std::chrono::seconds(30));
  if (!r) return std::move(r).error();
  // nmcli ran but reported an error; its output is handed on so that the caller learns the cause.
  if (r->code != 0) return core::exec::classify_failure("nmcli", *r);
  return terse_rows(r->out);
}

// Also false when nmcli fails. Reading `row[0]` needs no size test, because a row has at least one
// field.
bool connection_active(const core::Host& host, std::string_view uuid) {
  for (const auto& row : nmcli_terse(host, {"-t", "-f", "UUID", "connection", "show", "--active"}))
    if (row[0] == uuid) return true;
  return false;
}

std::vector<std::string> active_ssid(const core::Host& host) {
  std::vector<std::string> out;
  for (auto& row : nmcli_terse(host, {"-t", "-f", "ACTIVE,SSID", "device", "wifi"}))
    if (row.size() >= 2 && row[0] == "yes") out.push_back(std::move(row[1]));
  return out;
}

// The name comes first here and the UUID second, hence the comparison with `row[1]`. No match and
// a failed nmcli both give nullopt.
std::optional<std::string> connection_name(const core::Host& host, std::string_view uuid) {
  for (auto& row : nmcli_terse(host, {"-t", "-f", "NAME,UUID", "connection", "show"}))
    if (row.size() >= 2 && row[1] == uuid) return std::move(row[0]);
  return std::nullopt;
}

}  // namespace network
