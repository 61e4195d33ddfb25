#pragma once
// Reads the first worksheet of an .xlsx file back for the tests: cell values and formulas, the
// style of each cell resolved from styles.xml, merged ranges, row heights, column widths.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plovex::test {

struct CellStyle {
    std::string font_name;
    double font_size = 0;
    bool bold = false;
    bool italic = false;
    std::string font_color;                // "0E1A2B", empty for the default colour
    std::string fill;                      // solid fill colour, empty when there is none
    std::string left, right, top, bottom;  // border styles ("thin", "double", "")
    std::string left_color, right_color, top_color, bottom_color;  // border colours
    std::string num_format;                                        // "General", "#,##0.00", "0.0%"
    std::string horizontal, vertical;                              // "" when not set
    bool wrap = false;
};

struct Cell {
    std::string type;     // the cell's t attribute: "s", "str", "" (number)...
    std::string value;    // shared strings resolved
    std::string formula;  // with the leading "=", empty when none
    int style = 0;
};

class XlsxSheet {
  public:
    explicit XlsxSheet(const std::filesystem::path& file);

    std::string sheet_name;
    bool gridlines_shown = true;
    std::map<std::string, Cell> cells;    // by reference, "A1"
    std::vector<std::string> merges;      // "A1:K1"
    std::map<int, double> row_heights;    // custom heights by row number
    std::map<int, double> column_widths;  // by column number from 1 (A), as stored in the file

    bool has(const std::string& ref) const { return cells.count(ref) > 0; }
    std::string text(const std::string& ref) const;  // "" when the cell is absent
    std::optional<double> number(const std::string& ref) const;
    std::string formula(const std::string& ref) const;
    // The result stored with a formula cell (its <v>) as a number; nothing when the cell holds no
    // formula, or the stored result is empty or not a number.
    std::optional<double> cached_number(const std::string& ref) const;
    // The references of every formula cell, ordered as texts ("A10" before "A9").
    std::vector<std::string> formula_cells() const;
    CellStyle style(const std::string& ref) const;  // the default style when the cell is absent
    bool merged(const std::string& range) const;
    // The highest row number that holds a cell.
    int last_row() const;

  private:
    std::vector<CellStyle> styles_;
};

// The width a column set to `characters` is stored with (character width plus cell padding).
double stored_width(double characters);

// Every entry of a zip archive, by name.
std::map<std::string, std::string> read_zip(const std::filesystem::path& file);

}  // namespace plovex::test

namespace plovex::test {

// The LibreOffice program on PATH ("soffice" or "libreoffice"), empty when it is not installed.
std::string find_libreoffice();

// Opens each workbook in LibreOffice (headless), which recomputes every formula whatever result the
// file stores, and returns the first sheet of each as rows of cell texts as LibreOffice shows them
// ("1,234.50", "18.0%"), in the order of `files`. Throws when the conversion fails.
std::vector<std::vector<std::vector<std::string>>> libreoffice_sheets(
    const std::string& program, const std::vector<std::filesystem::path>& files,
    const std::filesystem::path& work_dir);

// The number in a cell text as shown: grouping commas dropped, "76.7%" gives 0.767.
double shown_number(const std::string& text);

}  // namespace plovex::test
