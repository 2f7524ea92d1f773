#pragma once
// The calling convention between the program and the PDF module
// (zorq-pdf.so), which links cairo and pango and is loaded only to draw a
// PDF. Plain C types: the module shares no symbols with the program.
#include <cstddef>

extern "C" {

struct ZorqPdfRow {
  const char* field;
  const char* value;
};

struct ZorqPdfDocument {
  const char* title;      // also the PDF's Title
  const char* host_line;  // "Host: … · Generated: …"
  const char* const* unavailable;
  size_t unavailable_count;
  const ZorqPdfRow* rows;
  size_t row_count;
};

// Draws the document as an A4 PDF into `fd` (left open). 0 on success, else
// non-zero with a reason in `error` (NUL-terminated, cut to `error_size`).
int zorq_pdf_draw(const ZorqPdfDocument* doc, int fd, char* error, size_t error_size);

// The convention's version; the loader refuses a module of another.
int zorq_pdf_abi(void);
}

inline constexpr int kZorqPdfAbi = 1;
