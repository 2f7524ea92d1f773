// Package maintenance readers over the checked-in fixtures of
// tests/fixtures/software/maintenance (an APT root folder and apt-cache
// outputs), and the same texts mutated at random: no reader may crash or
// hang, and what they return keeps its shape.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "features/package_details/details.hpp"
#include "modules/software/history.hpp"
#include "modules/software/licenses.hpp"
#include "modules/software/repair.hpp"
#include "modules/software/repos.hpp"
#include "modules/software/search.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path mfx_dir() { return zorq_test::fixtures_root() / "software/maintenance"; }
std::string mfx_tool(const char* name) { return zorq_test::read_file(mfx_dir() / "tools" / name); }

TEST(SoftwareMaintenanceFixtures, SourcesOfTheRootFolder) {
  const fs::path root = mfx_dir() / "root";
  auto data = software::repos_data(core::Host{.root = root});
  auto& repos = data["repositories"];
  ASSERT_EQ(repos.size(), 6u) << repos;
  // sources.list: comments and the non-source line skipped, "#deb" kept as disabled.
  EXPECT_EQ(repos[0]["line"], "deb http://deb.debian.org/debian bookworm main contrib");
  EXPECT_EQ(repos[1]["line"], "deb-src http://deb.debian.org/debian bookworm main");
  EXPECT_EQ(repos[1]["enabled"], false);
  EXPECT_EQ(repos[2]["enabled"], true);
  EXPECT_EQ(repos[3]["ppa"], true);
  EXPECT_EQ(repos[3]["enabled"], false);
  // debian.sources: the inline key, and a line of blanks that joins two stanzas.
  EXPECT_EQ(repos[4]["signed_by"], "(inline key)");
  EXPECT_EQ(repos[4]["types"], "deb deb-src");
  EXPECT_EQ(repos[5]["uris"], "https://ppa.launchpadcontent.net/someone/tools/ubuntu");
  EXPECT_EQ(repos[5]["enabled"], false);
  EXPECT_EQ(repos[5]["ppa"], true);
  EXPECT_EQ(data["keyrings"].size(), 2u);
  EXPECT_EQ(data["legacy_trusted_gpg"], false);

  auto shown = software::repos(core::Host{.root = root}).value["data"]["repositories"];
  EXPECT_EQ(shown[2]["line"],
            "deb [arch=amd64 signed-by=/etc/apt/keyrings/example.gpg] https://mirror:***@apt.example.org/debian "
            "stable main");
}

TEST(SoftwareMaintenanceFixtures, HistoryWithARotatedLog) {
  auto records = software::history_records(software::history_text(core::Host{.root = mfx_dir() / "root"}));
  ASSERT_EQ(records.size(), 3u) << records;
  EXPECT_EQ(records[0]["start"], "2026-12-02  09:30:00");
  EXPECT_EQ(records[0]["error"], "Sub-process /usr/bin/dpkg returned an error code (1)");
  EXPECT_EQ(records[0]["upgrade"], json::array({"bash:amd64 (5.2.15-2, 5.2.15-2+b2)"}));
  // The second record has no blank line before it: it joins the first, whose
  // fields come first.
  EXPECT_EQ(records[1]["start"], "2026-12-01  10:00:01");
  EXPECT_EQ(records[1]["end"], "2026-12-01  10:00:09");
  EXPECT_EQ(records[1]["install"],
            json::array({"vim:amd64 (2:9.0.1378-2)", "vim-runtime:amd64 (2:9.0.1378-2, automatic)"}));
  EXPECT_EQ(records[1]["remove"], json::array({"nano:amd64 (7.2-1)"}));
  EXPECT_EQ(records[1]["requested_by"], "ada (1000)");
  EXPECT_EQ(records[2]["start"], "2026-11-20  08:00:00");  // from history.log.1.gz
  EXPECT_EQ(records[2]["end"], "2026-11-20  08:00:05");
}

TEST(SoftwareMaintenanceFixtures, CopyrightFilesOldAndMachineReadable) {
  const fs::path doc = mfx_dir() / "root/usr/share/doc";
  EXPECT_EQ(software::copyright_licenses(zorq_test::read_file(doc / "bash/copyright")),
            json::array({"GPL-3+", "GPL-3+", "GFDL-NIV-1.3", "GPL-3+"}));
  auto d = software::licenses_data("ii\tbash\t5.2\nii\tzlib1g:amd64\t1:1.2\nii\tnodoc\t1\n", doc, json::array());
  ASSERT_EQ(d["packages"].size(), 3u);
  EXPECT_EQ(d["packages"][0]["licenses"], json::array({"GFDL-NIV-1.3", "GPL-3+"}));
  EXPECT_EQ(d["packages"][1]["name"], "zlib1g");
  EXPECT_EQ(d["packages"][1]["licenses"], json::array({"Not machine-readable (see copyright file)"}));
  EXPECT_EQ(d["packages"][2]["licenses"], json::array({"No copyright file"}));
}

TEST(SoftwareMaintenanceFixtures, AptCacheOutputs) {
  auto fields = package_details::show_fields(mfx_tool("apt-cache-show-bash.txt"));
  EXPECT_EQ(fields["Installed-Size"], "7163");
  EXPECT_EQ(fields["Description-en"],
            "GNU Bourne Again SHell\nBash is an sh-compatible command language interpreter.\n.\n"
            "Bash can be configured to be POSIX-conformant by default.");
  EXPECT_EQ(fields["Section"], "shells");

  auto bash = package_details::policy_versions(mfx_tool("apt-cache-policy-bash.txt"));
  EXPECT_EQ(bash.installed, "5.2.15-2+b2");
  EXPECT_EQ(bash.candidate, "5.2.15-2+b7");
  EXPECT_TRUE(package_details::update_available(bash));
  auto none = package_details::policy_versions(mfx_tool("apt-cache-policy-none.txt"));
  EXPECT_EQ(none.installed, "(none)");
  EXPECT_FALSE(package_details::update_available(none));

  EXPECT_EQ(package_details::rdepends_entries(mfx_tool("apt-cache-rdepends-bash.txt")),
            json::array({"bash-completion", "dash", "bash-doc", "apt-listchanges"}));

  auto rows = software::apt_search_rows(mfx_tool("apt-cache-search-vim.txt"), "vim",
                                        [](const std::string& n) { return n == "vim-tiny"; });
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r["name"]);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "vim");
  EXPECT_EQ(names[3], "gvim");
  EXPECT_EQ(names[4], "neovim");
  for (const auto& r : rows) EXPECT_EQ(r["installed"], r["name"] == "vim-tiny") << r;
  EXPECT_EQ(rows[0]["summary"], "Vi IMproved - enhanced vi editor");
}

// ---- the same texts, mutated ----

constexpr uint32_t kMfxSeed = 0x33b0ad;

std::string mfx_mutate(std::mt19937& rng, std::string text) {
  static const std::vector<std::string> pieces = {
      "\n", "\n\n", " \n", ":", ": ", "|", " - ", "\t", ",", "(", ")", "#", "[", "]", "@", "://", "u:p@",
      "License:", "Start-Date: ", "Install: ", "URIs: ", "Signed-By: ", "  Installed: ", "  Candidate: ",
      "Reverse Depends:\n", "deb ", "\xff", "\xc3", "\xf0\x9f\x98\x80", std::string(1, '\0'), std::string(300, 'x')};
  std::uniform_int_distribution<int> op(0, 4), count(1, 12);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = count(rng); n > 0; --n) {
    size_t at = text.empty() ? 0 : std::uniform_int_distribution<size_t>(0, text.size())(rng);
    switch (op(rng)) {
      case 0: text.insert(at, pieces[pick(rng)]); break;
      case 1: if (at < text.size()) text[at] = static_cast<char>(byte(rng)); break;
      case 2: text.resize(at); break;  // cut anywhere
      case 3: text.erase(at, std::uniform_int_distribution<size_t>(0, 40)(rng)); break;
      default: text.insert(at, text.substr(at / 2, 64)); break;  // a repeated stretch
    }
  }
  return text;
}

bool mfx_trimmed(const std::string& s) {
  return !s.empty() && s == core::util::trim_view(s);
}

TEST(SoftwareMaintenanceFixtures, MutatedTextsNeverBreakTheReaders) {
  const fs::path root = mfx_dir() / "root";
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"sources.list", zorq_test::read_file(root / "etc/apt/sources.list")},
      {"debian.sources", zorq_test::read_file(root / "etc/apt/sources.list.d/debian.sources")},
      {"history", zorq_test::read_file(root / "var/log/apt/history.log")},
      {"copyright", zorq_test::read_file(root / "usr/share/doc/bash/copyright")},
      {"show", mfx_tool("apt-cache-show-bash.txt")},
      {"policy", mfx_tool("apt-cache-policy-bash.txt")},
      {"rdepends", mfx_tool("apt-cache-rdepends-bash.txt")},
      {"search", mfx_tool("apt-cache-search-vim.txt")},
      {"locks", "1: POSIX  ADVISORY  WRITE 123 fe:01:4242 0 EOF\n2: FLOCK  ADVISORY  WRITE 9 00:29:7 0 EOF\n"},
  };
  std::mt19937 rng(kMfxSeed);
  for (int round = 0; round < 3000; ++round) {
    const auto& [kind, seed] = seeds[static_cast<size_t>(round) % seeds.size()];
    const std::string text = mfx_mutate(rng, seed);
    SCOPED_TRACE(kind + " round " + std::to_string(round));
    if (kind == "sources.list" || kind == "debian.sources") {
      for (const char* file : {"/r/a.list", "/r/a.sources"})
        for (const auto& e : software::source_entries(file, text)) {
          ASSERT_TRUE(e["enabled"].is_boolean());
          if (e["format"] == "one-line") {
            std::string line = e["line"];
            ASSERT_TRUE(line.starts_with("deb ") || line.starts_with("deb-src ")) << line;
          } else {
            ASSERT_TRUE(e["uris"].is_string());
          }
        }
      std::string masked = software::mask_credentials(text);
      ASSERT_EQ(software::mask_credentials(masked), masked);  // masking twice changes nothing more
    } else if (kind == "history") {
      size_t starts = 0;
      for (size_t at = text.find("Start-Date: "); at != std::string::npos; at = text.find("Start-Date: ", at + 1))
        ++starts;
      auto records = software::history_records(text);
      ASSERT_LE(records.size(), starts);
      for (const auto& r : records) ASSERT_TRUE(r["start"].is_string() && r["install"].is_array());
    } else if (kind == "copyright") {
      for (const auto& l : software::copyright_licenses(text)) {
        std::string s = l;
        ASSERT_TRUE(mfx_trimmed(s) && s.size() < 80) << s;
      }
    } else if (kind == "show") {
      ASSERT_TRUE(package_details::show_fields(text).is_object());
    } else if (kind == "policy") {
      package_details::update_available(package_details::policy_versions(text));
    } else if (kind == "rdepends") {
      for (const auto& r : package_details::rdepends_entries(text)) {
        std::string s = r;
        ASSERT_FALSE(!s.empty() && (s[0] == '|' || s[0] == ' ')) << s;
      }
    } else if (kind == "search") {
      auto rows = software::apt_search_rows(text, "vim", [](const std::string&) { return false; });
      for (const auto& r : rows) ASSERT_TRUE(r["name"].is_string());
      std::string q = software::sanitize_query(text);
      size_t chars = 0;
      for (char c : q) chars += core::util::is_utf8_continuation(c) ? 0 : 1;
      ASSERT_LE(chars, 64u);
      std::string v = software::snap_query_value(q);
      ASSERT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~+%"),
                std::string::npos)
          << v;
    } else {
      ASSERT_LE(software::held_locks(text).size(), core::util::split_lines(text).size());
    }
  }
}

}  // namespace
