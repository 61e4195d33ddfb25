/*
 * Lays out and draws text, images, bars and tables on cairo with Pango, and flows them down
 * numbered pages. Fonts come from fixed files loaded into a private fontconfig setup behind one
 * shared Pango context. Each flowable is measured by wrap, which shapes paragraphs (caching them
 * by shape_key) and fills in table row heights, and only then drawn, since drawing uses those
 * results. PageFlow places flowables in the page frame, moving blocks and table rows that do not
 * fit onto a new page. NumberedCanvas records every page and, on save, replays them onto the
 * target with the watermark and a "Page N of M" footer, once the page count is known. The Pango
 * context and the shaped-text cache are shared, and layout_lock guards them.
 */
#include "pdf_gen/layout.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "common/installation.hpp"
#include "common/limits.hpp"

namespace plovex::pdf_layout {
namespace {

// Cap height of the Helvetica metrics as a fraction of the font size; each line's capitals are
// centred in its line pitch.
constexpr double CAP_HEIGHT = 0.72;
// Slack when comparing heights with the space left, so floating-point rounding does not push a
// block that fits exactly onto the next page.
constexpr double EPSILON = 1e-6;

// A family with its regular and bold files; add_family takes a candidate only when both can be
// added.
struct FontFiles {
    const char* family;
    const char* regular;
    const char* bold;
};

// Helvetica-metric families, best first, then the family that supplies what they lack (₹).
constexpr FontFiles SANS_FILES[] = {
    {"Nimbus Sans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
     "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf"},
    {"Liberation Sans", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
     "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
    {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
};
constexpr FontFiles FALLBACK_FILES[] = {
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

// The Indian scripts that customer names, addresses and items may be written in, each from a
// Debian font package (fonts-lohit-*) installed with the program. One weight only: bold text in
// these scripts prints in the regular weight. A missing file leaves its script to the fallback.
struct ScriptFont {
    const char* family;
    const char* file;
};
constexpr ScriptFont INDIAN_SCRIPT_FONTS[] = {
    {"Lohit Devanagari", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"},
    {"Lohit Bengali", "/usr/share/fonts/truetype/lohit-bengali/Lohit-Bengali.ttf"},
    {"Lohit Tamil", "/usr/share/fonts/truetype/lohit-tamil/Lohit-Tamil.ttf"},
    {"Lohit Telugu", "/usr/share/fonts/truetype/lohit-telugu/Lohit-Telugu.ttf"},
    {"Lohit Gujarati", "/usr/share/fonts/truetype/lohit-gujarati/Lohit-Gujarati.ttf"},
    {"Lohit Gurmukhi", "/usr/share/fonts/truetype/lohit-punjabi/Lohit-Gurmukhi.ttf"},
    {"Lohit Kannada", "/usr/share/fonts/truetype/lohit-kannada/Lohit-Kannada.ttf"},
    {"Lohit Malayalam", "/usr/share/fonts/truetype/lohit-malayalam/Lohit-Malayalam.ttf"},
    {"Lohit Odia", "/usr/share/fonts/truetype/lohit-oriya/Lohit-Odia.ttf"},
};

// The error_code form gives false for a missing path or an unreadable directory instead of
// throwing.
bool is_file(const char* path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The installed file of a family in the given weight, as the system's font configuration knows it;
// used only when the usual Debian paths do not hold the font.
std::string system_font_file(const char* family, bool bold) {
    // The system configuration is loaded apart from the private one and destroyed here, so only a
    // file path leaves this function.
    FcConfig* system = FcInitLoadConfigAndFonts();
    if (!system) return "";
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(system, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(system, pattern, &result);
    std::string file;
    FcChar8* found_family = nullptr;
    FcChar8* found_file = nullptr;
    int weight = 0;
    // fontconfig always answers its nearest font. Requiring the exact family name and the asked
    // side of FC_WEIGHT_BOLD stops a substitute family, or a regular face standing in for bold,
    // from being taken.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &found_file) == FcResultMatch &&
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(found_family)) == family &&
        (weight >= FC_WEIGHT_BOLD) == bold)
        file = reinterpret_cast<const char*>(found_file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(system);
    return file;
}

// Adds the first installed family of the list to the private configuration; answers its name.
std::string add_family(FcConfig* config, const FontFiles* candidates, std::size_t count) {
    // First pass: the fixed Debian paths, in the list's order of preference.
    for (std::size_t i = 0; i < count; ++i) {
        const FontFiles& files = candidates[i];
        if (is_file(files.regular) && is_file(files.bold) &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(files.regular)) &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(files.bold)))
            return files.family;
    }
    // Second pass, only when no candidate's files sit at those paths: ask the system's fontconfig
    // for each family.
    for (std::size_t i = 0; i < count; ++i) {
        std::string regular = system_font_file(candidates[i].family, false);
        std::string bold = system_font_file(candidates[i].family, true);
        if (!regular.empty() && !bold.empty() &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(regular.c_str())) &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(bold.c_str())))
            return candidates[i].family;
    }
    std::string wanted;
    for (std::size_t i = 0; i < count; ++i) wanted += (i ? " or " : "") + std::string(candidates[i].family);
    // With SANS_FILES this reads "No font file of Nimbus Sans or Liberation Sans or Liberation
    // Sans is installed", as the family appears once per entry.
    throw std::runtime_error("No font file of " + wanted + " is installed");
}

// Built once and never freed; families is the comma list set as the family of every run, so Pango
// tries them in that order for each character.
struct Fonts {
    PangoContext* context = nullptr;
    std::string families;  // "Nimbus Sans,DejaVu Sans"
};

Fonts make_fonts() {
    // A private configuration that holds only our font files: no system fonts, no user rules.
    FcConfig* config = FcConfigCreate();
    // A missing sans or fallback family throws and stops font setup; a missing script font is
    // skipped.
    std::string sans = add_family(config, SANS_FILES, std::size(SANS_FILES));
    std::string fallback = add_family(config, FALLBACK_FILES, std::size(FALLBACK_FILES));
    std::string scripts;
    for (const ScriptFont& script : INDIAN_SCRIPT_FONTS)
        if (is_file(script.file) &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(script.file)))
            scripts += std::string(",") + script.family;

    // A FreeType map is asked for because the private configuration can only be attached to a
    // fontconfig-backed map.
    PangoFontMap* font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!font_map) throw std::runtime_error("Pango has no FreeType font map");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    // PDF user space is in points: 72 units per inch, so font sizes are in points.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(font_map), 72.0);

    Fonts fonts;
    fonts.context = pango_font_map_create_context(font_map);
    g_object_unref(font_map);
    cairo_font_options_t* options = cairo_font_options_create();
    // With hinting off, unhinted metrics and unrounded glyph positions, text widths grow in
    // proportion to the size and do not depend on any device grid, which the single-line shrink in
    // shape relies on.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(fonts.context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(fonts.context, 72.0);
    pango_context_set_round_glyph_positions(fonts.context, FALSE);
    fonts.families = sans + "," + fallback + scripts;
    return fonts;
}

// Locked through layout_lock; guards the shared Pango context and the shaped-text cache.
std::mutex fonts_mutex;

// The static is set up on first use. If make_fonts throws, it stays unset and the next call tries
// again.
const Fonts& fonts() {
    static const Fonts loaded = make_fonts();
    return loaded;
}

// Pango takes valid UTF-8 only; anything else is shown as replacement characters.
std::string valid_utf8(const std::string& text) {
    // Valid text is returned as it is; only invalid text pays for the repair.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// Pango attribute ranges are byte offsets into the joined UTF-8 text; the attribute is changed in
// place and returned for insertion.
PangoAttribute* ranged(PangoAttribute* attribute, std::size_t start, std::size_t end) {
    attribute->start_index = static_cast<guint>(start);
    attribute->end_index = static_cast<guint>(end);
    return attribute;
}

// Maps 0..1 to Pango's 16-bit channels with rounding, clamping values outside: 0.5 gives 32768.
guint16 channel(double value) {
    return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5);
}

// Ranges are measured after the UTF-8 repair, so they match the text Pango holds even when a run's
// bytes were replaced.
struct Built {
    std::shared_ptr<PangoLayout> layout;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // byte range of each run
};

// All runs become one text, each non-empty run with its own font and colour attribute over its
// byte range. scale multiplies every run's size; shape uses it to shrink a line that is too wide.
// A 10 pt run becomes an absolute size of 10 × PANGO_SCALE.
Built build_layout(const std::vector<Run>& runs, double scale) {
    Built built;
    built.layout.reset(pango_layout_new(fonts().context), g_object_unref);
    std::string text;
    for (const Run& run : runs) {
        std::size_t start = text.size();
        text += valid_utf8(run.text);
        built.ranges.emplace_back(start, text.size());
    }
    pango_layout_set_text(built.layout.get(), text.c_str(), static_cast<int>(text.size()));
    PangoAttrList* attributes = pango_attr_list_new();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        auto [start, end] = built.ranges[i];
        // An empty run covers no bytes, so it gets no attributes.
        if (start == end) continue;
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, fonts().families.c_str());
        pango_font_description_set_weight(description, run.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(description, run.size * scale * PANGO_SCALE);
        pango_attr_list_insert(attributes, ranged(pango_attr_font_desc_new(description), start, end));
        pango_font_description_free(description);
        pango_attr_list_insert(
            attributes, ranged(pango_attr_foreground_new(channel(run.color.red), channel(run.color.green),
                                                         channel(run.color.blue)),
                               start, end));
    }
    pango_layout_set_attributes(built.layout.get(), attributes);
    pango_attr_list_unref(attributes);
    return built;
}

// The logical width of the layout as set, in points; for an unwrapped layout this is its one
// line's full width.
double natural_width(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

PangoAlignment pango_alignment(Align align) {
    switch (align) {
        case Align::Center:
            return PANGO_ALIGN_CENTER;
        case Align::Right:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

void set_color(cairo_t* cr, const Color& color) {
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
}

// Scales the surface so its pixels fill image.width × image.height points from (x, y). crisp uses
// nearest-neighbour sampling, so enlarged pixels keep hard edges instead of blurring.
void draw_image(cairo_t* cr, const ImageBox& image, double x, double y) {
    cairo_surface_t* surface = image.surface.get();
    int pixels_wide = cairo_image_surface_get_width(surface);
    int pixels_high = cairo_image_surface_get_height(surface);
    if (pixels_wide <= 0 || pixels_high <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, image.width / pixels_wide, image.height / pixels_high);
    cairo_set_source_surface(cr, surface, 0, 0);
    if (image.crisp) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void draw_hline(cairo_t* cr, const LineStyle& style, double x0, double x1, double y) {
    set_color(cr, style.color);
    cairo_set_line_width(cr, style.width);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
    cairo_stroke(cr);
}

void draw_vline(cairo_t* cr, const LineStyle& style, double x, double y0, double y1) {
    set_color(cr, style.color);
    cairo_set_line_width(cr, style.width);
    cairo_move_to(cr, x, y0);
    cairo_line_to(cr, x, y1);
    cairo_stroke(cr);
}

// Declared ahead because draw_rows and draw_flowable call each other through cell contents.
void draw_flowable(cairo_t* cr, const Flowable& flowable, double x, double y, double width,
                   double& height_used);

// Adds up heights that wrap has already worked out: tables read row_heights, so an unwrapped table
// counts as empty here. Groups of flowables are summed recursively.
double content_height(const Story& story) {
    double total = 0;
    for (const Flowable& flowable : story) {
        std::visit(
            [&total](const auto& item) {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, Paragraph>)
                    total += item.height();
                else if constexpr (std::is_same_v<T, Spacer> || std::is_same_v<T, ImageBox> ||
                                   std::is_same_v<T, Bar>)
                    total += item.height;
                else if constexpr (std::is_same_v<T, Table>) {
                    for (double row : item.row_heights) total += row;
                } else
                    total += content_height(item.content);
            },
            flowable.item);
    }
    return total;
}

// Draws rows [first, last) of a wrapped table, starting at y; tops holds each drawn row's top,
// indexed from first.
void draw_rows(cairo_t* cr, const Table& table, std::size_t first, std::size_t last, double x, double y) {
    std::vector<double> tops;
    double bottom = y;
    for (std::size_t row = first; row < last; ++row) {
        tops.push_back(bottom);
        bottom += table.row_heights[row];
    }
    // Backgrounds, then contents, then lines over both.
    for (std::size_t row = first; row < last; ++row) {
        double cell_x = x;
        for (std::size_t column = 0; column < table.columns.size(); ++column) {
            const Cell& cell = table.rows[row][column];
            if (cell.background) {
                set_color(cr, *cell.background);
                cairo_rectangle(cr, cell_x, tops[row - first], table.columns[column], table.row_heights[row]);
                cairo_fill(cr);
            }
            cell_x += table.columns[column];
        }
    }
    for (std::size_t row = first; row < last; ++row) {
        double cell_x = x;
        double top = tops[row - first];
        double row_height = table.row_heights[row];
        for (std::size_t column = 0; column < table.columns.size(); ++column) {
            const Cell& cell = table.rows[row][column];
            double inner = row_height - cell.padding.top - cell.padding.bottom;
            double used = content_height(cell.content);
            double content_top = top + cell.padding.top;
            // Example: a 30 pt row with 4 pt padding top and bottom has 22 pt inside; 12 pt of
            // content moves down 10 with Bottom, 5 with Middle.
            if (cell.valign == VAlign::Bottom)
                content_top += inner - used;
            else if (cell.valign == VAlign::Middle)
                content_top += (inner - used) / 2;
            double content_y = content_top;
            for (const Flowable& flowable : cell.content) {
                double height = 0;
                draw_flowable(cr, flowable, cell_x + cell.padding.left, content_y,
                              table.columns[column] - cell.padding.left - cell.padding.right, height);
                content_y += height;
            }
            cell_x += table.columns[column];
        }
    }
    double right = x + table.width();
    // A rule above each drawn row, one under the last and verticals at the left and after each
    // column, all spanning only the drawn rows, so each slice of a table split across pages is
    // boxed on its own.
    if (table.grid) {
        for (std::size_t row = first; row < last; ++row)
            draw_hline(cr, *table.grid, x, right, tops[row - first]);
        draw_hline(cr, *table.grid, x, right, bottom);
        double line_x = x;
        draw_vline(cr, *table.grid, line_x, y, bottom);
        for (double column : table.columns) {
            line_x += column;
            draw_vline(cr, *table.grid, line_x, y, bottom);
        }
    }
    // Extra rules under chosen rows, drawn only when that row falls inside this slice.
    for (const auto& [row, style] : table.below)
        if (row >= first && row < last)
            draw_hline(cr, style, x, right, tops[row - first] + table.row_heights[row]);
}

// Draws one flowable with its top left at (x, y) and reports through height_used the height it
// took, from the heights wrap worked out.
void draw_flowable(cairo_t* cr, const Flowable& flowable, double x, double y, double width,
                   double& height_used) {
    std::visit(
        [&](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, Paragraph>) {
                item.draw(cr, x, y);
                height_used = item.height();
            } else if constexpr (std::is_same_v<T, Spacer>) {
                height_used = item.height;
            } else if constexpr (std::is_same_v<T, ImageBox>) {
                // A right-aligned image ends at the right edge of the given width; other images
                // start at x.
                draw_image(cr, item, item.align == Align::Right ? x + width - item.width : x, y);
                height_used = item.height;
            } else if constexpr (std::is_same_v<T, Bar>) {
                set_color(cr, item.color);
                cairo_rectangle(cr, x, y, item.width, item.height);
                cairo_fill(cr);
                height_used = item.height;
            } else if constexpr (std::is_same_v<T, Table>) {
                draw_rows(cr, item, 0, item.rows.size(), x, y);
                height_used = 0;
                for (double row : item.row_heights) height_used += row;
            } else {
                // A group's parts are drawn one under another in the same width.
                double offset = 0;
                for (const Flowable& part : item.content) {
                    double part_height = 0;
                    draw_flowable(cr, part, x, y + offset, width, part_height);
                    offset += part_height;
                }
                height_used = offset;
            }
        },
        flowable.item);
}

// Width a flowable takes across the frame, for centring; nothing for full-width flowables.
std::optional<double> fixed_width(const Flowable& flowable) {
    if (auto table = std::get_if<Table>(&flowable.item)) return table->width();
    if (auto bar = std::get_if<Bar>(&flowable.item)) return bar->width;
    return std::nullopt;
}

}  // namespace

// Callers hold the lock across both wrap and drawing, since both use the shared Pango context and
// the shaped-text cache.
std::unique_lock<std::mutex> layout_lock() {
    return std::unique_lock<std::mutex>(fonts_mutex);
}

// Sets up the fonts ahead of time, so a missing font throws here rather than partway through a
// document.
void load_fonts() {
    fonts();
}

SurfacePtr adopt_surface(cairo_surface_t* surface) {
    return SurfacePtr(surface, cairo_surface_destroy);
}

// Nothing is shaped until wrap gives the width.
Paragraph::Paragraph(std::vector<Run> runs, double leading, Align align, bool single_line)
    : runs_(std::move(runs)), leading_(leading), align_(align), single_line_(single_line) {}

namespace {

// A paragraph laid out in a width: its lines, the font size that places its first baseline, and
// how many lines it takes.
struct ShapedText {
    std::shared_ptr<PangoLayout> layout;
    double first_size = 0;
    int line_count = 0;
};

// Shapes a paragraph in a width. A single line wider than width is rebuilt at a smaller scale,
// never below half: 240 pt of text in 180 pt gives scale 0.75, so a 10 pt run prints at 7.5 pt.
// Below that floor the line stays wider than the width. Wrapped text breaks between words, and
// inside a word too long for a line.
ShapedText shape(const std::vector<Run>& runs, double width, bool single_line, Align align) {
    Built built = build_layout(runs, 1.0);
    double scale = 1.0;
    if (single_line) {
        double natural = natural_width(built.layout.get());
        if (natural > width && natural > 0) {
            scale = std::max(0.5, width / natural);
            built = build_layout(runs, scale);
        }
    }
    PangoLayout* layout = built.layout.get();
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // A single line never wraps; it is placed in the width by draw.
    if (!single_line) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, pango_alignment(align));

    // The first line's largest font places the baselines (see draw).
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    auto start = static_cast<std::size_t>(first ? first->start_index : 0);
    auto end = start + static_cast<std::size_t>(first ? first->length : 0);
    // The first run's scaled size stands until a larger run on the first line replaces it; with no
    // runs it is 0.
    ShapedText shaped{built.layout, runs.empty() ? 0 : runs.front().size * scale,
                      pango_layout_get_line_count(layout)};
    double largest = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto [run_start, run_end] = built.ranges[i];
        if (run_start < end && run_end > start) largest = std::max(largest, runs[i].size * scale);
    }
    if (largest > 0) shaped.first_size = largest;
    return shaped;
}

// Everything that decides how a paragraph's lines come out, as one text.
std::string shape_key(const std::vector<Run>& runs, double width, bool single_line, Align align) {
    // %a writes each double exactly in hex, so widths or colours that differ in the last bit get
    // separate keys: a width of 180 starts the key "0x1.68p+7". Each text is preceded by its byte
    // length, so text holding "|" cannot be mistaken for another run. Leading is left out, since
    // wrap applies the paragraph's own leading to the line count.
    char number[160];
    std::snprintf(number, sizeof number, "%a|%d|%d", width, single_line ? 1 : 0, static_cast<int>(align));
    std::string key = number;
    for (const Run& run : runs) {
        std::snprintf(number, sizeof number, "|%a|%d|%a|%a|%a|%zu:", run.size, run.bold ? 1 : 0,
                      run.color.red, run.color.green, run.color.blue, run.text.size());
        key += number;
        key += run.text;
    }
    return key;
}

// The cells of a long table repeat (the SAC code, the quantity and the rate of every row of a
// 200-item invoice), and shaping text is most of the cost of a page: a paragraph already laid out
// in the same width is taken from here. Laid-out text is never changed after shaping, so one
// layout serves every paragraph of that key. Used under the layout lock; emptied when full.
std::unordered_map<std::string, ShapedText>& shaped_texts() {
    static std::unordered_map<std::string, ShapedText> texts;
    return texts;
}

}  // namespace

// Keeps its own layout while the width is unchanged; otherwise it is looked up in the cache or
// shaped and stored. A full cache is emptied at once, and paragraphs that already hold a layout
// keep it through the shared pointer. Height is leading times lines: 3 lines at 12 pt leading give
// 36.
double Paragraph::wrap(double width) {
    if (layout_ && width == width_) return height_;
    width_ = width;
    auto& texts = shaped_texts();
    std::string key = shape_key(runs_, width, single_line_, align_);
    auto found = texts.find(key);
    if (found == texts.end()) {
        if (texts.size() >= MAX_SHAPED_TEXTS) texts.clear();
        found = texts.emplace(std::move(key), shape(runs_, width, single_line_, align_)).first;
    }
    layout_ = found->second.layout;
    first_size_ = found->second.first_size;
    height_ = leading_ * static_cast<double>(found->second.line_count);
    return height_;
}

// Draws what wrap shaped; an unwrapped paragraph draws nothing.
void Paragraph::draw(cairo_t* cr, double x, double top) const {
    if (!layout_) return;
    // Baselines are one pitch apart; the first line's capitals sit in the middle of its pitch.
    double first_baseline = top + (leading_ + CAP_HEIGHT * first_size_) / 2;
    PangoLayoutIter* iter = pango_layout_get_iter(layout_.get());
    std::size_t index = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        double baseline = first_baseline + leading_ * static_cast<double>(index);
        // For wrapped text logical.x already holds Pango's alignment within the set width. A
        // single line has no set width, so its alignment inside width_ is added by hand.
        double offset = static_cast<double>(logical.x) / PANGO_SCALE;
        if (single_line_) {
            double spare = width_ - static_cast<double>(logical.width) / PANGO_SCALE;
            offset += align_ == Align::Right ? spare : align_ == Align::Center ? spare / 2 : 0;
        }
        cairo_move_to(cr, x + offset, baseline);
        pango_cairo_show_layout_line(cr, line);
        ++index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

// Draws only the first line of the runs, unwrapped and at full size, so that x is its left edge,
// right edge or centre according to align. The layout is built fresh for each call and is not
// cached.
void draw_text_line(cairo_t* cr, const std::vector<Run>& runs, double x, double baseline, Align align) {
    Built built = build_layout(runs, 1.0);
    double width = natural_width(built.layout.get());
    if (align == Align::Right)
        x -= width;
    else if (align == Align::Center)
        x -= width / 2;
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(built.layout.get(), 0));
}

double Table::width() const {
    double total = 0;
    for (double column : columns) total += column;
    return total;
}

// Measures a flowable in a width and keeps the results for drawing. A table's row is as high as
// its tallest cell, contents plus padding; a row with no cells is 0 high. row_heights are worked
// out again on each call.
double wrap(Flowable& flowable, double width) {
    return std::visit(
        [width](auto& item) -> double {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, Paragraph>)
                return item.wrap(width);
            else if constexpr (std::is_same_v<T, Spacer> || std::is_same_v<T, ImageBox> ||
                               std::is_same_v<T, Bar>)
                return item.height;
            else if constexpr (std::is_same_v<T, Table>) {
                item.row_heights.clear();
                double total = 0;
                for (auto& row : item.rows) {
                    double row_height = 0;
                    for (std::size_t column = 0; column < item.columns.size() && column < row.size();
                         ++column) {
                        Cell& cell = row[column];
                        // Example: a 100 pt column with 4 pt padding left and right wraps its
                        // contents in 92 pt.
                        double inner = item.columns[column] - cell.padding.left - cell.padding.right;
                        double used = 0;
                        for (Flowable& part : cell.content) used += wrap(part, inner);
                        row_height = std::max(row_height, used + cell.padding.top + cell.padding.bottom);
                    }
                    item.row_heights.push_back(row_height);
                    total += row_height;
                }
                return total;
            } else {
                double total = 0;
                for (Flowable& part : item.content) total += wrap(part, width);
                return total;
            }
        },
        flowable.item);
}

// Recording of the first page begins at once, so the context is ready before anything is drawn.
NumberedCanvas::NumberedCanvas(double page_width, double page_height)
    : width_(page_width), height_(page_height) {
    start_page();
}

// Each page goes to a recording surface, so it can be replayed once the number of pages is known.
void NumberedCanvas::start_page() {
    cairo_rectangle_t extents{0, 0, width_, height_};
    recording_ = adopt_surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    page_.reset(cairo_create(recording_.get()), cairo_destroy);
}

// The context is released before the recording is kept, ending drawing on that page. A page is
// kept even when nothing was drawn on it.
void NumberedCanvas::show_page() {
    page_.reset();
    kept_.push_back(recording_);
    start_page();
}

// Each kept page is painted onto the target, then the watermark and footer are drawn over it
// before the page is ended. The target's status is checked once, after all pages, and a failure
// throws with cairo's message.
void NumberedCanvas::save(cairo_surface_t* target) {
    std::shared_ptr<cairo_t> cr(cairo_create(target), cairo_destroy);
    target_ = cr.get();
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        emitting_ = i + 1;
        cairo_save(target_);
        cairo_set_source_surface(target_, kept_[i].get(), 0, 0);
        cairo_paint(target_);
        cairo_restore(target_);
        draw_watermark();
        draw_footer(kept_.size());
        cairo_show_page(target_);
    }
    target_ = nullptr;
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("Drawing failed: ") +
                                 cairo_status_to_string(cairo_status(cr.get())));
}

// target_ is set only during save, so the footer goes onto the replayed pages and never into the
// recordings. Both texts are 8 pt, 36 pt in from the sides and 20 pt above the bottom edge, for
// example "Page 2 of 5" on the right.
void NumberedCanvas::draw_footer(std::size_t page_count) {
    if (!target_) return;
    constexpr double MARGIN = 36;
    double baseline = height_ - 20;
    draw_text_line(
        target_,
        {Run{std::string("Developed by ") + installation::DEVELOPER_WEB_ADDRESS, 8, false, TEXT_MUTED}},
        MARGIN, baseline, Align::Left);
    draw_text_line(target_,
                   {Run{"Page " + std::to_string(emitting_) + " of " + std::to_string(page_count), 8, false,
                        TEXT_MUTED}},
                   width_ - MARGIN, baseline, Align::Right);
}

// With no watermark text set, pages are left unmarked.
void NumberedCanvas::draw_watermark() {
    if (!target_ || watermark_.empty()) return;
    // A line of text across the head of the page, where it reads as part of the page.
    draw_text_line(target_, {Run{watermark_, 10, true, DRAFT_MARK}}, width_ / 2, 24, Align::Center);
    // The same, large and translucent along the diagonal, as outlines over the content: it marks
    // the page for the eye and stays out of the text that readers and search extract.
    constexpr double SIZE = 40;
    constexpr double OPACITY = 0.2;
    Built built = build_layout({Run{watermark_, SIZE, true, DRAFT_MARK}}, 1.0);
    double width = natural_width(built.layout.get());
    cairo_save(target_);
    cairo_translate(target_, width_ / 2, height_ / 2);
    // Negative because cairo's y grows downward; on a 595 × 842 pt page the text rises at about
    // 54.8° from the horizontal.
    cairo_rotate(target_, -std::atan2(height_, width_));  // from the lower left corner to the upper right
    // Centred on its width, with the baseline lowered by 14 pt, about half the 28.8 pt cap height
    // of 40 pt text, so the letters sit across the diagonal.
    cairo_move_to(target_, -width / 2, SIZE * 0.35);
    pango_cairo_layout_line_path(target_, pango_layout_get_line_readonly(built.layout.get(), 0));
    cairo_set_source_rgba(target_, DRAFT_MARK.red, DRAFT_MARK.green, DRAFT_MARK.blue, OPACITY);
    cairo_fill(target_);
    cairo_restore(target_);
}

// The frame is the page less the same margin on every side; placing starts at its top.
PageFlow::PageFlow(NumberedCanvas& canvas, double page_width, double page_height, double margin)
    : canvas_(canvas),
      left_(margin),
      width_(page_width - 2 * margin),
      top_(margin),
      bottom_(page_height - margin),
      y_(margin) {}

void PageFlow::new_page() {
    canvas_.show_page();
    y_ = top_;
    at_top_ = true;
}

// Must be called once at the end, or the page in progress is never kept and does not print.
void PageFlow::finish() {
    canvas_.show_page();
}

void PageFlow::add_story(Story story) {
    for (Flowable& flowable : story) add(std::move(flowable));
}

// Fixed-width flowables are centred in the frame. The cursor moves by the height given, from wrap,
// rather than by what drawing reports.
void PageFlow::place(Flowable& flowable, double height) {
    double x = left_;
    if (auto fixed = fixed_width(flowable)) x += (width_ - *fixed) / 2;
    double used = 0;
    draw_flowable(canvas_.context(), flowable, x, y_, fixed_width(flowable).value_or(width_), used);
    y_ += height;
    at_top_ = false;
}

void PageFlow::add(Flowable flowable) {
    if (auto spacer = std::get_if<Spacer>(&flowable.item)) {
        // Space at the head of a page is dropped; space that runs past the end ends there.
        if (!at_top_) y_ = std::min(bottom_, y_ + spacer->height);
        return;
    }
    // The group moves whole to a new page when it does not fit, unless it is already at the top.
    // Its parts are then added one by one, so a group taller than a page still flows over several
    // pages.
    if (auto block = std::get_if<KeepTogether>(&flowable.item)) {
        double height = wrap(flowable, width_);
        if (height > remaining() + EPSILON && !at_top_) new_page();
        for (Flowable& part : block->content) add(std::move(part));
        return;
    }
    // Rows are drawn in page-sized slices, each new slice on a new page. A row that does not fit
    // moves to the next page, unless the page is fresh, where it is drawn anyway and runs past the
    // bottom. Example: 20 pt rows with 50 pt left give a slice of two rows, then a new page.
    if (auto table = std::get_if<Table>(&flowable.item)) {
        wrap(flowable, width_);
        std::size_t first = 0;
        std::size_t count = table->rows.size();
        double x = left_ + (width_ - table->width()) / 2;
        while (first < count) {
            std::size_t last = first;
            double height = 0;
            while (last < count && height + table->row_heights[last] <= remaining() + EPSILON)
                height += table->row_heights[last++];
            if (last == first) {
                if (!at_top_) {
                    new_page();
                    continue;
                }
                height = table->row_heights[last++];  // a row taller than a page: drawn as it is
            }
            draw_rows(canvas_.context(), *table, first, last, x, y_);
            y_ += height;
            at_top_ = false;
            first = last;
            if (first < count) new_page();
        }
        return;
    }
    // Anything else moves whole to a new page when it does not fit, unless it is at the top of the
    // page, where it is drawn and may run past the bottom.
    double height = wrap(flowable, width_);
    if (height > remaining() + EPSILON && !at_top_) new_page();
    place(flowable, height);
}

}  // namespace plovex::pdf_layout
