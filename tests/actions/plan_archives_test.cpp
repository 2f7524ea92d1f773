// Archive plans: the archiver's arguments and working folder, and the names
// an extraction refuses, over checked-in archives (tests/fixtures/files,
// made by make_archives.py there).
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

namespace ap = actions::plan;
namespace fs = std::filesystem;
using actions::Plan;
using core::ErrorCode;
using nlohmann::json;

namespace {

// Each case goes as JSON text through Action::from_text and ap::plan, and comes back as a plan or
// an error whose code and whole message are compared. Planning an extraction already runs a
// listing program, so the results depend on the archive, on the target folder as it stands and on
// the tools that can be found. The plans themselves are not run here, which lets several cases
// share one target folder. A ScopedToolFolders object changes the tool lookup until it leaves
// scope, so the lines after it plan with those tools only.
core::AppResult<Plan> archive_preview(const json& action) {
  auto a = actions::Action::from_text(action.dump());
  if (!a) return std::move(a).error();
  return ap::plan(*a);
}

struct ArchiveRefusal {
  json action;
  ErrorCode code;
  std::string message;
};

// A case that was planned has no error to read, so it is recorded and skipped. The loop then goes
// on, and one run reports all the wrong rows. The action's JSON is printed because it is what
// tells the rows apart.
void expect_archive_refusals(const std::vector<ArchiveRefusal>& cases) {
  for (const auto& c : cases) {
    auto r = archive_preview(c.action);
    if (r) {
      ADD_FAILURE() << c.action.dump() << " was planned";
      continue;
    }
    EXPECT_EQ(r.error().code, c.code) << c.action.dump();
    EXPECT_EQ(r.error().message, c.message) << c.action.dump();
  }
}

// No format is passed: the planner has to pick the archiver itself, as seen below with unzip for
// Backup.ZIP and tar for good.tar.gz.
json extract(const std::string& archive, const std::string& dest) {
  return {{"kind", "archive_extract"}, {"archive", archive}, {"dest", dest}};
}
// The format goes in as given, so a bad one reaches the planner's own check. An empty source list
// becomes an empty JSON array, not a missing key.
json create(std::vector<std::string> sources, const std::string& dest, const std::string& format) {
  return {{"kind", "archive_create"}, {"sources", sources}, {"dest", dest}, {"format", format}};
}
std::string fixture_archive(const std::string& name) { return zorq_test::fixture("files/" + name).string(); }

// A folder of tools holding links to the machine's programs of these names.
void link_tools(const fs::path& dir, std::initializer_list<const char*> names) {
  // Call this before the tool folders are narrowed, because find_program must still see the
  // machine's own programs. A failed ASSERT leaves only this helper, and the calling test
  // continues. A name given twice would make create_symlink throw.
  for (const char* n : names) {
    auto found = core::exec::find_program(n);
    ASSERT_TRUE(found) << n;
    fs::create_symlink(*found, dir / n);
  }
}

}  // namespace

TEST(PlanArchives, ExtractRefusesUnsafeNames) {
  zorq_test::TempDir d;
  const std::string dest = d.path.string();
  const std::string lead = "Archive contains unsafe paths (absolute or '..'): ";
  // This text file serves twice: as an archive that tar cannot list, and as a destination that
  // exists but is no folder.
  zorq_test::write_file(d.path / "x.7z", "not an archive");
  // Tar's wording differs between machines, so the same listing is run here and its error text
  // becomes the expected message of the last row. The check asks only for a result; tar itself is
  // meant to fail on this file.
  auto peer = core::exec::run("tar", {"-tf", dest + "/x.7z"}, std::chrono::seconds(30));
  ASSERT_TRUE(peer);
  // Rows with two faults pin the order of the checks: archive path, archive existence,
  // destination, then member names. "rel.tar" into "rel" blames the archive, and evil.tar into
  // /etc blames /etc, not "../evil". A ".." anywhere in a name is enough: "three/.." would only
  // lead back to the target and is still refused. For the escaping, one backslash in a name is
  // listed by tar as two and appears as four in the message.
  expect_archive_refusals({
      {extract("rel.tar", "rel"), ErrorCode::InvalidInput, "Invalid path: rel.tar"},
      {extract(dest + "/missing.tar", "rel"), ErrorCode::NotFound, dest + "/missing.tar does not exist"},
      {extract(fixture_archive("evil.tar"), "rel"), ErrorCode::InvalidInput, "Invalid path: rel"},
      {extract(fixture_archive("evil.tar"), "/etc"), ErrorCode::Protected, "/etc is a protected location"},
      {extract(fixture_archive("evil.tar"), dest + "/x.7z"), ErrorCode::InvalidInput,
       dest + "/x.7z is not a directory"},
      {extract(fixture_archive("evil.tar"), dest), ErrorCode::Protected, lead + R"(["../evil"])"},
      {extract(fixture_archive("abs.tar"), dest), ErrorCode::Protected, lead + R"(["/abs"])"},
      {extract(fixture_archive("evil.zip"), dest), ErrorCode::Protected, lead + R"(["../evil"])"},
      // The first five, in the archive's order.
      {extract(fixture_archive("many-unsafe.tar"), dest), ErrorCode::Protected,
       lead + R"(["a/../../one", "/two", "three/..", "..", "../../five"])"},
      // Quotes and backslashes escaped once more (tar already writes "\\" and "\t").
      {extract(fixture_archive("quotes.tar"), dest), ErrorCode::Protected,
       lead + R"(["../say \"hi\"", "../back\\\\slash", "../tab\\there"])"},
      // A listing that failed checked nothing: its error is the answer.
      {extract(dest + "/x.7z", dest), ErrorCode::InvalidInput, "Cannot read archive: " + core::util::trim(peer->err)},
  });
}

// Link members: a link may point anywhere inside the target; one that
// leads out of it, and any member that would be written through a link (one
// in the archive or one already in the target folder), refuse the plan.
TEST(PlanArchives, ExtractRefusesLinksOutAndMembersThroughLinks) {
  // The second folder lies outside the target and becomes the destination of a link planted there
  // further down.
  zorq_test::TempDir d, elsewhere;
  const std::string dest = d.path.string();
  const std::string out = "Archive contains links that point outside the target: ";
  const std::string through = "Archive members would be written through a link: ";
  // The messages name the offending member, not where its link points. With "l/x" the link is a
  // parent folder of the member; with "l" it is the member's own path, so both have to be looked
  // at.
  expect_archive_refusals({
      {extract(fixture_archive("links.tar"), dest), ErrorCode::Protected, out + R"(["d/evil", "abs"])"},
      {extract(fixture_archive("links.zip"), dest), ErrorCode::Protected, out + R"(["evil"])"},
      {extract(fixture_archive("through.tar"), dest), ErrorCode::Protected, through + R"(["l/x"])"},
      {extract(fixture_archive("twice.tar"), dest), ErrorCode::Protected, through + R"(["l"])"},
  });
  // This must be planned before the link is made below: the same archive is accepted only while
  // the target has no "d" leading elsewhere. Planning writes nothing, so the name "d" is still
  // free for create_symlink.
  auto safe = archive_preview(extract(fixture_archive("safe-links.tar"), dest));
  ASSERT_TRUE(safe) << safe.error().message;
  EXPECT_EQ(safe->details, std::vector<std::string>{"4 entries; existing files are never overwritten"});
  // The same archive into a folder where "d" is already a link to elsewhere.
  fs::create_symlink(elsewhere.path, d.path / "d");
  // Three of the four entries lie below "d" and are refused, though the archive has not changed.
  // The planner therefore has to look at the target folder as well as the listing.
  expect_archive_refusals({
      {extract(fixture_archive("safe-links.tar"), dest), ErrorCode::Protected, through + R"(["d/f", "d/ok", "d/up"])"},
  });
}

TEST(PlanArchives, ExtractPlans) {
  zorq_test::TempDir d;
  const std::string dest = d.path.string();
  auto tar = archive_preview(extract(fixture_archive("good.tar.gz"), dest));
  ASSERT_TRUE(tar) << tar.error().message;
  EXPECT_EQ(tar->module, "files");
  EXPECT_EQ(tar->title, "Extract archive");
  EXPECT_EQ(tar->summary, fixture_archive("good.tar.gz") + " → " + dest);
  EXPECT_EQ(tar->details, std::vector<std::string>{"5 entries; existing files are never overwritten"});
  EXPECT_TRUE(tar->cancellable);
  EXPECT_FALSE(tar->native || tar->privileged || tar->confirm_phrase);
  // The promise in the details rests on the flags: --keep-old-files stops tar from replacing a
  // file, and -n makes unzip skip it. --no-same-owner keeps tar from restoring the archive's
  // owners when it runs as root.
  EXPECT_EQ(tar->commands, std::vector<std::string>{"tar --no-same-owner --keep-old-files -xf " +
                                                    fixture_archive("good.tar.gz") + " -C " + dest});
  // The upper-case extension must still lead to unzip.
  auto zip = archive_preview(extract(fixture_archive("Backup.ZIP"), dest));
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(zip->details, std::vector<std::string>{"3 entries; existing files are never overwritten"});
  EXPECT_EQ(zip->commands,
            std::vector<std::string>{"unzip -n -q " + fixture_archive("Backup.ZIP") + " -d " + dest});

  // Without unzip a zip cannot even be listed.
  zorq_test::TempDir tools;
  // gzip is linked beside tar because tar starts it to read a .tar.gz; unzip is the one tool left
  // out.
  link_tools(tools.path, {"tar", "gzip"});
  {
    // The inner block ends this restriction before the fake tar below is set up.
    core::exec::ScopedToolFolders only(std::vector<std::string>{tools.path.string()});
    auto r = archive_preview(extract(fixture_archive("Backup.ZIP"), dest));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::MissingDependency);
    EXPECT_EQ(r.error().message, "'unzip' is not installed");
    // With the same tools a tar archive is still planned, so a missing unzip stops zip archives
    // only.
    EXPECT_TRUE(archive_preview(extract(fixture_archive("good.tar.gz"), dest)));
  }

  // A listing cut at 100,000 names leaves the rest unchecked.
  zorq_test::write_file(tools.path / "fake/tar", "#!/bin/sh\nseq 1 100001\n");
  // The script is started as a program, so it needs the execute bit. It ignores its arguments and
  // prints one number per line, each counted as an entry.
  fs::permissions(tools.path / "fake/tar", fs::perms::owner_all);
  core::exec::ScopedToolFolders fake(std::vector<std::string>{(tools.path / "fake").string()});
  // 100001 lines are one over the limit, and the plan is refused outright instead of being built
  // on the names that were read.
  auto cut = archive_preview(extract(fixture_archive("good.tar.gz"), dest));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, ErrorCode::Protected);
  EXPECT_EQ(cut.error().message, "Archive lists more than 100000 entries; not all of its paths can be checked");
  // Exactly 100000 entries are still accepted. The mode is not set again, so this rewrite has to
  // leave the script executable.
  zorq_test::write_file(tools.path / "fake/tar", "#!/bin/sh\nseq 1 100000\n");
  auto full = archive_preview(extract(fixture_archive("good.tar.gz"), dest));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->details, std::vector<std::string>{"100000 entries; existing files are never overwritten"});
}

TEST(PlanArchives, CreateArgumentsAndWorkingFolder) {
  zorq_test::TempDir d;
  const std::string base = d.path.string();
  // "docs" is used both as a source and as a destination that already exists. "-TT" is a file
  // whose name zip would take for an option.
  fs::create_directories(d.path / "docs");
  zorq_test::write_file(d.path / "a.txt", "a");
  zorq_test::write_file(d.path / "-TT", "t");
  zorq_test::write_file(d.path / "sub/x", "x");
  // The first five rows also carry the format "bad", yet report something else: sources and
  // destination are checked before the format. The last row has "/" among its sources and still
  // reports the destination, so that check comes before the one for the root folder.
  expect_archive_refusals({
      {create({}, "rel", "bad"), ErrorCode::InvalidInput, "No files selected"},
      {create({base + "/missing"}, "rel", "bad"), ErrorCode::NotFound, base + "/missing does not exist"},
      {create({base + "/a.txt"}, "rel", "bad"), ErrorCode::InvalidInput, "Invalid path: rel"},
      {create({base + "/a.txt"}, "/etc/a.tgz", "bad"), ErrorCode::Protected, "Protected location"},
      {create({base + "/a.txt"}, base + "/docs", "bad"), ErrorCode::InvalidInput, "Destination exists"},
      {create({base + "/a.txt"}, base + "/o", "tar.bz2"), ErrorCode::InvalidInput,
       "Format must be tar.gz, tar.xz, tar.zst or zip"},
      {create({base + "/a.txt"}, base + "/o", "-zip"), ErrorCode::InvalidInput,
       "Format must be tar.gz, tar.xz, tar.zst or zip"},
      {create({"/"}, base + "/o", "tar.gz"), ErrorCode::InvalidInput, "The root folder cannot be archived"},
      // A protected source may be read.
      {create({"/etc/passwd", "/"}, "/etc/o.tgz", "tar.gz"), ErrorCode::Protected, "Protected location"},
  });

  struct CreateCase {
    std::vector<std::string> sources;
    std::string format;
    std::string program;
    std::vector<std::string> args;
  };
  // The name has no extension, so the archiver can only come from the format. It is absolute, so
  // zip's working folder does not move it. Nothing creates it, and every case can reuse it.
  const std::string out = base + "/o";
  // Names are shortened against the parent of the first source. In the row starting with sub/x
  // that parent is sub: "x" is relative to it, a.txt lies outside and stays absolute, and sub
  // itself becomes ".". A trailing slash changes nothing: "docs/" still gives "docs". The "--"
  // keeps "-TT" a file name.
  const CreateCase cases[] = {
      {{base + "/docs", base + "/a.txt"}, "tar.gz", "tar", {"-C", base, "-czf", out, "--", "docs", "a.txt"}},
      {{base + "/docs"}, "tar.xz", "tar", {"-C", base, "-cJf", out, "--", "docs"}},
      {{base + "/docs/"}, "tar.zst", "tar", {"-C", base, "--zstd", "-cf", out, "--", "docs"}},
      {{base + "/docs", base + "/a.txt"}, "zip", "zip", {"-r", "-q", out, "--", "docs", "a.txt"}},
      // Outside the first source's folder a source keeps its whole path; the folder itself is ".".
      {{base + "/sub/x", base + "/a.txt", base + "/sub"}, "zip", "zip", {"-r", "-q", out, "--", "x", base + "/a.txt", "."}},
      {{base + "/-TT"}, "zip", "zip", {"-r", "-q", out, "--", "-TT"}},
      {{"/etc/passwd"}, "tar.gz", "tar", {"-C", "/etc", "-czf", out, "--", "passwd"}},
  };
  for (const auto& c : cases) {
    auto r = archive_preview(create(c.sources, out, c.format));
    ASSERT_TRUE(r) << c.format << ": " << r.error().message;
    EXPECT_EQ(r->title, "Create " + c.format + " archive");
    EXPECT_EQ(r->summary, out);
    EXPECT_TRUE(r->cancellable);
    EXPECT_FALSE(r->native || r->privileged);
    // The size is asserted first because the lines below index the step.
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_EQ(r->steps[0].prog, c.program);
    EXPECT_EQ(r->steps[0].args, c.args) << c.format;
    // zip names its members relative to where it runs; tar has -C.
    EXPECT_EQ(r->steps[0].cwd, c.program == "zip" ? std::optional<std::string>(ap::parent_text(c.sources[0]))
                                                  : std::nullopt);
  }
  // The working folder is never shown or written.
  auto zip = archive_preview(create({base + "/-TT"}, out, "zip"));
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->commands, std::vector<std::string>{"zip -r -q " + out + " -- -TT"});
  // The whole step object is compared, so a working folder written under any key would fail here,
  // although the step does carry one in memory.
  EXPECT_EQ(json::parse(zip->serialize())["steps"][0],
            (json{{"prog", "zip"}, {"args", {"-r", "-q", out, "--", "-TT"}}, {"progress", "lines"}}));

  // Source, destination and format are all valid here, which leaves the absent program as the only
  // reason to refuse. The folder is declared before the scope object and so outlives it.
  zorq_test::TempDir empty;
  core::exec::ScopedToolFolders none(std::vector<std::string>{empty.path.string()});
  auto missing = archive_preview(create({base + "/a.txt"}, out, "zip"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::MissingDependency);
  EXPECT_EQ(missing.error().message, "'zip' is not installed");
}
