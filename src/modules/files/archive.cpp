#include "modules/files/archive.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"

namespace files {

bool is_zip_name(std::string_view path) {
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".zip";
}

ArchiveListing listing_from_output(std::string_view output) {
  auto lines = core::util::split_lines(output);
  ArchiveListing out;
  out.cut = lines.size() > kArchiveListMax;
  if (out.cut) lines.resize(kArchiveListMax);
  out.names.assign(lines.begin(), lines.end());
  return out;
}

core::AppResult<ArchiveListing> archive_list(std::string_view path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return std::move(valid).error();
  const std::string p(path);
  auto run = is_zip_name(path) ? core::exec::run("unzip", {"-Z1", "--", p}, std::chrono::seconds(30))
                                 : core::exec::run("tar", {"-tf", p}, std::chrono::seconds(30));
  if (!run) return std::move(run).error();
  if (run->code != 0)
    return core::AppError::make(core::ErrorCode::InvalidInput,
                                fmt::format("Cannot read archive: {}", core::util::trim(run->stderr)));
  return listing_from_output(run->stdout);
}

}  // namespace files
