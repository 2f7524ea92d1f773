#include "modules/files/archive.hpp"

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/file_kind.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "core/util/validate.hpp"

namespace files {

bool is_zip_name(std::string_view path) {
  return core::util::lower_utf8(core::util::repair_utf8(path)).ends_with(".zip");
}

ArchiveListing listing_from_output(std::string_view output) {
  auto lines = core::util::split_lines(output);
  ArchiveListing out;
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
  if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cannot read archive: {} is {}, not a regular file",
                                            core::util::repair_utf8(p), core::util::kind_of_mode(st.st_mode)));
  return {};
}
}  // namespace

core::AppResult<ArchiveListing> archive_list(std::string_view path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return std::move(valid).error();
  const std::string p(path);
  if (auto regular = check_regular(p); !regular) return std::move(regular).error();
  auto run = is_zip_name(path) ? core::exec::run("unzip", {"-Z1", "--", p}, std::chrono::seconds(30))
                                 : core::exec::run("tar", {"-tf", p}, std::chrono::seconds(30));
  if (!run) return std::move(run).error();
  if (run->code != 0)
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cannot read archive: {}", core::util::trim(run->stderr)));
  return listing_from_output(run->stdout);
}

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

core::AppResult<core::json> archive_names(std::string_view path) {
  auto l = archive_list(path);
  if (!l) return std::move(l).error();
  return nlohmann::json(std::move(l->names));
}

core::Envelope archive_test(std::string_view path) {
  if (!core::util::validate_path(path)) return modules::avail("unsupported", "Invalid path", nullptr);
  if (auto regular = check_regular(std::string(path)); !regular)
    return modules::avail("unsupported", regular.error().message, nullptr);
  const ArchiveTool tool = archive_test_tool(path);
  auto run = core::exec::run(tool.program, tool.args, std::chrono::seconds(30));
  if (!run) return modules::avail("unsupported", run.error().message, nullptr);
  auto listed = archive_list(path);
  return modules::ok(nlohmann::json{
      {"ok", run->code == 0},
      {"output", core::exec::truncate(run->stdout + run->stderr, 4000)},
      {"entries", listed ? nlohmann::json(listed->names.size()) : nlohmann::json(nullptr)}});
}

}  // namespace files
