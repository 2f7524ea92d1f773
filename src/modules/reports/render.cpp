/*
 * Turns a report value into HTML, CSV or JSON text. The HTML and CSV forms share flatten(), which
 * walks the report's sections recursively into field and value rows; document_of() adds the
 * heading data that only the HTML form here uses. Rows carry no HTML or CSV escaping, so each
 * renderer has to pass every field and value through html_escape() or csv_cell() as it writes
 * them. The JSON form skips the rows and dumps the whole report.
 */
#include "modules/reports/render.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace reports {
namespace {
using core::json;

bool has_container(const json& array) {
  for (const json& e : array)
    if (e.is_array() || e.is_object()) return true;
  return false;
}

// The fallback also covers a member of the wrong type: a numeric title is replaced, not converted.
std::string text_member(const json& report, const char* key, std::string_view fallback) {
  if (report.is_object())
    if (auto it = report.find(key); it != report.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

constexpr std::string_view kStyle =
    "body{font:13px system-ui;margin:24px;color:#111}h1{font-size:20px}table{border-collapse:collapse;width:100%}"
    "td{border-bottom:1px solid #ddd;padding:3px 6px;vertical-align:top;word-break:break-word}"
    "td:first-child{color:#555;width:35%}.u{background:#fff4d6;padding:8px;border-radius:6px}"
    "@media print{body{margin:0}}";

// A key as it shows in a field path: like a text value, JSON-escaped, so a
// line break or quote in a key cannot split a CSV line.
std::string key_text(const std::string& key) {
  // Unsigned, because bytes of multi-byte UTF-8 characters could be negative as plain char and
  // would then test as control characters.
  for (unsigned char c : key)
    if (c < 0x20 || c == '"' || c == '\\') return scalar_text(json(key));
  return key;
}

}  // namespace

// Inner escapes stay, only the outer quotes go: a"b becomes a\"b, while 42 and null are written as
// they stand.
std::string scalar_text(const json& v) {
  std::string text = core::json_io::dump_compact(v);
  // One quote per end: a text ending in an escaped quote keeps its own.
  if (v.is_string() && text.size() >= 2) return text.substr(1, text.size() - 2);
  return text;
}

// For example {"cpu":{"load":[1,2]},"disks":[{"name":"sda"}]} gives cpu.load = "1; 2" and
// disks[0].name = "sda". An empty object adds no row, but an empty array adds one with an empty
// value.
void flatten(const std::string& prefix, const json& value, std::vector<ReportRow>& rows) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      flatten(prefix.empty() ? key_text(it.key()) : prefix + "." + key_text(it.key()), it.value(), rows);
    return;
  }
  if (value.is_array()) {
    // One nested element is enough to index the whole array: [1,{"a":2}] under x gives x[0] and
    // x[1].a.
    if (has_container(value)) {
      size_t i = 0;
      for (const json& e : value) {
        // The cap counts per array and per level; the joined form below takes every element.
        if (i == kMaxFlatElements) break;
        flatten(prefix + "[" + std::to_string(i) + "]", e, rows);
        ++i;
      }
      return;
    }
    std::string joined;
    bool first = true;
    for (const json& e : value) {
      if (!first) joined += "; ";
      joined += scalar_text(e);
      first = false;
    }
    rows.push_back({prefix, std::move(joined)});
    return;
  }
  rows.push_back({prefix, scalar_text(value)});
}

// The result suits element content and double-quoted attributes; a single quote passes through
// unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csv_cell(std::string_view text) {
  std::string out = "\"";
  // Spreadsheets read a cell with such a first character as a formula; the apostrophe makes it
  // text. This covers negative numbers too: -5 is written as "'-5".
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) out += '\'';
  for (char c : text) {
    // CSV escapes a quote inside a quoted cell by doubling it.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Document document_of(const json& report) {
  Document d;
  d.title = text_member(report, "title", "Report");
  d.host = text_member(report, "host", "");
  d.generated = text_member(report, "generated", "");
  // An entry that is not a string becomes an empty one, so the list keeps its length.
  if (report.is_object())
    if (auto it = report.find("unavailable"); it != report.end() && it->is_array())
      for (const json& u : *it) d.unavailable.push_back(u.is_string() ? u.get<std::string>() : std::string());
  const json* sections = nullptr;
  if (report.is_object())
    if (auto it = report.find("sections"); it != report.end()) sections = &*it;
  // Without sections, the null value still yields one row, with an empty field and the value
  // "null".
  flatten("", sections ? *sections : json(nullptr), d.rows);
  return d;
}

// Unescaped text; render_html() builds the same wording itself from escaped parts.
std::string host_line(const Document& d) { return "Host: " + d.host + " \u00b7 Generated: " + d.generated; }

std::string render_html(const json& report) {
  Document d = document_of(report);
  std::string title = html_escape(d.title);
  std::string out;
  out.reserve(1024 + d.rows.size() * 64);
  out += "<!doctype html><html><head><meta charset='utf-8'><title>";
  out += title;
  out += "</title><style>";
  out += kStyle;
  out += "</style></head><body><h1>";
  out += title;
  out += "</h1><p>Host: ";
  out += html_escape(d.host);
  out += " \u00b7 Generated: ";
  out += html_escape(d.generated);
  out += "</p>";
  if (!d.unavailable.empty()) {
    out += "<div class='u'><b>Unavailable or incomplete data:</b><ul>";
    for (const std::string& u : d.unavailable) {
      out += "<li>";
      out += html_escape(u);
      out += "</li>";
    }
    out += "</ul></div>";
  }
  out += "<table>";
  for (const ReportRow& r : d.rows) {
    out += "<tr><td>";
    out += html_escape(r.field);
    out += "</td><td>";
    out += html_escape(r.value);
    out += "</td></tr>";
  }
  out += "</table></body></html>";
  return out;
}

// Title, host and the unavailable list do not appear in this form. Line breaks go before each row,
// so the text ends without one.
std::string render_csv(const json& report) {
  std::vector<ReportRow> rows;
  const json* sections = nullptr;
  if (report.is_object())
    if (auto it = report.find("sections"); it != report.end()) sections = &*it;
  flatten("", sections ? *sections : json(nullptr), rows);
  std::string out = "field,value";
  out.reserve(rows.size() * 48 + 16);
  for (const ReportRow& r : rows) {
    out += '\n';
    out += csv_cell(r.field);
    out += ',';
    out += csv_cell(r.value);
  }
  return out;
}

std::string render_json(const json& report) { return core::json_io::dump_pretty(report); }

}  // namespace reports
