// Archive plans: create with tar or zip, extract with tar or unzip.
#include <sys/stat.h>

#include <map>
#include <set>

#include <fmt/core.h>

#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/files/archive.hpp"

namespace actions::plan {

namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;

// Plans the packing and unpacking of archives, and refuses to unpack one whose members could land
// outside the chosen folder. Creating takes its tar or zip words from a table and names the
// members relative to the first source's folder. Extracting lists the archive, then checks member
// names, link targets and members written through links, in that order. The first check that finds
// something refuses the plan and quotes at most kShownUnsafe names; only after all three is a tar
// or unzip step built.
constexpr size_t kShownUnsafe = 5;

struct Archiver {
  std::string_view format;
  std::string_view program;
  std::vector<std::string_view> leading;  // the destination goes where "" stands
};

// The destination's slot must directly follow the "f" option, which takes the next word as its
// file: tar.gz gives "-czf DEST --". The members come after "--".
const Archiver kArchivers[] = {
    {"tar.gz", "tar", {"-czf", "", "--"}},
    {"tar.xz", "tar", {"-cJf", "", "--"}},
    {"tar.zst", "tar", {"--zstd", "-cf", "", "--"}},
    // A member name could read as one of zip's options: "--" ends them.
    {"zip", "zip", {"-q", "", "--"}},
};

void escape_into(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the second block of control characters.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
}

// A member name as a path inside the target: no "." components, no
// empty ones, no final "/".
std::vector<std::string_view> components(std::string_view name) {
  // "./a//b/" gives "a" and "b"; ".." is kept. The parts are views into `name`, which must outlive
  // them.
  std::vector<std::string_view> out;
  for (size_t start = 0; start <= name.size();) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view c = name.substr(start, slash - start);
    if (!c.empty() && c != ".") out.push_back(c);
    start = slash + 1;
  }
  return out;
}

// Joins only the first `count` parts, which lets the caller build each parent folder's name;
// `count` must not exceed the number of parts.
std::string joined(const std::vector<std::string_view>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Whether a link member leads outside the target: an absolute target, or
// one that climbs above the target from the link's own folder. A hard link
// names another member, from the target's top.
bool link_leaves_target(const files::ArchiveLink& link) {
  if (link.target.empty() || link.target.starts_with('/')) return true;
  if (link.hard) return unsafe_entry(link.target);
  auto parts = components(link.name);
  // For the link "a/b/l" the depth starts at 2. The target "../../x" goes 1, 0, 1 and stays
  // inside; "../../../x" reaches -1 and leaves.
  long depth = parts.empty() ? 0 : static_cast<long>(parts.size()) - 1;  // the link's folder
  for (size_t start = 0; start <= link.target.size();) {
    size_t slash = link.target.find('/', start);
    if (slash == std::string::npos) slash = link.target.size();
    std::string_view c = std::string_view(link.target).substr(start, slash - start);
    if (c == "..") {
      // Tested at each step, not at the end, so a target that climbs out and comes back in is
      // refused too.
      if (--depth < 0) return true;
    } else if (!c.empty() && c != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return false;
}

// Members that would be written through a link: below a symbolic-link
// member, a second member of a link's name, or below a link already in the
// target folder.
std::vector<std::string> written_through_links(const std::vector<std::string>& names,
                                               const std::vector<files::ArchiveLink>& links, const std::string& dest) {
  // Names are stored in their joined form, so "./a/l" and "a/l" count as the same link.
  std::set<std::string> symlinks;
  for (const auto& l : links)
    if (!l.hard) symlinks.insert(joined(components(l.name), components(l.name).size()));
  std::map<std::string, int> seen;
  std::map<std::string, bool> in_target;  // folder prefix -> is a link in the target now
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (out.size() >= kShownUnsafe) break;
    auto parts = components(name);
    bool through = false;
    const std::string whole = joined(parts, parts.size());
    // Only names that belong to a symbolic link are counted. The first is taken as the link
    // itself; a second would be written where the link points.
    if (symlinks.count(whole) && ++seen[whole] > 1) through = true;
    // Looks at the parent folders only: for "a/b/c" these are "a" and "a/b". The full name was
    // handled above.
    for (size_t n = 1; n < parts.size() && !through; ++n) {
      const std::string prefix = joined(parts, n);
      if (symlinks.count(prefix)) through = true;
      auto [it, fresh] = in_target.try_emplace(prefix, false);
      // Each folder is looked up on disk once, however many members lie below it.
      if (fresh) {
        struct stat st {};
        // lstat looks at the link itself, where stat would follow it and report the folder behind
        // it. A folder that does not exist yet counts as no link.
        it->second = ::lstat((dest + "/" + prefix).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      }
      if (it->second) through = true;
    }
    if (through) out.push_back(name);
  }
  return out;
}

}  // namespace

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    // Member names can be any bytes, so they are repaired to valid UTF-8 before escaping.
    escape_into(out, core::util::repair_utf8(std::string_view(names[i])));
    out += '"';
  }
  return out + "]";
}

bool unsafe_entry(std::string_view name) {
  if (name.starts_with('/')) return true;
  // Only a whole ".." component counts: "a..b" passes, while "a/../b" is refused although it would
  // end up inside.
  for (size_t start = 0; start <= name.size();) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

AppResult<Plan> archive_create(const std::vector<std::string>& sources, const std::string& dest,
                               const std::string& format, const Machine& m) {
  if (auto r = check_paths(sources, PathGuard::None); !r) return std::move(r).error();
  auto v = core::util::validate_path(dest);
  if (!v) return std::move(v).error();
  if (core::util::is_protected_path(*v)) return AppError::make(ErrorCode::Protected, "Protected location");
  struct stat st;
  // tar would replace an existing file and zip would add to an existing archive, so neither is
  // started on one.
  if (::stat(dest.c_str(), &st) == 0) return AppError::invalid("Destination exists");
  const Archiver* archiver = nullptr;
  for (const auto& a : kArchivers)
    if (a.format == format) archiver = &a;
  if (!archiver) return AppError::invalid("Format must be tar.gz, tar.xz, tar.zst or zip");
  if (auto r = require_tool(m.host, archiver->program); !r) return std::move(r).error();
  // Members are named relative to the first source's folder; the root has
  // no folder above it.
  if (!final_name(sources.front())) return AppError::invalid("The root folder cannot be archived");
  // The raw text is kept for cutting the members' names; the repaired copy is what the step is
  // given.
  const std::string base_raw = parent_text(sources.front());
  const std::string base = core::util::repair_utf8(std::string_view(base_raw));

  // tar changes folder itself with -C. zip has no such option, so its step starts in that folder
  // through `cwd`, and it needs -r to go into folders.
  const bool zip = archiver->program == "zip";
  std::vector<Arg> args;
  if (zip) args.emplace_back("-r");
  else args.insert(args.end(), {"-C", base});
  // The table's words arrive as run-time strings, which Arg would mark as values, and the executor
  // would refuse "-czf". The destination stays a value.
  for (auto a : archiver->leading) args.push_back(a.empty() ? Arg(dest) : Arg::opt(std::string(a)));
  for (const auto& s : sources) args.push_back(relative_to(s, base_raw));
  Step step = Step::make(std::string(archiver->program), std::move(args));
  if (zip) step.cwd = base;

  Plan p = Plan::make("files", fmt::format("Create {} archive", format), dest);
  p.cancellable = true;
  p.add_step(std::move(step));
  return std::move(p).finish();
}

AppResult<Plan> archive_extract(const std::string& archive, const std::string& dest, const Machine& m) {
  std::vector<std::string> one{archive};
  if (auto r = check_paths(one, PathGuard::None); !r) return std::move(r).error();
  if (auto r = require_dir(dest); !r) return std::move(r).error();
  // Names that were never listed were never checked: a listing that failed
  // or stopped short refuses the plan.
  auto listing = files::archive_list(m.host, archive);
  if (!listing) return std::move(listing).error();
  if (listing->cut)
    return AppError::make(ErrorCode::Protected,
                          fmt::format("Archive lists more than {} entries; not all of its paths can be checked",
                                      files::kArchiveListMax));
  std::vector<std::string> unsafe;
  for (const auto& name : listing->names)
    if (unsafe_entry(name) && unsafe.size() < kShownUnsafe) unsafe.push_back(name);
  if (!unsafe.empty())
    return AppError::make(ErrorCode::Protected,
                          fmt::format("Archive contains unsafe paths (absolute or '..'): {}", quoted_list(unsafe)));
  auto links = files::archive_links(m.host, archive, *listing);
  if (!links) return std::move(links).error();
  std::vector<std::string> leaving;
  for (const auto& link : *links)
    if (link_leaves_target(link) && leaving.size() < kShownUnsafe) leaving.push_back(link.name);
  if (!leaving.empty())
    return AppError::make(ErrorCode::Protected,
                          fmt::format("Archive contains links that point outside the target: {}", quoted_list(leaving)));
  // Comes last because it needs the links read above and also looks at what the target folder
  // holds now.
  if (auto through = written_through_links(listing->names, *links, dest); !through.empty())
    return AppError::make(ErrorCode::Protected,
                          fmt::format("Archive members would be written through a link: {}", quoted_list(through)));

  Step step;
  // The file's name picks the tool, not its content.
  if (files::is_zip_name(archive)) {
    if (auto r = require_tool(m.host, "unzip"); !r) return std::move(r).error();
    // -n makes unzip skip files that already exist.
    step = Step::make("unzip", {"-n", "-q", archive, "-d", dest});
  } else {
    // --no-same-owner gives the files to the extracting user instead of the owners stored in the
    // archive. With --keep-old-files tar reports an existing file as an error rather than
    // replacing it.
    step = Step::make("tar", {"--no-same-owner", "--keep-old-files", "-xf", archive, "-C", dest});
  }
  Plan p = Plan::make("files", "Extract archive", fmt::format("{} → {}", archive, dest));
  p.cancellable = true;
  p.add_step(std::move(step));
  p.detail(fmt::format("{} entries; existing files are never overwritten", listing->names.size()));
  return std::move(p).finish();
}

}  // namespace actions::plan
