/*
 * Lists archives, tests them and finds the links inside them by running unzip, tar and the
 * compression tools. Listing and testing check the path and file type before a tool opens
 * anything. archive_links takes the listing made by archive_list, runs a detailed listing of the
 * same file and pairs the two line by line. When they do not agree it refuses, because a link that
 * went unnoticed is worse than an archive turned down.
 */
#include "modules/files/archive.hpp"

#include <sys/stat.h>

#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/file_kind.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/files/content.hpp"

namespace files {

// The name alone decides, ignoring case. Listing and link check both ask here, so they use the
// same tool for the same path.
bool is_zip_name(std::string_view path) {
  return core::util::lower_utf8(core::util::repair_utf8(path)).ends_with(".zip");
}

ArchiveListing listing_from_output(std::string_view output) {
  auto lines = core::util::split_lines(output);
  ArchiveListing out;
  // Exactly kArchiveListMax names is still a full listing; one more sets cut and is dropped.
  out.cut = lines.size() > kArchiveListMax;
  if (out.cut) lines.resize(kArchiveListMax);
  out.names.assign(lines.begin(), lines.end());
  return out;
}

namespace {
// A FIFO or a device would hold the tool until its time-out (or stream for
// ever): only a regular file (a link to one counts) is an archive to open.
core::AppResult<void> check_regular(const std::string& p) {
  struct stat st {};
  // stat follows links, so a link to a FIFO is refused as well. A path that stat cannot read
  // passes, which leaves the error message to the tool.
  if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cannot read archive: {} is {}, not a regular file",
                                            core::util::repair_utf8(p), core::util::kind_of_mode(st.st_mode)));
  return {};
}
}  // namespace

core::AppResult<ArchiveListing> archive_list(const core::Host& host, std::string_view path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return std::move(valid).error();
  const std::string p(path);
  if (auto regular = check_regular(p); !regular) return std::move(regular).error();
  if (core::util::in_kernel_folders(p))
    return core::AppError::make(core::ErrorCode::InvalidInput, std::string(kernel_files_refusal()));
  // "--" keeps a path beginning with "-" from being read as an unzip option; tar takes the path as
  // the value of -f.
  auto run = is_zip_name(path) ? host.run("unzip", {"-Z1", "--", p}, std::chrono::seconds(30))
                               : host.run("tar", {"-tf", p}, std::chrono::seconds(30));
  if (!run) return std::move(run).error();
  // Names printed before a failure are thrown away, so a partial listing is not taken for a whole
  // one.
  if (run->code != 0)
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cannot read archive: {}", core::util::trim(run->err)));
  return listing_from_output(run->out);
}

namespace {

// The text after the first `count` words of a line and the one space after
// them, or nothing.
std::optional<std::string_view> after_words(std::string_view line, int count) {
  // Several spaces before a word are skipped, but just one after the last word, so a name that
  // begins with a space survives: two words of "a  b  x" leave " x".
  size_t i = 0;
  for (int w = 0; w < count; ++w) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) return std::nullopt;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  if (i >= line.size() || line[i] != ' ') return std::nullopt;
  return line.substr(i + 1);
}

// Each link costs a separate unzip run, so the number of links bounds the work.
constexpr size_t kZipLinksMax = 1000;

}  // namespace

std::optional<std::vector<ArchiveLink>> links_from_tar_verbose(std::string_view output,
                                                               const std::vector<std::string>& names) {
  auto lines = core::util::split_lines(output);
  // Names and lines are paired by index. A listing that was cut has fewer names than the detailed
  // output has lines, so it ends here too.
  if (lines.size() != names.size()) return std::nullopt;
  std::vector<ArchiveLink> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // The mode's first letter is "l" for a symbolic link and "h" for a hard link; other entries
    // are skipped without comparing their names.
    if (line.empty() || (line[0] != 'l' && line[0] != 'h')) continue;
    // mode, owner/group, size, date, time; then the name exactly as the
    // plain listing gave it, then the link's part.
    auto rest = after_words(line, 5);
    const std::string_view sep = line[0] == 'l' ? " -> " : " link to ";
    // The separator is expected right behind the known name, not searched for, since a name may
    // contain " -> " itself: for the name "a -> b" the text "a -> b -> c" gives the target "c".
    if (!rest || !rest->starts_with(names[i]) || rest->substr(names[i].size()).substr(0, sep.size()) != sep)
      return std::nullopt;
    out.push_back({names[i], std::string(rest->substr(names[i].size() + sep.size())), line[0] == 'h'});
  }
  return out;
}

std::optional<std::vector<std::string>> zip_link_names(std::string_view output, const std::vector<std::string>& names) {
  auto lines = core::util::split_lines(output);
  // "Archive:" and "Zip file size:" above the entries, the totals below.
  if (lines.size() != names.size() + 3) return std::nullopt;
  std::vector<std::string> out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The two heading lines shift entry i to line i + 2.
    std::string_view line = lines[i + 2];
    // mode, version, system, size, flags, method, date, time; then the name.
    auto rest = after_words(line, 8);
    // Each entry has to match its name in full, links or not, so one shifted line rejects the
    // listing.
    if (!rest || *rest != names[i]) return std::nullopt;
    if (!line.empty() && line[0] == 'l') out.push_back(names[i]);
  }
  return out;
}

// Expects the listing archive_list gave for the same path. A tool that cannot run returns its own
// error; a non-zero exit or a mismatch is reported as Protected.
core::AppResult<std::vector<ArchiveLink>> archive_links(const core::Host& host, std::string_view path,
                                                        const ArchiveListing& listing) {
  if (listing.names.empty()) return std::vector<ArchiveLink>{};
  const std::string p(path);
  auto unreadable = [&](std::string_view why) {
    return core::AppError::make(core::ErrorCode::Protected,
                                fmt::format("The archive's links cannot be checked: {}", why));
  };
  if (!is_zip_name(path)) {
    auto run = host.run("tar", {"-tvf", p}, std::chrono::seconds(30));
    if (!run) return std::move(run).error();
    if (run->code != 0) return unreadable(core::util::trim(run->err));
    auto links = links_from_tar_verbose(run->out, listing.names);
    if (!links) return unreadable("the detailed listing does not match the names");
    return std::move(*links);
  }
  auto run = host.run("unzip", {"-Z", "--", p}, std::chrono::seconds(30));
  if (!run) return std::move(run).error();
  if (run->code != 0) return unreadable(core::util::trim(run->err));
  auto names = zip_link_names(run->out, listing.names);
  if (!names) return unreadable("the detailed listing does not match the names");
  if (names->size() > kZipLinksMax) return unreadable(fmt::format("more than {} links", kZipLinksMax));
  std::vector<ArchiveLink> out;
  for (const auto& name : *names) {
    // unzip reads a member name as a pattern: one with pattern characters
    // could name other members.
    if (name.find_first_of("*?[]\\") != std::string::npos) return unreadable(fmt::format("link name {}", name));
    // A zip stores a link's target as the content of the member, so printing the member yields the
    // target.
    auto target = host.run("unzip", {"-p", "--", p, name}, std::chrono::seconds(30));
    if (!target) return std::move(target).error();
    if (target->code != 0) return unreadable(core::util::trim(target->err));
    out.push_back({name, target->out, false});
  }
  return out;
}

// ".tar.gz" ends in ".gz" and goes to gzip, which checks the compressed stream and not the tar
// inside it. ".tgz" does not end in ".gz" and needs its own test. Names with no known ending go to
// tar.
ArchiveTool archive_test_tool(std::string_view path) {
  const std::string p(path);
  const std::string low = core::util::lower_utf8(core::util::repair_utf8(path));
  if (low.ends_with(".zip")) return {"unzip", {"-tq", "--", p}};
  if (low.ends_with(".gz") || low.ends_with(".tgz")) return {"gzip", {"-t", "--", p}};
  if (low.ends_with(".xz")) return {"xz", {"-t", "--", p}};
  if (low.ends_with(".zst")) return {"zstd", {"-t", "-q", "--", p}};
  if (low.ends_with(".bz2")) return {"bzip2", {"-t", "--", p}};
  return {"tar", {"-tf", p}};
}

// The cut mark is not passed on, so a caller sees at most kArchiveListMax names without being told
// of more.
core::AppResult<core::json> archive_names(const core::Host& host, std::string_view path) {
  auto l = archive_list(host, path);
  if (!l) return std::move(l).error();
  return nlohmann::json(std::move(l->names));
}

// Refusals come back as availability replies. An archive that fails its test is still an available
// reply, with "ok" false and the tool's output.
core::Envelope archive_test(const core::Host& host, std::string_view path) {
  if (!core::util::validate_path(path)) return modules::avail(modules::Status::Unsupported, "Invalid path", nullptr);
  // What the preview keeps closed no other reader opens.
  if (is_key_path(path))
    return modules::avail(modules::Status::PermissionRequired,
                          "Archive tests are disabled for private keys and credential stores", nullptr);
  if (auto regular = check_regular(std::string(path)); !regular)
    return modules::avail(modules::Status::Unsupported, regular.error().message, nullptr);
  if (core::util::in_kernel_folders(path))
    return modules::avail(modules::Status::Unsupported, "Choose an archive file", nullptr);
  const ArchiveTool tool = archive_test_tool(path);
  auto run = host.run(tool.program, tool.args, std::chrono::seconds(30));
  if (!run) return modules::avail(modules::Status::Unsupported, run.error().message, nullptr);
  // A second run after the test, made to count the entries. Its failure leaves "entries" null
  // without changing "ok", and the count stops at kArchiveListMax.
  auto listed = archive_list(host, path);
  return modules::ok(
      nlohmann::json{{"ok", run->code == 0},
                     {"output", core::exec::truncate(run->out + run->err, 4000)},
                     {"entries", listed ? nlohmann::json(listed->names.size()) : nlohmann::json(nullptr)}});
}

}  // namespace files
