#pragma once
// A small page-layout engine on cairo and Pango: styled paragraphs, spacers, images, tables
// that split between rows, blocks kept together, and the page canvas that numbers its pages
// once the layout is complete.
//
// Text goes through one process-wide Pango context over fonts loaded from their files (a
// Helvetica-metric sans and DejaVu Sans for the glyphs it lacks, such as the rupee sign), so the
// output never depends on the desktop's font configuration. Pango's font machinery is not
// thread-safe: hold layout_lock() while laying out or drawing.
#include <cairo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pdf_gen/palette.hpp"

typedef struct _PangoLayout PangoLayout;

namespace plovex::pdf_layout {

// Serialises all use of the shared fonts and Pango context.
std::unique_lock<std::mutex> layout_lock();

// Loads the fonts and the Pango context once per process (also done on first use).
// Throws std::runtime_error when no suitable font file is installed.
void load_fonts();

enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// A stretch of text in one style. Text is always literal: nothing in it is mark-up.
struct Run {
    std::string text;
    double size = 9;
    bool bold = false;
    Color color = TEXT_DARK;
};

// Lines of runs laid out at a fixed line pitch. "\n" in the text breaks the line; long lines wrap
// at word boundaries (inside a word only when the word alone is too wide). A single-line paragraph
// (table text cells) is scaled down instead of wrapped when it does not fit.
class Paragraph {
  public:
    Paragraph(std::vector<Run> runs, double leading, Align align = Align::Left, bool single_line = false);

    // Lays the text out in the given width and answers the height (lines × leading).
    double wrap(double width);
    double height() const { return height_; }
    void draw(cairo_t* cr, double x, double top) const;

  private:
    void apply_attributes(double scale);

    std::vector<Run> runs_;
    double leading_;
    Align align_;
    bool single_line_;
    std::shared_ptr<PangoLayout> layout_;
    double first_size_ = 0;  // the largest font size on the first line
    double width_ = -1;
    double height_ = 0;
};

// Draws one line of text with its baseline at y, starting at x (Left), centred on x, or ending at x.
void draw_text_line(cairo_t* cr, const std::vector<Run>& runs, double x, double baseline, Align align);

using SurfacePtr = std::shared_ptr<cairo_surface_t>;
SurfacePtr adopt_surface(cairo_surface_t* surface);

struct Spacer {
    double height = 0;
};

struct ImageBox {
    SurfacePtr surface;
    double width = 0;
    double height = 0;
    bool crisp = false;  // nearest-neighbour scaling, for QR codes
    Align align = Align::Left;
};

// A filled bar, for divider rules.
struct Bar {
    double width = 0;
    double height = 0;
    Color color;
};

struct LineStyle {
    double width = 0.5;
    Color color;
};

struct Padding {
    double left = 6;
    double right = 6;
    double top = 3;
    double bottom = 3;
};

struct Flowable;
using Story = std::vector<Flowable>;

struct Cell {
    Story content;
    VAlign valign = VAlign::Bottom;
    Padding padding;
    std::optional<Color> background;
};

struct Table {
    std::vector<double> columns;
    std::vector<std::vector<Cell>> rows;
    std::optional<LineStyle> grid;                         // box around and lines between all cells
    std::vector<std::pair<std::size_t, LineStyle>> below;  // rules under given rows

    double width() const;
    // Row heights for the last wrap.
    std::vector<double> row_heights;
};

// Moves to a new page as a whole when it does not fit in what is left of the page.
struct KeepTogether {
    Story content;
};

struct Flowable {
    std::variant<Paragraph, Spacer, ImageBox, Bar, Table, KeepTogether> item;
};

// Lays out a flowable in the given width and answers its height.
double wrap(Flowable& flowable, double width);

// The page canvas: each finished page is kept back as a recording of its content; when the
// layout is done, every page is replayed onto the output with its footer, which is when the
// total number of pages is known.
class NumberedCanvas {
  public:
    NumberedCanvas(double page_width, double page_height);

    // Drawing context of the page being laid out.
    cairo_t* context() const { return page_.get(); }
    // Keeps the finished page back and starts a fresh one.
    void show_page();
    std::size_t page_count() const { return kept_.size(); }

    // Replays the kept pages onto a paginated surface (a PDF), each stamped by draw_footer.
    void save(cairo_surface_t* target);
    // The footer of the page being emitted: developer credit left, "Page n of total" right.
    void draw_footer(std::size_t page_count);
    // A mark on every page as it is emitted (drafts): one line across the head of the page, and
    // the same large and translucent along the diagonal over the content, drawn as outlines so
    // that it stays out of the extracted text; none while empty.
    void set_watermark(std::string text) { watermark_ = std::move(text); }

  private:
    void start_page();
    void draw_watermark();

    double width_;
    double height_;
    SurfacePtr recording_;
    std::shared_ptr<cairo_t> page_;
    std::vector<SurfacePtr> kept_;
    cairo_t* target_ = nullptr;  // set while saving
    std::size_t emitting_ = 0;   // 1-based number of the page being emitted
    std::string watermark_;
};

// Flows a story down the frame of each page, starting pages on the canvas as it goes. Tables
// that do not fit continue on the next page between rows; their header row is not repeated.
class PageFlow {
  public:
    PageFlow(NumberedCanvas& canvas, double page_width, double page_height, double margin);
    void add(Flowable flowable);
    void add_story(Story story);
    // Ends the last page.
    void finish();

  private:
    void new_page();
    double remaining() const { return bottom_ - y_; }
    void place(Flowable& flowable, double height);

    NumberedCanvas& canvas_;
    double left_;
    double width_;
    double top_;
    double bottom_;
    double y_;
    bool at_top_ = true;
};

}  // namespace plovex::pdf_layout
