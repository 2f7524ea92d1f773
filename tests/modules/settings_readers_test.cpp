// The settings readers: gsettings and KEY=value output through fake tools,
// the line tests, a drop-in folder holding things that are not files, and
// the line difference.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/fake_tools.hpp"
#include "modules/settings/readers.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;

TEST(SettingsReaders, GsettingsValueOnlyOnExitZero) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("gsettings", "'Adwaita-dark'\r\n");
  EXPECT_EQ(settings::gsettings_get(tools.host(), "org.gnome.desktop.interface", "gtk-theme"), "'Adwaita-dark'");
  EXPECT_EQ(tools.calls(), "gsettings get org.gnome.desktop.interface gtk-theme\n");

  tools.prints("gsettings", "  ['a', 'b']\n\n");
  EXPECT_EQ(settings::gsettings_get(tools.host(), "s", "k"), "['a', 'b']");  // printed form, not unquoted

  tools.prints("gsettings", "No such schema \"x\"\n", 1);
  EXPECT_EQ(settings::gsettings_get(tools.host(), "x", "k"), std::nullopt);

  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};  // an empty tool folder: gsettings is not installed
  EXPECT_EQ(settings::gsettings_get(none.host(), "s", "k"), std::nullopt);
}

TEST(SettingsReaders, CommandKeyValueObject) {
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("localectl", "A=1\nB==2\nno equals here\nA=3\n");
    auto o = settings::command_kv(tools.host(), "localectl", "status");
    EXPECT_EQ(o, nlohmann::json({{"A", "3"}, {"B", "=2"}}));
    EXPECT_EQ(tools.calls(), "localectl status\n");
    tools.prints("localectl", "A=1\n", 3);  // a failed run's lines are no settings
    EXPECT_EQ(settings::command_kv(tools.host(), "localectl", "status"), nlohmann::json::object());
  }
  {
    zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
    EXPECT_EQ(settings::command_kv(none.host(), "localectl", "status"), nlohmann::json::object());
  }
  // Sides are not trimmed; a CR before the line feed is not part of the value.
  EXPECT_EQ(settings::kv_object(" K = v \r\nX=\n=lonely\n"),
            nlohmann::json({{" K ", " v "}, {"X", ""}, {"", "lonely"}}));
  const std::string with_nul("K\0EY=va\0lue\n", 12);
  auto o = settings::kv_object(with_nul);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o.begin().key(), std::string("K\0EY", 4));
  EXPECT_EQ(o.begin().value(), std::string("va\0lue", 6));
  const std::string many(1000, '=');
  EXPECT_EQ(settings::kv_object("Z" + many + "\n"), nlohmann::json({{"Z", std::string(999, '=')}}));
  EXPECT_EQ(settings::kv_object(many), nlohmann::json({{"", std::string(999, '=')}}));
}

TEST(SettingsReaders, LineTests) {
  struct Case {
    std::string line;
    bool assignment, setting;
  } cases[] = {
      {"NAME=5", true, true},
      {"   # NAME=5", false, true},  // an indented comment is a setting line by its first character
      {"#NAME=5", false, false},
      {"\t#x=1", false, true},
      {"just text", false, true},
      {"", false, false},
      {"   \t", false, false},
      {"[Journal]", false, false},
      {"[a=b]", true, false},
      {"; Storage=auto", true, true},
      {" =", true, true},
      {"\xe2\x80\x83#x=1", false, true},  // Unicode white space before "#"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings::is_assignment_line(c.line), c.assignment) << "[" << c.line << "]";
    EXPECT_EQ(settings::is_setting_line(c.line), c.setting) << "[" << c.line << "]";
  }
  for (const char* yes : {"d_fmt=\"%m/%d/%Y\"", "t_fmt=x", "decimal_point=\".\"", "currency_symbol=\"$\""})
    EXPECT_TRUE(settings::is_locale_format_line(yes)) << yes;
  for (const char* no : {" d_fmt=x", "D_FMT=x", "d_fmt", "d_fmt_ampm=x", "int_curr_symbol=x", "decimal_point =x"})
    EXPECT_FALSE(settings::is_locale_format_line(no)) << no;
}

TEST(SettingsReaders, LocaleFormatsInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"d_fmt=\"%m/%d/%y\"", "Date format: 12/31/26"},
      {"d_fmt=\"%d.%m.%Y\"", "Date format: 31.12.2026"},
      {"t_fmt=\"%H:%M:%S\"", "Time format: 13:45:30"},
      {"decimal_point=\",\"", "Decimal point: ,"},
      {"currency_symbol=\"\"", "Currency symbol: none"},
      {"d_fmt=\"\"", "Date format: none"},
      {"decimal_point=.", "Decimal point: ."},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(settings::locale_format_words(line), words) << line;
}

TEST(SettingsReaders, FolderFilesOpensOnlyRegularFiles) {
  zorq_test::TempDir root;
  const fs::path dir = root.path / "etc/sysctl.d";
  zorq_test::write_file(dir / "10-net.conf", "net.ipv4.ip_forward=1\n");
  zorq_test::write_file(dir / ".hidden", "h=1\n");
  zorq_test::write_file(dir / "latin1.conf", "caf\xe9=1\n");  // not UTF-8: no text
  zorq_test::write_file(dir / "sub/inner.conf", "never=read\n");
  zorq_test::write_file(root.path / "elsewhere.conf", "linked=1\n");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);  // nobody writes: reading it would block
  fs::create_symlink(root.path / "elsewhere.conf", dir / "link.conf");
  fs::create_symlink("/dev/zero", dir / "zero");  // would stream for ever
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  fs::create_symlink(dir / "gone", dir / "dangling");
  zorq_test::write_file(dir / "bad-\xff.conf", "x=1\n");
  const std::string big(10 << 20, 'k');
  zorq_test::write_file(dir / "big.conf", big);

  auto files = settings::folder_files("/etc/sysctl.d", core::Host{.root = root.path});
  std::map<std::string, std::string> got;
  for (const auto& f : files) got[f.file] = f.content;
  EXPECT_EQ(files.size(), got.size());
  const std::map<std::string, std::string> want = {
      {"/etc/sysctl.d/10-net.conf", "net.ipv4.ip_forward=1\n"},
      {"/etc/sysctl.d/.hidden", "h=1\n"},
      {"/etc/sysctl.d/latin1.conf", ""},
      {"/etc/sysctl.d/sub", ""},
      {"/etc/sysctl.d/pipe", ""},
      {"/etc/sysctl.d/link.conf", "linked=1\n"},
      {"/etc/sysctl.d/zero", ""},
      {"/etc/sysctl.d/loop-a", ""},
      {"/etc/sysctl.d/loop-b", ""},
      {"/etc/sysctl.d/dangling", ""},
      {"/etc/sysctl.d/bad-\xef\xbf\xbd.conf", "x=1\n"},
      {"/etc/sysctl.d/big.conf", big},
  };
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [file, content] : want) {
    ASSERT_TRUE(got.count(file)) << file;
    EXPECT_TRUE(got[file] == content) << file;
  }

  // Listing order is the folder's own, not sorted: the same as a fresh listing.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir)) listed.push_back(e.path().filename().string());
  ASSERT_EQ(listed.size(), files.size());
  for (size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(files[i].file, core::util::repair_utf8("/etc/sysctl.d/" + listed[i]));

  auto js = settings::folder_files_json({{"/etc/a", "x=1\n"}});
  EXPECT_EQ(js.dump(), R"([{"content":"x=1\n","file":"/etc/a"}])");

  EXPECT_TRUE(settings::folder_files("/etc/missing.d", core::Host{.root = root.path}).empty());
  EXPECT_TRUE(settings::folder_files("/etc/sysctl.d/10-net.conf", core::Host{.root = root.path}).empty());
}

TEST(SettingsReaders, RegularFileReadHonoursTheCap) {
  zorq_test::TempDir dir;
  zorq_test::write_file(dir.path / "f", std::string(100, 'a'));
  EXPECT_EQ(core::util::read_regular_file(dir.path / "f", 100), std::string(100, 'a'));
  EXPECT_EQ(core::util::read_regular_file(dir.path / "f", 99), std::nullopt);
  EXPECT_EQ(core::util::read_regular_file(dir.path / "missing", 99), std::nullopt);
  EXPECT_EQ(core::util::read_regular_file(dir.path, 99), std::nullopt);
  EXPECT_EQ(core::util::read_regular_file("/dev/null"), std::nullopt);
}

TEST(SettingsReaders, LineDiff) {
  using V = std::vector<std::string>;
  struct Case {
    std::string a, b;
    V want;
  } cases[] = {
      {"a\nb\nc\n", "c\nb\nd\n", {"- a", "+ d"}},
      {"a\nb\n", "b\na\n", {}},                           // moved lines give nothing
      {"x\nx\nkeep\n", "keep\n", {"- x", "- x"}},         // one result per occurrence
      {"a\n\nb\n", "a\nb\n", {"- "}},                     // a blank line counts
      {"a\r\nb\r\n", "a\nb", {}},                         // CR before LF and the final line feed
      {"", "new\n", {"+ new"}},
      {"Same", "same", {"- Same", "+ same"}},             // exact comparison
      {"", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::line_diff(c.a, c.b), c.want) << c.a << "|" << c.b;

  std::string a, b;
  for (int i = 0; i < 300; ++i) a += "first " + std::to_string(i) + "\n";
  for (int i = 0; i < 200; ++i) b += "second " + std::to_string(i) + "\n";
  auto d = settings::line_diff(a, b);
  ASSERT_EQ(d.size(), 400u);
  EXPECT_EQ(d[0], "- first 0");
  EXPECT_EQ(d[299], "- first 299");
  EXPECT_EQ(d[300], "+ second 0");
  EXPECT_EQ(d[399], "+ second 99");
  auto d2 = settings::line_diff(b + b + b, "");
  ASSERT_EQ(d2.size(), 400u);
  EXPECT_EQ(d2.back(), "- second 199");
}
