#pragma once
// The built-in PDF drawing, through the PDF module loaded on first use.
#include <string>

#include "core/error.hpp"
#include "features/reports/render.hpp"

namespace reports {

// Draws `doc` into the open file `fd`.
core::AppResult<void> draw_pdf(const Document& doc, int fd);

}  // namespace reports
