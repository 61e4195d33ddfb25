/*
 * Reads workbooks back for tests in two ways. The first unpacks an .xlsx archive into memory and
 * parses its workbook, shared strings, styles and first worksheet with pugixml. It resolves each
 * cell's style index into a CellStyle and keeps cells keyed by reference, with accessors that look
 * them up. The second writes a private LibreOffice profile that makes Calc recalculate formulas on
 * loading, converts every given workbook to CSV in one headless run, and parses the CSVs back into
 * rows of shown texts. shown_number turns such a text back into a number.
 */
#include "xlsx_reader.hpp"

#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace plovex::test {
namespace {

// Throws when the archive has no entry of that name or when the entry is not well-formed XML,
// naming the entry in either case.
pugi::xml_document parse(const std::map<std::string, std::string>& zip, const std::string& name) {
    auto found = zip.find(name);
    if (found == zip.end()) throw std::runtime_error("missing part " + name);
    pugi::xml_document doc;
    auto result = doc.load_buffer(found->second.data(), found->second.size());
    if (!result) throw std::runtime_error("unreadable XML in " + name + ": " + result.description());
    return doc;
}

// "FF0E1A2B" -> "0E1A2B"; theme and indexed colours read as empty.
std::string rgb(const pugi::xml_node& color) {
    std::string value = color.attribute("rgb").value();
    // A six-digit value, or any length other than eight, is returned as it stands.
    return value.size() == 8 ? value.substr(2) : value;
}

// Ids without a case here come back as "builtin 14" and the like, so tests can still compare the
// format without this table knowing it.
std::string builtin_format(int id) {
    switch (id) {
        case 0:
            return "General";
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        default:
            return "builtin " + std::to_string(id);
    }
}

std::string text_of_si(const pugi::xml_node& si) {
    std::string text;
    // The ".//t" path takes t elements at any depth, so the texts of rich-text runs are joined
    // into one string.
    for (auto t : si.select_nodes(".//t")) text += t.node().text().get();
    return text;
}

// For example, "AB12" gives 12.
int row_of(const std::string& ref) {
    auto digits = ref.find_first_of("0123456789");
    return std::atoi(ref.c_str() + digits);
}

}  // namespace

// Each entry is read whole into a string sized from its header, keyed by its name (up to the
// 512-byte buffer). A short read closes the archive and throws. When two entries have the same
// name, emplace keeps the first.
std::map<std::string, std::string> read_zip(const std::filesystem::path& file) {
    unzFile zip = unzOpen(file.c_str());
    if (!zip) throw std::runtime_error("not a zip archive: " + file.string());
    std::map<std::string, std::string> entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string content(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        // Empty entries such as folders skip the read, so 0 matches their size of 0 and they are
        // stored as empty strings.
        int read = content.empty() ? 0 : unzReadCurrentFile(zip, content.data(), content.size());
        unzCloseCurrentFile(zip);
        if (read != static_cast<int>(content.size())) {
            unzClose(zip);
            throw std::runtime_error(std::string("could not read ") + name);
        }
        entries.emplace(name, std::move(content));
    }
    unzClose(zip);
    return entries;
}

// For example, 10 characters gives 75 pixels. 75 / 7 × 256 = 2742.86, which is truncated to 2742,
// and 2742 / 256 = 10.7109375.
double stored_width(double characters) {
    // Excel keeps the width with 5 pixels of padding at 7 pixels a character, in 1/256 steps.
    double pixels = characters * 7 + 5;
    return static_cast<int>(pixels / 7 * 256) / 256.0;
}

// The parts are read in order: the workbook for the name, optional shared strings, required
// styles, then the sheet. The styles must come before the sheet so that each cell's s attribute
// can index styles_.
XlsxSheet::XlsxSheet(const std::filesystem::path& file) {
    auto zip = read_zip(file);

    auto workbook = parse(zip, "xl/workbook.xml");
    // This is the name of the first sheet element. The cells, however, are always taken from
    // sheet1.xml.
    sheet_name = workbook.child("workbook").child("sheets").child("sheet").attribute("name").value();

    std::vector<std::string> shared;
    // Without this part the vector stays empty, and any cell of type "s" would then make shared.at
    // throw.
    if (zip.count("xl/sharedStrings.xml")) {
        auto sst = parse(zip, "xl/sharedStrings.xml");
        for (auto si : sst.child("sst").children("si")) shared.push_back(text_of_si(si));
    }

    auto styles = parse(zip, "xl/styles.xml");
    auto sheet_styles = styles.child("styleSheet");
    std::map<int, std::string> formats;
    // Custom formats are keyed by id. At the format lookup they take precedence over
    // builtin_format.
    for (auto f : sheet_styles.child("numFmts").children("numFmt"))
        formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    // Kept in document order, so that the fontId, fillId and borderId of an xf index them
    // directly. An id out of range makes .at throw.
    std::vector<pugi::xml_node> fonts, fills, borders;
    for (auto n : sheet_styles.child("fonts").children("font")) fonts.push_back(n);
    for (auto n : sheet_styles.child("fills").children("fill")) fills.push_back(n);
    for (auto n : sheet_styles.child("borders").children("border")) borders.push_back(n);
    // Each xf becomes the CellStyle at the same position in styles_.
    for (auto xf : sheet_styles.child("cellXfs").children("xf")) {
        CellStyle s;
        auto font = fonts.at(xf.attribute("fontId").as_uint());
        s.font_name = font.child("name").attribute("val").value();
        s.font_size = font.child("sz").attribute("val").as_double();
        // An xml_node converts to true when it exists, so the mere presence of b or i counts.
        s.bold = static_cast<bool>(font.child("b"));
        s.italic = static_cast<bool>(font.child("i"));
        s.font_color = rgb(font.child("color"));
        auto pattern = fills.at(xf.attribute("fillId").as_uint()).child("patternFill");
        // Only solid patterns record a colour. "none", "gray125" and the like leave fill empty.
        if (std::string(pattern.attribute("patternType").value()) == "solid")
            s.fill = rgb(pattern.child("fgColor"));
        auto border = borders.at(xf.attribute("borderId").as_uint());
        s.left = border.child("left").attribute("style").value();
        s.right = border.child("right").attribute("style").value();
        s.top = border.child("top").attribute("style").value();
        s.bottom = border.child("bottom").attribute("style").value();
        s.left_color = rgb(border.child("left").child("color"));
        s.right_color = rgb(border.child("right").child("color"));
        s.top_color = rgb(border.child("top").child("color"));
        s.bottom_color = rgb(border.child("bottom").child("color"));
        int format_id = xf.attribute("numFmtId").as_int();
        // For example, id 4 with no numFmt entry gives "#,##0.00", while an id listed in numFmts
        // gives its formatCode.
        s.num_format = formats.count(format_id) ? formats[format_id] : builtin_format(format_id);
        auto alignment = xf.child("alignment");
        s.horizontal = alignment.attribute("horizontal").value();
        s.vertical = alignment.attribute("vertical").value();
        // as_bool gives false when the attribute is absent.
        s.wrap = alignment.attribute("wrapText").as_bool();
        styles_.push_back(s);
    }

    auto sheet_doc = parse(zip, "xl/worksheets/sheet1.xml");
    auto worksheet = sheet_doc.child("worksheet");
    auto view = worksheet.child("sheetViews").child("sheetView");
    // A missing attribute means gridlines are shown. A present one decides by its boolean value.
    gridlines_shown = !view.attribute("showGridLines") || view.attribute("showGridLines").as_bool();
    // A col element with min 2 and max 4 gives the same width to columns 2, 3 and 4 (B to D).
    for (auto col : worksheet.child("cols").children("col"))
        for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
            column_widths[c] = col.attribute("width").as_double();
    for (auto row : worksheet.child("sheetData").children("row")) {
        // Only rows marked customHeight are recorded; other rows are left out of the map.
        if (row.attribute("customHeight").as_bool())
            row_heights[row.attribute("r").as_int()] = row.attribute("ht").as_double();
        for (auto c : row.children("c")) {
            Cell cell;
            cell.type = c.attribute("t").value();
            cell.style = c.attribute("s").as_int();
            std::string value = c.child("v").text().get();
            // The value is an index into the shared strings. An empty or non-numeric value makes
            // stoul throw, and an index out of range makes .at throw.
            if (cell.type == "s")
                cell.value = shared.at(std::stoul(value));
            else if (cell.type == "inlineStr")
                cell.value = text_of_si(c.child("is"));
            else
                cell.value = value;
            // The "=" is added, so formula() returns text in the form it is entered in a cell.
            if (c.child("f")) cell.formula = std::string("=") + c.child("f").text().get();
            cells[c.attribute("r").value()] = cell;
        }
    }
    for (auto merge : worksheet.child("mergeCells").children("mergeCell"))
        merges.push_back(merge.attribute("ref").value());
}

std::string XlsxSheet::text(const std::string& ref) const {
    auto found = cells.find(ref);
    return found == cells.end() ? "" : found->second.value;
}

// Only cells with no t attribute count as numbers. A formula whose result is typed "str" therefore
// gives nullopt, even when its text looks numeric.
std::optional<double> XlsxSheet::number(const std::string& ref) const {
    auto found = cells.find(ref);
    if (found == cells.end() || !found->second.type.empty() || found->second.value.empty())
        return std::nullopt;
    return std::strtod(found->second.value.c_str(), nullptr);
}

std::string XlsxSheet::formula(const std::string& ref) const {
    auto found = cells.find(ref);
    return found == cells.end() ? "" : found->second.formula;
}

std::optional<double> XlsxSheet::cached_number(const std::string& ref) const {
    auto found = cells.find(ref);
    // Checking for a formula first separates a computed result from a typed constant. The rest is
    // number()'s rule.
    if (found == cells.end() || found->second.formula.empty()) return std::nullopt;
    return number(ref);
}

std::vector<std::string> XlsxSheet::formula_cells() const {
    std::vector<std::string> refs;
    for (const auto& [ref, cell] : cells)
        if (!cell.formula.empty()) refs.push_back(ref);
    return refs;
}

CellStyle XlsxSheet::style(const std::string& ref) const {
    auto found = cells.find(ref);
    // An absent cell uses styles_[0]. A style index beyond the parsed cellXfs makes .at throw.
    return styles_.at(found == cells.end() ? 0 : found->second.style);
}

bool XlsxSheet::merged(const std::string& range) const {
    // Compares the exact text, so "A1:K1" must be written as it is stored in the file.
    return std::find(merges.begin(), merges.end(), range) != merges.end();
}

int XlsxSheet::last_row() const {
    // Gives 0 when the sheet has no cells.
    int last = 0;
    for (const auto& [ref, cell] : cells) last = std::max(last, row_of(ref));
    return last;
}

}  // namespace plovex::test

namespace plovex::test {
namespace {

// RFC 4180 records: quoted fields may hold commas, quotes (doubled) and line breaks.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote gives one quote, so "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote opens quoting even in the middle of a field, and whatever follows it is
            // added to the same field.
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            // CRLF counts as one line break, and a lone CR also ends the record, so each line
            // ending gives one row.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    // Keeps a last record that has no final line break. A trailing break adds no empty row.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string quoted(const std::string& text) {
    // Single quotes for a POSIX shell. An embedded quote closes the string, adds an escaped quote
    // and reopens it, so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string find_libreoffice() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // All PATH directories are tried for "soffice" before any is tried for "libreoffice". A
    // candidate must be a regular file that is executable.
    for (const char* name : {"soffice", "libreoffice"}) {
        std::size_t start = 0;
        // The <= lets the last segment, which has no ':' after it, be tried. Setting start to size
        // + 1 afterwards ends the loop.
        while (start <= dirs.size()) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
            std::error_code ignored;
            // end > start skips empty PATH segments such as "::" rather than looking in the
            // current directory.
            if (end > start && std::filesystem::is_regular_file(candidate, ignored) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            start = end + 1;
        }
    }
    return "";
}

std::vector<std::vector<std::vector<std::string>>> libreoffice_sheets(
    const std::string& program, const std::vector<std::filesystem::path>& files,
    const std::filesystem::path& work_dir) {
    auto out_dir = work_dir / "libreoffice-out";
    std::filesystem::create_directories(out_dir);
    // A profile of its own, so that the run neither depends on nor disturbs the user's LibreOffice.
    // It tells Calc to recalculate every formula on loading instead of showing the stored results,
    // so that what it shows is its own computation.
    auto profile_user = work_dir / "lo-profile" / "user";
    std::filesystem::create_directories(profile_user);
    // Rewritten on every call with trunc, so a profile left from an earlier run cannot change the
    // recalculation setting.
    std::ofstream(profile_user / "registrymodifications.xcu", std::ios::binary | std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
           "oor:op=\"fuse\"><value>0</value></prop></item>\n"
           "</oor:items>\n";
    // The text after "csv:" is the CSV export filter's option string. Every file is named on one
    // command line, so LibreOffice starts only once.
    std::string command = quoted(program) + " -env:UserInstallation=file://" +
                          (work_dir / "lo-profile").string() + " --headless --norestore --convert-to " +
                          quoted("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true") +
                          " --outdir " + quoted(out_dir.string());
    for (const auto& file : files) command += " " + quoted(file.string());
    // Both output streams go to libreoffice.log in work_dir, so the command's own output does not
    // mix with the test's.
    command += " > " + quoted((work_dir / "libreoffice.log").string()) + " 2>&1";
    // The exit status is only reported when a CSV is missing; a nonzero status with every CSV
    // present passes.
    int status = std::system(command.c_str());
    std::vector<std::vector<std::vector<std::string>>> sheets;
    for (const auto& file : files) {
        // Each output is the input's file name with .csv in place of its extension, and sheets are
        // returned in the order of files.
        auto csv = out_dir / file.filename().replace_extension(".csv");
        std::ifstream in(csv, std::ios::binary);
        if (!in)
            throw std::runtime_error("LibreOffice did not convert " + file.string() + " (status " +
                                     std::to_string(status) + ")");
        std::stringstream content;
        content << in.rdbuf();
        sheets.push_back(parse_csv(content.str()));
    }
    return sheets;
}

// For example, "1,234.50" gives 1234.5 and "18.0%" gives 0.18. Text that strtod cannot read gives
// 0.
double shown_number(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ',' && c != '%') digits += c;
    double value = std::strtod(digits.c_str(), nullptr);
    return !text.empty() && text.back() == '%' ? value / 100 : value;
}

}  // namespace plovex::test
