/*
 * Wraps libxlsxwriter. A Workbook owns the library workbook from construction until save() closes
 * it, hands out Sheet handles that point back to it, and caches one library format per distinct
 * Style. Each Sheet write converts the 1-based row and 0-based column, resolves its Style through
 * Workbook::format, and passes the library's return code to check, which throws on failure. Sheets
 * hold raw pointers into the library workbook, so they can only be written before save() frees it.
 */
#include "excel_export/xlsx_writer.hpp"

#include <xlsxwriter.h>

#include <stdexcept>

namespace plovex::xlsx {
namespace {

// Every Style field goes into the key, so two styles share a cached format only when all fields
// match. For example, the title style {14, bold, NAVY} gives "14.000000|b-|924203||0||0--".
std::string style_key(const Style& s) {
    std::string key =
        std::to_string(s.font_size) + '|' + (s.bold ? 'b' : '-') + (s.italic ? 'i' : '-') + '|' +
        (s.font_color ? std::to_string(*s.font_color) : "") + '|' + (s.fill ? std::to_string(*s.fill) : "") +
        '|' + std::to_string(static_cast<int>(s.border)) + '|' + s.num_format + '|' +
        std::to_string(static_cast<int>(s.align)) + (s.vcenter ? 'v' : '-') + (s.wrap ? 'w' : '-');
    return key;
}

// Spreadsheet row 1 becomes library row 0; row 0 or below throws before the library is called.
lxw_row_t row_index(int row) {
    if (row < 1) throw std::out_of_range("Spreadsheet rows start at 1");
    return static_cast<lxw_row_t>(row - 1);
}

lxw_col_t col_index(int col) {
    if (col < 0) throw std::out_of_range("Spreadsheet columns start at 0");
    return static_cast<lxw_col_t>(col);
}

}  // namespace

void check(int error, const char* what) {
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string(what) + ": " + lxw_strerror(static_cast<lxw_error>(error)));
}

// Works in bijective base 26. Column 0 gives n=1 and "A". Column 27 gives n=28, which yields 'B'
// and then n=1, which yields 'A', for "AB". A negative column gives an empty string.
std::string column_name(int col) {
    std::string name;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// Any text other than exactly "indian", including an empty or differently cased setting, gives
// thousands.
Grouping grouping_of(const std::string& setting) {
    return setting == "indian" ? Grouping::indian : Grouping::thousands;
}

Workbook::Workbook(const std::filesystem::path& target, Grouping grouping)
    : target_(target), grouping_(grouping) {
    book_ = workbook_new(target_.c_str());
    if (!book_) throw std::runtime_error("Could not create the workbook: '" + target_.string() + "'");
}

Workbook::~Workbook() {
    // save() sets book_ to null, so this only frees a workbook that was never saved, discarding it
    // without writing a file.
    if (book_) lxw_workbook_free(book_);
}

Sheet Workbook::add_sheet(const std::string& name) {
    // A null name lets the library choose its default sheet name.
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.empty() ? nullptr : name.c_str());
    if (!sheet) throw std::runtime_error("Could not add the worksheet '" + name + "'");
    return Sheet(*this, sheet);
}

lxw_format* Workbook::format(const Style& s) {
    auto key = style_key(s);
    // Equal styles return the same format pointer, so repeated cell writes do not add a new
    // library format each time; the library owns the formats and frees them with the workbook.
    if (auto found = formats_.find(key); found != formats_.end()) return found->second;

    lxw_format* f = workbook_add_format(book_);
    // Calibri is named only when some font property is set; otherwise the workbook default stays
    // in force.
    if (s.font_size > 0 || s.bold || s.italic || s.font_color) format_set_font_name(f, "Calibri");
    if (s.font_size > 0) format_set_font_size(f, s.font_size);
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    if (s.font_color) format_set_font_color(f, *s.font_color);
    if (s.fill) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, *s.fill);
    }
    // The total border starts as thin on all sides, then its bottom is replaced with a double navy
    // line.
    if (s.border != Border::none) {
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, BORDER_COLOR);
        if (s.border == Border::total) {
            format_set_bottom(f, LXW_BORDER_DOUBLE);
            format_set_bottom_color(f, NAVY);
        }
    }
    // Only the exact CURRENCY_FORMAT text is swapped for the Indian format; other formats, such as
    // PERCENT_FORMAT, pass through whatever the grouping.
    if (!s.num_format.empty())
        format_set_num_format(f, grouping_ == Grouping::indian && s.num_format == CURRENCY_FORMAT
                                     ? INDIAN_CURRENCY_FORMAT
                                     : s.num_format.c_str());
    switch (s.align) {
        case Align::left:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        case Align::center:
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case Align::right:
            format_set_align(f, LXW_ALIGN_RIGHT);
            break;
        case Align::none:
            break;
    }
    // Vertical centring is a separate call, so it combines with whichever horizontal alignment was
    // set above.
    if (s.vcenter) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (s.wrap) format_set_text_wrap(f);
    formats_.emplace(std::move(key), f);
    return f;
}

void Workbook::save() {
    if (!book_) throw std::logic_error("The workbook has been saved already");
    if (target_.has_parent_path()) std::filesystem::create_directories(target_.parent_path());
    // book_ is cleared before the error check, so neither the destructor nor a second save()
    // touches the workbook the library has already freed.
    lxw_error error = workbook_close(book_);  // frees the workbook whatever the outcome
    book_ = nullptr;
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string(lxw_strerror(error)) + ": '" + target_.string() + "'");
}

// A null style passes a null format, which leaves the cell in the library's default format.
lxw_format* Sheet::format(const Style* style) {
    return style ? book_->format(*style) : nullptr;
}

void Sheet::text(int row, int col, const std::string& value, const Style* style) {
    check(worksheet_write_string(sheet_, row_index(row), col_index(col), value.c_str(), format(style)),
          "Could not write a text cell");
}

void Sheet::number(int row, int col, double value, const Style* style) {
    check(worksheet_write_number(sheet_, row_index(row), col_index(col), value, format(style)),
          "Could not write a number cell");
}

// The result is stored exactly as given; nothing here checks it against the formula.
void Sheet::formula(int row, int col, const std::string& formula, double result, const Style* style) {
    check(worksheet_write_formula_num(sheet_, row_index(row), col_index(col), formula.c_str(), format(style),
                                      result),
          "Could not write a formula cell");
}

void Sheet::blank(int row, int col, const Style& style) {
    check(worksheet_write_blank(sheet_, row_index(row), col_index(col), format(&style)),
          "Could not write a cell");
}

// Both ends use the same row, so a merge never spans more than one row.
void Sheet::merge(int row, int first_col, int last_col, const std::string& value, const Style* style) {
    check(worksheet_merge_range(sheet_, row_index(row), col_index(first_col), row_index(row),
                                col_index(last_col), value.c_str(), format(style)),
          "Could not merge cells");
}

void Sheet::row_height(int row, double points) {
    check(worksheet_set_row(sheet_, row_index(row), points, nullptr), "Could not set a row height");
}

void Sheet::column_width(int first_col, int last_col, double width) {
    check(worksheet_set_column(sheet_, col_index(first_col), col_index(last_col), width, nullptr),
          "Could not set a column width");
}

}  // namespace plovex::xlsx
