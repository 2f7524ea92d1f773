// The PDF module: draws a report's rows on A4 pages with cairo's PDF surface
// and pango. Loaded by the program only when it draws a PDF, so no other
// mode maps cairo, pango or fontconfig. Text is laid out as plain text,
// never as markup.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "features/reports/pdf_abi.hpp"

namespace {

// A4 in points, 40 pt margins.
constexpr double kWidth = 595.276;
// kHeight - kMargin, 801.89, is the lowest y that need() lets a line reach.
constexpr double kHeight = 841.89;
constexpr double kMargin = 40.0;
constexpr double kBody = kWidth - 2 * kMargin;
// With kBody at 515.276, the field column takes about 180.35 points. Its text wraps at 172.35 once
// kGap is taken off, and the value column starts at x = 220.35.
constexpr double kFieldShare = 0.35;
constexpr double kGap = 8.0;
constexpr double kRowPad = 3.0;

// Carries the descriptor into cairo's write callback and the errno back out, because cairo's own
// status says only that a write failed.
struct Sink {
  int fd;
  int err = 0;
};

// cairo hands over output in chunks and expects the whole chunk to be taken, so the loop goes on
// after a short write from where it stopped. A write of 100 out of 300 bytes leaves length at 200.
cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
  auto* s = static_cast<Sink*>(closure);
  while (length > 0) {
    ssize_t n = ::write(s->fd, data, length);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      s->err = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

double to_points(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }

// The vertical cursor shared by everything drawn, measured in points from the page's top. Callers
// ask need(h) first, draw at y(), then advance(h); reading y() before need() could give a position
// on the page just ended.
class Pages {
 public:
  explicit Pages(cairo_t* cr) : cr_(cr) {}
  double y() const { return y_; }
  // Room for `h` points on this page, else a new page.
  void need(double h) {
    // A 12 pt line at y = 795 would end at 807, past 801.89, so it goes to a new page. The second
    // test keeps a line taller than a whole page from breaking again at the top, which would only
    // leave a blank page.
    if (y_ + h > kHeight - kMargin && y_ > kMargin) {
      // The context keeps its source colour over a page break, so draw_block can go on in the
      // colour its caller set.
      cairo_show_page(cr_);
      y_ = kMargin;
    }
  }
  void advance(double h) { y_ += h; }

 private:
  cairo_t* cr_;
  double y_ = kMargin;
};

// The caller owns the returned layout and releases it with g_object_unref. Pango copies the font
// description, so it is freed here at once.
PangoLayout* layout_of(cairo_t* cr, const char* text, const char* font, double width) {
  PangoLayout* l = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_from_string(font);
  pango_layout_set_font_description(l, fd);
  pango_font_description_free(fd);
  // Pango measures width in units of 1/PANGO_SCALE point, hence the multiplication; to_points goes
  // the other way.
  pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
  // Breaks between words where it can and inside a word where it must, so a long path or hash
  // stays within its column.
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(l, text ? text : "", -1);
  return l;
}

// The line is borrowed from its layout: it must not be used after the layout gets new text or is
// released.
struct LineBox {
  PangoLayoutLine* line;
  double top;       // from the layout's top
  double baseline;  // from the layout's top
  double height;
};

std::vector<LineBox> lines_of(PangoLayout* l) {
  std::vector<LineBox> out;
  PangoLayoutIter* it = pango_layout_get_iter(l);
  // A layout has at least one line even for empty text, so the body runs before the first test and
  // an empty cell still has a line's height.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    out.push_back({pango_layout_iter_get_line_readonly(it), to_points(logical.y),
                   to_points(pango_layout_iter_get_baseline(it)), to_points(logical.height)});
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

// A block of text line by line, so a tall one continues on the next page.
void draw_block(cairo_t* cr, Pages& pages, const char* text, const char* font, double x, double width) {
  PangoLayout* l = layout_of(cr, text, font, width);
  for (const LineBox& b : lines_of(l)) {
    pages.need(b.height);
    // Pango draws a line from its baseline, while the cursor marks the line's top. A line with top
    // 12 and baseline 21 is therefore drawn 9 points below the cursor.
    cairo_move_to(cr, x, pages.y() + (b.baseline - b.top));
    pango_cairo_show_layout_line(cr, b.line);
    pages.advance(b.height);
  }
  g_object_unref(l);
}

// The two columns' layouts, made once and given each row's text in turn:
// making a layout per row costs more than drawing it.
struct Columns {
  PangoLayout* field;
  PangoLayout* value;
  // Both layouts start with empty text; only font and wrap width are fixed here. The context must
  // outlive the struct's use, as draw_row draws these layouts on it.
  Columns(cairo_t* cr)
      : field(layout_of(cr, "", "Sans 8", kBody * kFieldShare - kGap)),
        value(layout_of(cr, "", "Sans 8", kBody * (1 - kFieldShare))) {}
  ~Columns() {
    g_object_unref(field);
    g_object_unref(value);
  }
};

// One table row: field and value side by side, line by line, continued
// across pages as one row.
void draw_row(cairo_t* cr, Pages& pages, Columns& cols, const ZorqPdfRow& row) {
  const double value_x = kMargin + kBody * kFieldShare;
  // New text discards the layout's former lines, so the line boxes taken below are good for this
  // row only.
  pango_layout_set_text(cols.field, row.field ? row.field : "", -1);
  pango_layout_set_text(cols.value, row.value ? row.value : "", -1);
  std::vector<LineBox> fl = lines_of(cols.field), vl = lines_of(cols.value);
  size_t n = std::max(fl.size(), vl.size());
  pages.advance(kRowPad);
  for (size_t i = 0; i < n; ++i) {
    // The taller of the two lines sets the step, which keeps both columns level. A column that has
    // run out counts as 0: with 1 field line and 3 value lines, the last two steps take the
    // value's height alone.
    double h = std::max(i < fl.size() ? fl[i].height : 0.0, i < vl.size() ? vl[i].height : 0.0);
    pages.need(h);
    if (i < fl.size()) {
      // The columns alternate on one context, so each line sets its own colour again.
      cairo_set_source_rgb(cr, 0.33, 0.33, 0.33);
      cairo_move_to(cr, kMargin, pages.y() + (fl[i].baseline - fl[i].top));
      pango_cairo_show_layout_line(cr, fl[i].line);
    }
    if (i < vl.size()) {
      cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
      cairo_move_to(cr, value_x, pages.y() + (vl[i].baseline - vl[i].top));
      pango_cairo_show_layout_line(cr, vl[i].line);
    }
    pages.advance(h);
  }
  pages.advance(kRowPad);
  // The padding may have pushed the cursor past the bottom margin; in that case the rule is drawn
  // at the top of the next page.
  pages.need(1);
  cairo_set_source_rgb(cr, 0.87, 0.87, 0.87);
  cairo_set_line_width(cr, 0.5);
  cairo_move_to(cr, kMargin, pages.y());
  cairo_line_to(cr, kWidth - kMargin, pages.y());
  cairo_stroke(cr);
}

// Does nothing without a buffer. snprintf cuts a long text to fit and still ends it with NUL.
void set_error(char* error, size_t size, const std::string& text) {
  if (!error || size == 0) return;
  std::snprintf(error, size, "%s", text.c_str());
}

}  // namespace

// The loader looks this name up with dlsym, so it needs C linkage and default visibility, whatever
// visibility the rest is built with.
extern "C" __attribute__((visibility("default"))) int zorq_pdf_abi(void) { return kZorqPdfAbi; }

extern "C" __attribute__((visibility("default"))) int zorq_pdf_draw(const ZorqPdfDocument* doc, int fd, char* error,
                                                                  size_t error_size) {
  if (!doc) {
    set_error(error, error_size, "no document");
    return 1;
  }
  // The surface holds a pointer to this, so it has to live until the surface is finished.
  Sink sink{fd};
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_fd, &sink, kWidth, kHeight);
  // cairo returns an error surface rather than null, so failure shows only in the status, and the
  // surface must be destroyed even then.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    set_error(error, error_size, cairo_status_to_string(cairo_surface_status(surface)));
    cairo_surface_destroy(surface);
    return 1;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, doc->title ? doc->title : "");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Zerlap Orvan");
  cairo_t* cr = cairo_create(surface);
  Pages pages(cr);

  cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
  draw_block(cr, pages, doc->title, "Sans Bold 15", kMargin, kBody);
  pages.advance(4);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  draw_block(cr, pages, doc->host_line, "Sans 9", kMargin, kBody);
  pages.advance(8);
  if (doc->unavailable_count > 0) {
    cairo_set_source_rgb(cr, 0.45, 0.3, 0.0);
    draw_block(cr, pages, "Unavailable or incomplete data:", "Sans Bold 9", kMargin, kBody);
    for (size_t i = 0; i < doc->unavailable_count; ++i) {
      std::string item = std::string("\u2022 ") + (doc->unavailable[i] ? doc->unavailable[i] : "");
      // The indent of 8 is taken off the width too, so notes end at the same right edge as the
      // other text.
      draw_block(cr, pages, item.c_str(), "Sans 9", kMargin + 8, kBody - 8);
    }
    pages.advance(8);
  }
  {
    // The inner scope releases the column layouts before the context they were made from is
    // destroyed.
    Columns cols(cr);
    for (size_t i = 0; i < doc->row_count; ++i) draw_row(cr, pages, cols, doc->rows[i]);
  }

  // Ends the last page; need() ends only the pages it breaks away from.
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing writes out what is still pending, including the PDF's trailer, through write_to_fd.
  // The status is read only afterwards, so that a disk filling up at the very end is still
  // reported.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || sink.err != 0) {
    // The errno text comes first, as it names the cause, such as a full disk.
    set_error(error, error_size, sink.err ? std::strerror(sink.err) : cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
