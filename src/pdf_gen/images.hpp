#pragma once
// Images for document pages, decoded into cairo surfaces. Each loader answers nothing when the
// file is missing, unreadable, not decodable or has no pixels.
#include <filesystem>
#include <string_view>

#include "pdf_gen/layout.hpp"

namespace plovex::pdf_layout {

SurfacePtr load_webp(const std::filesystem::path& file);
// The same, decoded once and kept while the file keeps its size and modification time (the logo).
// Draw the surface only while holding layout_lock().
SurfacePtr load_webp_cached(const std::filesystem::path& file);
SurfacePtr load_png(const std::filesystem::path& file);
SurfacePtr decode_png(std::string_view bytes);

// Size in points of an image of w × h pixels drawn `width` wide, unless that makes it higher than
// `max_height`, in which case it is drawn `max_height` high; the aspect ratio is kept either way.
std::pair<double, double> fitted_size(int pixels_wide, int pixels_high, double width, double max_height);

}  // namespace plovex::pdf_layout
