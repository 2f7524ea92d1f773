#pragma once
// "reports.export": a fresh report written as JSON, CSV, HTML or PDF into a
// folder the user chose (inside the home folder or on removable media).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "features/reports/render.hpp"

namespace reports {

inline constexpr std::string_view kNoConverterNote =
    "No headless HTML→PDF converter installed (chromium/wkhtmltopdf). The print-ready HTML was saved; use "
    "'Print → Save as PDF' in the app to produce the PDF.";

core::AppResult<core::Envelope> export_report(const core::Host& host, std::string_view kind, std::string_view format,
                                              std::string_view dest, const core::json& args);

// One external converter: the program and how its arguments are built.
struct Converter {
  std::string program;
  std::vector<std::string> (*args)(const std::string& html, const std::string& pdf);
  bool runs_as_root = true;  // Chromium refuses root without its sandbox
};
struct PdfOptions {
  std::vector<Converter> converters;  // tried in order
  std::chrono::milliseconds timeout{60'000};
  bool draw_fallback = true;  // the built-in drawing after the converters
};
// wkhtmltopdf, chromium, google-chrome (for root only those that run as
// root); 60 s each; then the built-in drawing.
PdfOptions pdf_options_for(bool as_root);
// pdf_options_for the effective user.
PdfOptions default_pdf_options();

// Writes the PDF of `doc` (whose HTML is the file `html`) as `pdf`: each
// converter the host has, in turn, into a private folder beside `pdf`, kept only
// when the file begins with "%PDF-", else the built-in drawing. The path
// written, or nothing; nothing is left behind but that file.
std::optional<std::string> to_pdf(const core::Host& host, const std::string& html, const std::string& pdf,
                                  const Document& doc, const PdfOptions& options);

}  // namespace reports
