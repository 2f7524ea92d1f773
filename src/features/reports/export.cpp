/*
 * Turns a freshly generated report into files in a chosen folder. The folder is opened and checked
 * before any section runs; then the report is built, its strings masked, rendered as text and
 * written under a temporary name that is renamed into place. A PDF needs two more steps: the HTML
 * is saved first, because the converters read it from disk, and a Document is built from the same
 * masked data for the built-in drawing. The audit entry comes last, once the files are there.
 */
#include "features/reports/export.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "features/reports/pdf_module.hpp"
#include "features/reports/report.hpp"

namespace reports {
namespace fs = std::filesystem;
using core::json;

namespace {

// One answer for a protected path, a folder that cannot be opened and a descriptor whose path
// cannot be read back.
constexpr std::string_view kChooseFolder = "Choose a folder in your home or on removable media";

// The folder as opened now: the checks ran on its path, the writes go
// through this descriptor, and what it names must pass the same rule.
core::AppResult<int> open_destination(const fs::path& dest) {
  if (core::util::is_protected_path(dest) || core::util::canonical_protected(dest, false))
    return core::AppError::invalid(std::string(kChooseFolder));
  int fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return core::AppError::invalid(std::string(kChooseFolder));
  std::error_code ec;
  // The kernel's link names the directory really opened. If a link in `dest` was changed after the
  // first check, this path shows where it led and is judged again.
  fs::path opened = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec || core::util::canonical_protected(opened, false)) {
    ::close(fd);
    return core::AppError::invalid(std::string(kChooseFolder));
  }
  // The caller owns the descriptor; export_report puts it into a UniqueFd at once.
  return fd;
}

// A new file of our own (O_EXCL, never through a link) renamed over `name`.
core::AppResult<void> write_new(int dirfd, const std::string& name, std::string_view text) {
  // Only a name already taken leads to another try; other failures return at once, and the
  // sixteenth clash ends in EEXIST.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string tmp = fmt::format(".{}.{}-{}.tmp", name, ::getpid(), ::random());
    // The rename keeps the mode, so the finished file is readable by its owner alone.
    int fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return core::AppError::from_errno(errno);
    }
    // `err` keeps the first failure. The close runs in any case, but the rename only after a full
    // write and a good close, so an older file called `name` is not replaced by half a text.
    int err = core::util::write_all(fd, text);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) err = errno;
    if (err != 0) {
      ::unlinkat(dirfd, tmp.c_str(), 0);
      return core::AppError::from_errno(err);
    }
    return {};
  }
  return core::AppError::from_errno(EEXIST);
}

// O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then turns away. A
// file shorter than five bytes fails too.
bool starts_as_pdf(int dirfd, const std::string& name) {
  int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  core::util::UniqueFd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char head[5];
  return ::read(fd, head, sizeof head) == 5 && std::string_view(head, 5) == "%PDF-";
}

std::vector<std::string> wkhtmltopdf_args(const std::string& html, const std::string& pdf) {
  return {"-q", html, pdf};
}
// Here the output path sits inside a flag, while wkhtmltopdf takes it as the last argument. Both
// builders share one signature, so to_pdf can call either through Converter::args.
std::vector<std::string> chromium_args(const std::string& html, const std::string& pdf) {
  return {"--headless", "--disable-gpu", "--print-to-pdf=" + pdf, html};
}

}  // namespace

PdfOptions pdf_options_for(bool as_root) {
  // The order is the preference, since to_pdf stops at the first that yields a PDF. For root the
  // list shrinks to wkhtmltopdf.
  const Converter all[] = {{"wkhtmltopdf", wkhtmltopdf_args, true},
                           {"chromium", chromium_args, false},
                           {"google-chrome", chromium_args, false}};
  PdfOptions options{{}, std::chrono::milliseconds(60'000), true};
  // A converter that would only refuse to start costs its start-up and
  // then the drawing anyway.
  for (const Converter& c : all)
    if (c.runs_as_root || !as_root) options.converters.push_back(c);
  return options;
}

PdfOptions default_pdf_options() { return pdf_options_for(::geteuid() == 0); }

std::optional<std::string> to_pdf(const core::Host& host, const std::string& html, const std::string& pdf,
                                  const Document& doc, const PdfOptions& options) {
  fs::path target(pdf);
  fs::path folder = target.parent_path();
  std::string name = target.filename().string();
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return std::nullopt;
  core::util::UniqueFd dir(dirfd);
  // Converters write into a folder only we can enter, under a name nobody
  // can have planted; the result is moved into place only when it is a PDF.
  std::string work_template = (folder / ".zorq-pdf-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so it needs the string's own buffer, and
  // creates the folder with mode 0700.
  if (!::mkdtemp(work_template.data())) return std::nullopt;
  fs::path work(work_template);
  std::string work_name = work.filename().string();
  // The same file has two names: `inner` is relative to `dirfd` for the *at calls, such as
  // ".zorq-pdf-a1B2c3/x.pdf", and `out` below is the full path a converter needs.
  std::string inner = work_name + "/" + name;
  std::optional<std::string> made;
  for (const Converter& c : options.converters) {
    if (!host.has_tool(c.program)) continue;
    std::string out = (work / name).string();
    auto run = host.run(c.program, c.args(html, out), options.timeout);
    // Private like the HTML beside it, whatever mode the converter chose.
    bool ok = run && run.value().code == 0 && starts_as_pdf(dirfd, inner) &&
              ::fchmodat(dirfd, inner.c_str(), 0600, 0) == 0;
    // A failed rename counts like a failed converter: its output is unlinked and the next one gets
    // its turn.
    if (ok && ::renameat(dirfd, inner.c_str(), dirfd, name.c_str()) == 0) {
      made = pdf;
      break;
    }
    ::unlinkat(dirfd, inner.c_str(), 0);
  }
  if (!made && options.draw_fallback) {
    // O_EXCL can succeed here because the loop unlinked what each failed converter left under this
    // name.
    int fd = ::openat(dirfd, inner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      auto drawn = draw_pdf(doc, fd);
      // Closed before the rename and its result checked, as a write error may show up only at
      // close.
      bool closed = ::close(fd) == 0;
      if (drawn && closed && ::renameat(dirfd, inner.c_str(), dirfd, name.c_str()) == 0) made = pdf;
    }
  }
  std::error_code ec;
  // Runs after success and failure alike. With `ec` a failed removal does not throw, and the
  // result stands.
  fs::remove_all(work, ec);
  return made;
}

core::AppResult<core::Envelope> export_report(const core::Host& host, std::string_view kind, std::string_view format,
                                              std::string_view dest, const json& args) {
  auto checked = core::util::validate_path(dest);
  if (!checked) return std::move(checked).error();
  auto opened = open_destination(checked.value());
  if (!opened) return std::move(opened).error();
  core::util::UniqueFd dir(opened.value());

  auto generated = generate(host, kind, args);
  if (!generated) return std::move(generated).error();
  json reply = std::move(generated).value();
  json report = reply.is_object() && reply.contains("data") ? std::move(reply["data"]) : json(nullptr);
  std::string stamp = core::util::file_stamp(now_secs(host));

  // Every format masks the report's own strings first: escaping for CSV and
  // HTML would otherwise hide a secret from the text redaction.
  json clean = core::util::redact_value(report);
  std::string text, ext;
  if (format == "json") {
    text = render_json(clean);
    ext = "json";
  } else if (format == "csv") {
    text = core::util::redact(render_csv(clean));
    ext = "csv";
  } else if (format == "html" || format == "pdf") {
    // A PDF export shares this branch: the HTML is the converters' input and stays beside the PDF.
    text = core::util::redact(render_html(clean));
    ext = "html";
  } else {
    return core::AppError::invalid("Format must be json, csv, html or pdf");
  }

  // With kind "weekly" and stamp S, a PDF export gives "zorq-weekly-S.html" here and
  // "zorq-weekly-S.pdf" further down.
  std::string name = fmt::format("zorq-{}-{}.{}", kind, stamp, ext);
  fs::path path = checked.value() / name;
  if (auto w = write_new(dir.get(), name, text); !w) return std::move(w).error();

  json pdf = nullptr;
  std::string note;
  if (format == "pdf") {
    // The drawing does not pass through the redacted HTML, so its texts get the same text
    // redaction one by one.
    Document doc = document_of(clean);
    for (ReportRow& r : doc.rows) {
      r.field = core::util::redact(r.field);
      r.value = core::util::redact(r.value);
    }
    doc.title = core::util::redact(doc.title);
    for (std::string& u : doc.unavailable) u = core::util::redact(u);
    fs::path pdf_path = path;
    pdf_path.replace_extension("pdf");
    // A missing PDF is no error, because the HTML is already saved. The default options include
    // the drawing, so the note appears only when that failed as well.
    if (auto made = to_pdf(host, path.string(), pdf_path.string(), doc, default_pdf_options()))
      pdf = *made;
    else
      note = kNoConverterNote;
  }
  core::history::audit("report_exported", {{"kind", std::string(kind)}, {"format", std::string(format)},
                                           {"path", path.string()}});
  // "path" is the file to show the user: the PDF when one was made, else the text file.
  json data = {{"path", pdf.is_string() ? pdf : json(path.string())},
               {"html_path", path.string()},
               {"pdf", pdf},
               {"note", note}};
  return core::envelope::ok(std::move(data));
}

}  // namespace reports
