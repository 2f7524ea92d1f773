#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/reports/render.hpp"

namespace {
using nlohmann::json;
using reports::ReportRow;

std::vector<ReportRow> rep_flat(const json& v, const std::string& prefix = "") {
  std::vector<ReportRow> rows;
  reports::flatten(prefix, v, rows);
  return rows;
}

TEST(ReportsRender, ScalarTextKeepsEscapesAndStripsOneQuotePerEnd) {
  struct Case {
    json value;
    std::string text;
  } cases[] = {
      {nullptr, "unknown"},
      {true, "true"},
      {12, "12"},
      {12.5, "12.5"},
      {12.0, "12.0"},
      {"plain", "plain"},
      {"line\nbreak", "line\\nbreak"},
      {"He said \"hi\"", "He said \\\"hi\\\""},
      {"\"", "\\\""},
      {"", ""},
      {"caf\u00e9", "caf\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(reports::scalar_text(c.value), c.text) << c.value.dump();
}

TEST(ReportsRender, FlattenWalksKeysInOrderAndJoinsScalarLists) {
  json sections = {{"b", {1, "x", nullptr}}, {"a", {{"n", 2}}}, {"c", json::array({{{"k", true}}})}};
  EXPECT_EQ(rep_flat(sections), (std::vector<ReportRow>{{"a.n", "2"}, {"b", "1; x; unknown"}, {"c[0].k", "true"}}));
  EXPECT_EQ(rep_flat(json::parse("[[1,2],3]"), "p"), (std::vector<ReportRow>{{"p[0]", "1; 2"}, {"p[1]", "3"}}));
  EXPECT_EQ(rep_flat(json::parse("[{\"a\":1}]")), (std::vector<ReportRow>{{"[0].a", "1"}}));
  EXPECT_EQ(rep_flat(json::object()), std::vector<ReportRow>{});
  EXPECT_EQ(rep_flat(json::array(), "e"), (std::vector<ReportRow>{{"e", ""}}));
  EXPECT_EQ(rep_flat(nullptr), (std::vector<ReportRow>{{"", "unknown"}}));

  json big = json::array();
  for (int i = 0; i < 6000; ++i) big.push_back({{"i", i}});
  auto rows = rep_flat(big, "x");
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows.back().field, "x[4999].i");
  json scalars = json::array();
  for (int i = 0; i < 6000; ++i) scalars.push_back(i);
  EXPECT_EQ(rep_flat(scalars, "s").size(), 1u);
}

TEST(ReportsRender, EscapingOfCellsAndHtml) {
  EXPECT_EQ(reports::html_escape("a&b<c>\"d'e&amp;"), "a&amp;b&lt;c&gt;&quot;d'e&amp;amp;");
  struct Case {
    std::string text, cell;
  } cases[] = {
      {"plain", "\"plain\""}, {"=1+2", "\"'=1+2\""}, {"+1", "\"'+1\""}, {"-3", "\"'-3\""},
      {"@x", "\"'@x\""},      {" =1", "\" =1\""},    {"a\"b", "\"a\"\"b\""}, {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(reports::csv_cell(c.text), c.cell) << c.text;
}

TEST(ReportsRender, GoldenHtmlAndCsv) {
  json report = {{"kind", "x"},
                 {"title", "T & <b>"},
                 {"generated", "2026-03-01T12:00:00+00:00"},
                 {"host", nullptr},
                 {"sections", {{"q", "say \"hi\""}, {"n", -1}}},
                 {"unavailable", {"needs 'admin'", 3}}};
  EXPECT_EQ(reports::render_html(report),
            "<!doctype html><html><head><meta charset='utf-8'><title>T &amp; &lt;b&gt;</title><style>"
            "body{font:13px system-ui;margin:24px;color:#111}h1{font-size:20px}table{border-collapse:collapse;"
            "width:100%}td{border-bottom:1px solid #ddd;padding:3px 6px;vertical-align:top;word-break:break-word}"
            "td:first-child{color:#555;width:35%}.u{background:#fff4d6;padding:8px;border-radius:6px}"
            "@media print{body{margin:0}}</style></head><body><h1>T &amp; &lt;b&gt;</h1><p>Host:  \u00b7 Generated: "
            "2026-03-01T12:00:00+00:00</p><div class='u'><b>Unavailable or incomplete data:</b><ul>"
            "<li>needs 'admin'</li><li></li></ul></div><table><tr><td>n</td><td>-1</td></tr><tr><td>q</td>"
            "<td>say \\&quot;hi\\&quot;</td></tr></table></body></html>");
  EXPECT_EQ(reports::render_csv(report), "field,value\n\"n\",\"'-1\"\n\"q\",\"say \\\"\"hi\\\"\"\"");
  json bare = {{"sections", json::object()}};
  EXPECT_NE(reports::render_html(bare).find("<title>Report</title>"), std::string::npos);
  EXPECT_NE(reports::render_html(bare).find("<table></table>"), std::string::npos);
  EXPECT_EQ(reports::render_csv(bare), "field,value");
  EXPECT_EQ(reports::render_csv(json("not a report")), "field,value\n\"\",\"unknown\"");
  // An update count nobody could read is unknown in the export, never "null".
  json counts = {{"sections", {{"updates", {{"apt", 126}, {"security", 92}, {"snap", nullptr}}}}}};
  EXPECT_EQ(reports::render_csv(counts),
            "field,value\n\"updates.apt\",\"126\"\n\"updates.security\",\"92\"\n\"updates.snap\",\"unknown\"");
  EXPECT_EQ(reports::render_json({{"b", 1}, {"a", json::array()}}), "{\n  \"a\": [],\n  \"b\": 1\n}");
}

// Hostile values stay text: whatever a mutated report holds, the HTML has
// only the fixed tags and every CSV line is exactly two quoted cells.
TEST(ReportsRender, MutatedReportsStayText) {
  std::mt19937 rng(49);
  const std::string alphabet = "<>&\"'=+-@,;\n\r\t\\/ {}[]:ab\u00e9\u2028";
  auto noise = [&](size_t n) {
    std::string s;
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (size_t i = 0; i < n; ++i) s += alphabet[pick(rng)];
    return s;
  };
  const std::set<std::string> allowed = {"<!doctype", "<html", "<head", "<meta", "<title", "<style", "<body",
                                         "<h1",       "<p",    "<div",  "<b",    "<ul",    "<li",    "<table",
                                         "<tr",       "<td"};
  const std::regex tag("<[!a-zA-Z][a-zA-Z0-9]*");
  const std::regex line("\"([^\"]|\"\")*\",\"([^\"]|\"\")*\"");
  for (int round = 0; round < 200; ++round) {
    json sections = json::object();
    for (int k = 0; k < 6; ++k) {
      json v;
      switch (rng() % 4) {
        case 0: v = noise(rng() % 20); break;
        case 1: v = json::array({noise(5), noise(3)}); break;
        case 2: v = {{noise(4), noise(8)}}; break;
        default: v = json::array({{{noise(3), noise(6)}}});
      }
      sections[noise(6)] = v;
    }
    json report = {{"title", noise(12)}, {"host", noise(5)}, {"generated", noise(5)},
                   {"sections", sections}, {"unavailable", {noise(7)}}};
    std::string html = reports::render_html(report);
    for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it)
      EXPECT_TRUE(allowed.count(it->str())) << it->str();
    std::string csv = reports::render_csv(report);
    size_t start = csv.find('\n');
    ASSERT_EQ(csv.substr(0, start), "field,value");
    while (start != std::string::npos) {
      size_t next = csv.find('\n', start + 1);
      std::string l = csv.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
      EXPECT_TRUE(std::regex_match(l, line)) << l;
      start = next;
    }
  }
}

}  // namespace
