/*
 * Turns a report's JSON into field/value rows and writes them as CSV, HTML or a Document. A single
 * recursive walk over the "sections" member finds the rows and calls an emit function for each;
 * the formats differ only in the emit they pass. Title, host, time and notes are read separately
 * by heading_of, so the HTML form can write its heading first and then stream the rows. The JSON
 * form skips the walk and prints the report as it is.
 */
#include "features/reports/render.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace reports {
namespace {
using core::json;

// Looks at direct elements only; one array or object among them is enough for walk to index the
// whole array.
bool has_container(const json& array) {
  for (const json& e : array)
    if (e.is_array() || e.is_object()) return true;
  return false;
}

// The fallback also serves when the report is no object or the member is not text, so a malformed
// report still gets a heading.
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
  // Bytes are read as unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // count as control characters.
  for (unsigned char c : key)
    if (c < 0x20 || c == '"' || c == '\\') return scalar_text(json(key));
  return key;
}

}  // namespace

std::string scalar_text(const json& v) {
  // What a source did not give is unknown to the reader, not a JSON word.
  if (v.is_null()) return "unknown";
  // A string is dumped with its quotes and escapes, and only the outer quotes come off below, so a
  // line break stays as backslash and n. Numbers and booleans are returned as dumped.
  std::string text = core::json_io::dump_compact(v);
  // One quote per end: a text ending in an escaped quote keeps its own.
  if (v.is_string() && text.size() >= 2) return text.substr(1, text.size() - 2);
  return text;
}

namespace {

// The walk behind every form: one path buffer grown and cut back as it
// goes, and each row handed to `emit` as it is found, so the CSV and HTML
// are written without a list of rows in between.
template <class Emit>
void walk(std::string& path, const json& value, Emit& emit) {
  if (value.is_object()) {
    // The path's length on entry. Cutting back to it after each child restores the parent's path
    // without a copy.
    const size_t mark = path.size();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // No dot before a top-level key: {"a":{"b":1}} gives the field a.b. An empty object gives no
      // row.
      if (mark != 0) path += '.';
      path += key_text(it.key());
      walk(path, it.value(), emit);
      path.resize(mark);
    }
    return;
  }
  if (value.is_array()) {
    // Every element gets an index when one is a container: [1,{"a":2}] under x gives x[0] = 1 and
    // x[1].a = 2.
    if (has_container(value)) {
      const size_t mark = path.size();
      size_t i = 0;
      for (const json& e : value) {
        // Elements past the limit are left out without a row to say so. The limit holds for each
        // array of containers by itself, not for lists of scalars.
        if (i == kMaxFlatElements) break;
        path += '[';
        path += std::to_string(i);
        path += ']';
        walk(path, e, emit);
        path.resize(mark);
        ++i;
      }
      return;
    }
    // A list of scalars becomes one row: [1,null,"a"] gives "1; unknown; a". An empty array also
    // comes here and gives a row with an empty value.
    std::string joined;
    bool first = true;
    for (const json& e : value) {
      if (!first) joined += "; ";
      joined += scalar_text(e);
      first = false;
    }
    emit(path, joined);
    return;
  }
  emit(path, scalar_text(value));
}

// A report without "sections" is walked as null, which gives a single row with an empty field and
// the value "unknown".
template <class Emit>
void walk_sections(const json& report, Emit& emit) {
  const json* sections = nullptr;
  if (report.is_object())
    if (auto it = report.find("sections"); it != report.end()) sections = &*it;
  std::string path;
  // Static so that the reference passed to walk names a lasting object; the conditional then picks
  // between two lvalues and copies no JSON.
  static const json null_value = nullptr;
  walk(path, sections ? *sections : null_value, emit);
}

void append_csv_cell(std::string& out, std::string_view text) {
  out += '"';
  // Spreadsheets take a cell starting with one of these as a formula; the apostrophe makes it
  // text. The value -5 is therefore written as "'-5", negative numbers included.
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) out += '\'';
  for (char c : text) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Works in one pass over the input, so the ampersands it writes are not escaped again.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

// Appends to rows without clearing them, so several values can be gathered in one list. The walk
// changes its path buffer, hence the copy of the prefix.
void flatten(const std::string& prefix, const json& value, std::vector<ReportRow>& rows) {
  std::string path = prefix;
  auto emit = [&rows](const std::string& field, const std::string& v) { rows.push_back({field, v}); };
  walk(path, value, emit);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string csv_cell(std::string_view text) {
  std::string out;
  // Room for two quotes and a possible apostrophe; doubled quotes may still make it grow.
  out.reserve(text.size() + 3);
  append_csv_cell(out, text);
  return out;
}

namespace {
// Title, host, time and notes: everything but the rows.
Document heading_of(const json& report) {
  // Leaves rows empty; document_of fills them, while render_html streams them instead.
  Document d;
  d.title = text_member(report, "title", "Report");
  d.host = text_member(report, "host", "");
  d.generated = text_member(report, "generated", "");
  if (report.is_object())
    if (auto it = report.find("unavailable"); it != report.end() && it->is_array())
      for (const json& u : *it) d.unavailable.push_back(u.is_string() ? u.get<std::string>() : std::string());
  return d;
}
}  // namespace

Document document_of(const json& report) {
  Document d = heading_of(report);
  auto emit = [&d](const std::string& field, const std::string& v) { d.rows.push_back({field, v}); };
  walk_sections(report, emit);
  return d;
}

std::string host_line(const Document& d) { return "Host: " + d.host + " \u00b7 Generated: " + d.generated; }

std::string render_html(const json& report) {
  Document d = heading_of(report);
  // Escaped once and used twice, in the title element and in the heading.
  std::string title = html_escape(d.title);
  std::string out;
  out.reserve(4096);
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
  auto emit = [&out](const std::string& field, const std::string& value) {
    out += "<tr><td>";
    append_escaped(out, field);
    out += "</td><td>";
    append_escaped(out, value);
    out += "</td></tr>";
  };
  walk_sections(report, emit);
  out += "</table></body></html>";
  return out;
}

// The line break goes before each row, so the output has none at its end, and a report without
// rows gives just the header line.
std::string render_csv(const json& report) {
  std::string out = "field,value";
  auto emit = [&out](const std::string& field, const std::string& value) {
    out += '\n';
    append_csv_cell(out, field);
    out += ',';
    append_csv_cell(out, value);
  };
  walk_sections(report, emit);
  return out;
}

std::string render_json(const json& report) { return core::json_io::dump_pretty(report); }

}  // namespace reports
