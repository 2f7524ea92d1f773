/*
 * Finds the PDF shared library, checks that it speaks this program's calling convention and passes
 * reports to it as plain C structs. The first call to draw_pdf runs the search inside module(),
 * and later calls share its one result, whether a function pointer or an error text. draw_pdf then
 * builds arrays of pointers into the caller's Document, calls the module, and turns a failure at
 * either stage into an AppError with the reason as detail.
 */
#include "features/reports/pdf_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "core/util/folders.hpp"
#include "features/reports/pdf_abi.hpp"

namespace reports {
namespace {

using Draw = int (*)(const ZorqPdfDocument*, int, char*, size_t);
using Abi = int (*)();

// Either draw is set and error is empty, or draw is null and error says why.
struct Loaded {
  Draw draw = nullptr;
  std::string error;
};

// Beside the program (a build tree, or a test program with the module
// copied beside it), else the installed library folder; never through the
// loader's search path. Loaded once and kept: cairo and pango stay mapped.
const Loaded& module() {
  // A static local is initialised once, even with several threads calling. A failure is kept as
  // well, so a module installed later is found only after a restart.
  static const Loaded loaded = [] {
    Loaded l;
    std::error_code ec;
    const auto candidates = core::util::shipped_file_candidates("zorq-pdf.so");
    for (const auto& p : candidates) {
      if (!std::filesystem::exists(p, ec)) continue;
      // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of drawing;
      // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
      void* h = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        const char* e = ::dlerror();
        l.error += e ? e : p.string();
        continue;
      }
      auto abi = reinterpret_cast<Abi>(::dlsym(h, "zorq_pdf_abi"));
      auto draw = reinterpret_cast<Draw>(::dlsym(h, "zorq_pdf_draw"));
      // The version function is called only once both symbols are known to be there.
      if (!abi || !draw || abi() != kZorqPdfAbi) {
        l.error += "not a PDF module of this program: " + p.string();
        ::dlclose(h);
        continue;
      }
      l.draw = draw;
      // Drops the complaints about earlier candidates, since this one works.
      l.error.clear();
      return l;
    }
    // Reached with an empty text only when no candidate file existed.
    if (l.error.empty()) l.error = "zorq-pdf.so not found";
    return l;
  }();
  return loaded;
}

}  // namespace

core::AppResult<void> draw_pdf(const Document& doc, int fd) {
  const Loaded& m = module();
  if (!m.draw)
    return core::AppError::make(core::ErrorCode::MissingDependency, "The PDF module could not be loaded")
        .with_detail(m.error);
  // The C structs below only borrow pointers: line, notes, rows and doc must all stay alive and
  // unchanged until the draw call returns.
  std::string line = host_line(doc);
  std::vector<const char*> notes;
  notes.reserve(doc.unavailable.size());
  for (const auto& u : doc.unavailable) notes.push_back(u.c_str());
  std::vector<ZorqPdfRow> rows;
  rows.reserve(doc.rows.size());
  for (const auto& r : doc.rows) rows.push_back({r.field.c_str(), r.value.c_str()});
  ZorqPdfDocument d{doc.title.c_str(), line.c_str(), notes.data(), notes.size(), rows.data(), rows.size()};
  char error[512] = {0};
  if (m.draw(&d, fd, error, sizeof error) != 0)
    return core::AppError::make(core::ErrorCode::Internal, "The PDF could not be drawn").with_detail(error);
  return {};
}

}  // namespace reports
