#pragma once
// Pure renderers of a generated report: flattening into rows, HTML, CSV and
// the JSON form. They read only the report and never fail.
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace reports {

struct ReportRow {
  std::string field;
  std::string value;
  bool operator==(const ReportRow&) const = default;
};

inline constexpr size_t kMaxFlatElements = 5000;

// A scalar's compact JSON text with one enclosing quote removed per end.
std::string scalar_text(const core::json& v);
// Rows of `value` under `prefix`: keys in byte order (escaped as text values
// are), arrays of containers by index (the first 5000), scalar lists joined.
void flatten(const std::string& prefix, const core::json& value, std::vector<ReportRow>& rows);
std::string html_escape(std::string_view text);
std::string csv_cell(std::string_view text);

// What the HTML and the PDF show: rows, title, host line, notes.
struct Document {
  std::string title;
  std::string host;
  std::string generated;
  std::vector<std::string> unavailable;  // a non-text note is empty
  std::vector<ReportRow> rows;
};
Document document_of(const core::json& report);
// "Host: {host} · Generated: {generated}"
std::string host_line(const Document& d);

std::string render_html(const core::json& report);
std::string render_csv(const core::json& report);
std::string render_json(const core::json& report);

}  // namespace reports
