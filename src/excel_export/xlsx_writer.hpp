#pragma once
// A small owner of one libxlsxwriter workbook, shared by the management workbooks and the statement
// exports: styles described as plain values, every write checked, the file written once by save().
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace plovex::xlsx {

// Colours of the house palette (RGB).
constexpr std::uint32_t NAVY = 0x0E1A2B;
constexpr std::uint32_t BLUE = 0x1D6FEA;
constexpr std::uint32_t RED = 0xDC2626;
constexpr std::uint32_t BORDER_COLOR = 0xCBD5E1;
constexpr std::uint32_t TEXT_MUTED = 0x64748B;
constexpr std::uint32_t TOTAL_BG = 0xF1F5F9;
constexpr std::uint32_t WHITE = 0xFFFFFF;

constexpr const char* CURRENCY_FORMAT = "#,##0.00";
// Indian grouping (12,34,567.50; 1,23,45,67,890.00) by the spreadsheet's two conditions: crores
// and lakhs above them, thousands below. A negative amount is shown with thousands grouping.
constexpr const char* INDIAN_CURRENCY_FORMAT =
    "[>=10000000]##\\,##\\,##\\,##0.00;[>=100000]##\\,##\\,##0.00;##,##0.00";

// How amounts are grouped: the setting `digit_grouping` ("indian" or "thousands", the default).
enum class Grouping { thousands, indian };
Grouping grouping_of(const std::string& setting);
constexpr const char* PERCENT_FORMAT = "0.0%";

enum class Border {
    none,
    cell,   // thin BORDER_COLOR on all four sides
    total,  // thin BORDER_COLOR left, right and top; double NAVY at the bottom
};
enum class Align { none, left, center, right };

// One cell style. A font size of 0 keeps the workbook's default font (Calibri 11) unless bold,
// italic or a colour is given, which then apply to Calibri at the default size.
struct Style {
    double font_size = 0;
    bool bold = false;
    bool italic = false;
    std::optional<std::uint32_t> font_color{};
    std::optional<std::uint32_t> fill{};
    Border border = Border::none;
    std::string num_format{};
    Align align = Align::none;
    bool vcenter = false;
    bool wrap = false;

    Style with_align(Align a, bool vertical_centre) const {
        Style s = *this;
        s.align = a;
        s.vcenter = vertical_centre;
        return s;
    }
    Style with_format(std::string format) const {
        Style s = *this;
        s.num_format = std::move(format);
        return s;
    }
};

class Workbook;

// One worksheet. Rows are numbered as the spreadsheet shows them (1 is the first row); columns count
// from 0 (column A).
class Sheet {
  public:
    void text(int row, int col, const std::string& value, const Style* style = nullptr);
    void number(int row, int col, double value, const Style* style = nullptr);
    // A formula ("=C5-D5") stored with the result it computes to. Viewers that do not recalculate
    // (file previews, mobile viewers, readers of stored values) show that result; spreadsheet
    // programs recalculate on opening and arrive at the same figure.
    void formula(int row, int col, const std::string& formula, double result, const Style* style = nullptr);
    void blank(int row, int col, const Style& style);
    // Merges first_col..last_col of one row and writes the text into the first cell.
    void merge(int row, int first_col, int last_col, const std::string& value, const Style* style = nullptr);
    void row_height(int row, double points);
    void column_width(int first_col, int last_col, double width);

  private:
    friend class Workbook;
    Sheet(Workbook& book, lxw_worksheet* sheet) : book_(&book), sheet_(sheet) {}
    lxw_format* format(const Style* style);

    Workbook* book_;
    lxw_worksheet* sheet_;
};

class Workbook {
  public:
    // Nothing touches the disk before save().
    // Amounts in CURRENCY_FORMAT are shown in `grouping`.
    explicit Workbook(const std::filesystem::path& target, Grouping grouping = Grouping::thousands);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // The one sheet of the workbook; an empty name keeps the default "Sheet1".
    Sheet add_sheet(const std::string& name = "");
    lxw_format* format(const Style& style);

    // Creates the target's folder when missing and writes the file, replacing one of the same name.
    void save();

  private:
    std::filesystem::path target_;
    lxw_workbook* book_ = nullptr;
    Grouping grouping_ = Grouping::thousands;
    std::map<std::string, lxw_format*> formats_;
};

// Fails with the library's message when a call did not succeed.
void check(int error, const char* what);

// "A".."Z", "AA"... for a column index from 0.
std::string column_name(int col);

}  // namespace plovex::xlsx
