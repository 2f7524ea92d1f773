#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/history.hpp"
#include "features/reports/export.hpp"
#include "features/reports/report.hpp"
#include "support.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

struct ExportHome : reports_test::Home {
  zorq_test::TempDir tools;
  fs::path out = dir.path / "o";
  ExportHome() {
    fs::create_directories(out);
    fs::create_directories(tools.path / "bin");
  }
  // A converter that logs its name, then runs `body` (sh) with $PDF the path
  // it was asked to write.
  void converter(const std::string& name, const std::string& body) const {
    const fs::path p = tools.path / "bin" / name;
    zorq_test::write_file(p, "#!/bin/sh\necho " + name + " >> '" + (tools.path / "calls").string() +
                                 "'\nfor a in \"$@\"; do PDF=$a; done\n"
                                 "case \"$1\" in --headless) PDF=${3#--print-to-pdf=};; esac\n" +
                                 body + "\n");
    ::chmod(p.c_str(), 0755);
  }
  std::string calls() const {
    std::error_code ec;
    return fs::exists(tools.path / "calls", ec) ? zorq_test::read_file(tools.path / "calls") : "";
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

reports::Document rep_small_doc() {
  reports::Document d;
  d.title = "Hardware inventory";
  d.host = "box";
  d.generated = "now";
  d.rows = {{"cpu.model", "Example CPU 9000"}};
  return d;
}

TEST(ReportsExport, ConvertersInOrderThenTheBuiltInDrawing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fakes;
    std::string calls;
    bool from_converter;  // else drawn
  } cases[] = {
      {"exit 1, no file, not a PDF",
       {{"wkhtmltopdf", "echo '%PDF-1.4' > \"$PDF\"; exit 1"},
        {"chromium", "exit 0"},
        {"google-chrome", "echo '<html>' > \"$PDF\""}},
       "wkhtmltopdf\nchromium\ngoogle-chrome\n",
       false},
      {"a sleeper, then a working one",
       {{"wkhtmltopdf", "sleep 30"}, {"chromium", "printf '%%PDF-1.7 from chromium' > \"$PDF\""}},
       "wkhtmltopdf\nchromium\n",
       true},
      {"none installed", {}, "", false},
  };
  for (const auto& c : cases) {
    ExportHome h;
    for (const auto& [name, body] : c.fakes) h.converter(name, body);
    reports::PdfOptions options = reports::pdf_options_for(false);
    // Only the sleeper runs into it; the converters that work must finish
    // within it even on a loaded machine.
    options.timeout = std::chrono::seconds(3);
    const std::string html = (h.out / "r.html").string(), pdf = (h.out / "r.pdf").string();
    zorq_test::write_file(html, "<html></html>");
    // The converters are the host's: the process's own tool folders are not asked.
    auto made = reports::to_pdf(zorq_test::tools_host({h.tools.path / "bin"}), html, pdf, rep_small_doc(), options);
    ASSERT_TRUE(made) << c.what;
    EXPECT_EQ(*made, pdf);
    EXPECT_EQ(h.calls(), c.calls) << c.what;
    std::string body = zorq_test::read_file(pdf);
    EXPECT_EQ(body.rfind("%PDF-", 0), 0u) << c.what;
    EXPECT_EQ(body.find("from chromium") != std::string::npos, c.from_converter) << c.what;
    // Nothing left behind: no private folder, no failed output.
    EXPECT_EQ(h.entries(), (std::vector<std::string>{"r.html", "r.pdf"})) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// Chromium refuses to start as root without its sandbox: for root it is not
// even tried, and the drawing follows the converters that can run.
TEST(ReportsExport, ConverterChoiceFollowsTheUser) {
  struct Case {
    bool as_root;
    std::vector<std::string> programs;
    std::string calls;
    bool from_converter;
  } cases[] = {
      {true, {"wkhtmltopdf"}, "wkhtmltopdf\n", false},
      {false, {"wkhtmltopdf", "chromium", "google-chrome"}, "wkhtmltopdf\nchromium\n", true},
  };
  for (const auto& c : cases) {
    const std::string what = c.as_root ? "root" : "user";
    reports::PdfOptions options = reports::pdf_options_for(c.as_root);
    std::vector<std::string> programs;
    for (const auto& conv : options.converters) programs.push_back(conv.program);
    EXPECT_EQ(programs, c.programs) << what;
    EXPECT_TRUE(options.draw_fallback) << what;

    ExportHome h;
    h.converter("wkhtmltopdf", "exit 1");
    for (std::string name : {"chromium", "google-chrome"})
      h.converter(name, "printf '%%PDF-1.7 from chromium' > \"$PDF\"");
    const std::string html = (h.out / "r.html").string(), pdf = (h.out / "r.pdf").string();
    zorq_test::write_file(html, "<html></html>");
    ASSERT_TRUE(reports::to_pdf(zorq_test::tools_host({h.tools.path / "bin"}), html, pdf, rep_small_doc(), options))
        << what;
    EXPECT_EQ(h.calls(), c.calls) << what;
    std::string body = zorq_test::read_file(pdf);
    EXPECT_EQ(body.rfind("%PDF-", 0), 0u) << what;
    EXPECT_EQ(body.find("from chromium") != std::string::npos, c.from_converter) << what;
  }
}

TEST(ReportsExport, BuiltInPdfHoldsTheTextAndTitle) {
  ExportHome h;
  reports::Document d = rep_small_doc();
  d.unavailable = {"No battery on this system"};
  std::string tall;
  for (int i = 0; i < 400; ++i) tall += "line " + std::to_string(i) + " <b>&amp; ";
  d.rows.push_back({"tall", tall});
  for (int i = 0; i < 150; ++i) d.rows.push_back({"row" + std::to_string(i), "v" + std::to_string(i)});
  const std::string pdf = (h.out / "r.pdf").string();
  ASSERT_TRUE(reports::to_pdf(zorq_test::tools_host({h.tools.path / "bin"}), (h.out / "r.html").string(), pdf, d,
                              reports::default_pdf_options()));
  auto text = core::exec::run("/usr/bin/pdftotext", {pdf, "-"}, std::chrono::seconds(30));
  auto info = core::exec::run("/usr/bin/pdfinfo", {pdf}, std::chrono::seconds(30));
  if (!text || !info || text->code != 0) GTEST_SKIP() << "poppler-utils is not installed";
  for (std::string want : {"Hardware inventory", "Host: box \u00b7 Generated: now", "Example CPU 9000",
                           "No battery on this system", "line 399", "<b>&amp;", "row149"})
    EXPECT_NE(text->out.find(want), std::string::npos) << want;
  EXPECT_NE(info->out.find("Hardware inventory\n"), std::string::npos) << info->out;
  // A4, and the tall row went on over more pages.
  EXPECT_NE(info->out.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info->out;
  EXPECT_EQ(info->out.find("Pages:          1\n"), std::string::npos);
}

TEST(ReportsExport, DestinationsFormatsAndRedaction) {
  ExportHome h;
  core::exec::ScopedToolFolders folders({(h.tools.path / "bin").string()});
  fs::create_symlink("/var/tmp", h.dir.path / "link");
  fs::create_symlink("/etc", h.dir.path / "etc-link");
  auto message = [&h](std::string_view dest, std::string_view format = "json") {
    auto r = reports::export_report(h.host, "custom", format, dest, {{"sections", {"custom"}}});
    return r ? std::string("ok") : r.error().message;
  };
  const std::string choose = "Choose a folder in your home or on removable media";
  EXPECT_EQ(message((h.dir.path / "missing").string()), choose);
  EXPECT_EQ(message((h.dir.path / "link").string()), choose);
  EXPECT_EQ(message((h.dir.path / "etc-link").string()), choose);
  EXPECT_EQ(message("/run"), choose);
  EXPECT_EQ(message("rel"), "Invalid path: rel");
  EXPECT_EQ(message(std::string("/tmp/a\0b", 8)).rfind("Invalid path: ", 0), 0u);
  EXPECT_EQ(message((h.out / ".." / "o").string()).rfind("Invalid path: ", 0), 0u);
  EXPECT_EQ(message(h.out.string(), "JSON"), "Format must be json, csv, html or pdf");
  EXPECT_TRUE(h.entries().empty());
  auto unknown = reports::export_report(h.host, "Daily", "json", h.out.string(), json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown report");
  EXPECT_TRUE(h.entries().empty());

  // A secret in the data itself: the nested report's "title" rides along as
  // a custom section value through "range", which every period kind echoes.
  const std::string secret = "{\"token\":\"s3cr3t\"}";
  for (std::string format : {"json", "csv", "html", "pdf"}) {
    auto r = reports::export_report(h.host, "custom", format, h.out.string(),
                                    {{"sections", {"changes"}}, {"range", "Authorization: Bearer s3cr3tvalue " + secret}});
    ASSERT_TRUE(r) << format << ": " << r.error().text();
    json data = r.value().value["data"];
    std::string ext = format == "pdf" ? "html" : format;
    std::string written = (h.out / ("zorq-custom-20260301-120000." + ext)).string();
    EXPECT_EQ(data["html_path"], written);
    std::string body = zorq_test::read_file(written);
    EXPECT_EQ(body.find("s3cr3t"), std::string::npos) << format << ": " << body.substr(0, 2000);
    if (format == "pdf") {
      EXPECT_EQ(data["pdf"], (h.out / "zorq-custom-20260301-120000.pdf").string());
      EXPECT_EQ(data["path"], data["pdf"]);
      EXPECT_EQ(data["note"], "");
    } else {
      EXPECT_EQ(data["path"], written);
      EXPECT_EQ(data["pdf"], nullptr);
      EXPECT_EQ(data["note"], "");
    }
  }
  auto audit = core::history::audit_log().read_recent(10);
  ASSERT_EQ(audit.size(), 4u);
  EXPECT_EQ(audit[0]["event"], "report_exported");
  EXPECT_EQ(audit[0]["detail"],
            (json{{"format", "pdf"}, {"kind", "custom"}, {"path", (h.out / "zorq-custom-20260301-120000.html").string()}}));
}

}  // namespace

namespace {

// The whole program, as a user runs it, with converters that all fail in a
// private namespace (over /usr/local/sbin, found first): the PDF is drawn.
TEST(ReportsExportProgram, FailingConvertersLeaveTheDrawnPdf) {
  ExportHome h;
  for (std::string name : {"wkhtmltopdf", "chromium", "google-chrome"}) h.converter(name, "exit 1");
  const std::string ns = zorq_test::tests_file("ns/run");
  const std::string args = "{\"kind\":\"hardware\",\"format\":\"pdf\",\"dest\":\"" + h.out.string() + "\"}";
  auto r = core::exec::run(ns,
                           {"--tools", (h.tools.path / "bin").string(), "--", "/usr/bin/env",
                            "HOME=" + h.dir.path.string(), "ZORQ_DATA_DIR=" + (h.dir.path / "data").string(),
                            "ZORQ_CONFIG_DIR=" + (h.dir.path / "config").string(), zorq_test::program(), "--query",
                            "reports.export", args},
                           std::chrono::seconds(120));
  ASSERT_TRUE(r);
  if (r->code == 77) GTEST_SKIP() << "tests/ns/run could not make its namespace";
  ASSERT_EQ(r->code, 0) << r->err;
  json data = json::parse(r->out)["data"];
  ASSERT_TRUE(data["pdf"].is_string()) << r->out;
  // As root (CI) the browsers, which refuse root, are not started at all.
  EXPECT_EQ(h.calls(), ::geteuid() == 0 ? "wkhtmltopdf\n" : "wkhtmltopdf\nchromium\ngoogle-chrome\n");
  const std::string pdf = data["pdf"];
  EXPECT_EQ(zorq_test::read_file(pdf).rfind("%PDF-", 0), 0u);
  auto info = core::exec::run("/usr/bin/pdfinfo", {pdf}, std::chrono::seconds(30));
  if (!info || info->code != 0) GTEST_SKIP() << "poppler-utils is not installed";
  EXPECT_NE(info->out.find("Hardware inventory\n"), std::string::npos) << info->out;
  auto text = core::exec::run("/usr/bin/pdftotext", {pdf, "-"}, std::chrono::seconds(30));
  ASSERT_TRUE(text);
  EXPECT_NE(text->out.find("Hardware inventory"), std::string::npos);
  EXPECT_NE(text->out.find("cpu."), std::string::npos);
}

}  // namespace
