// Exchange with Tally: the masters and vouchers written in its XML import format, and the import
// of such a document. pugixml reads imported documents; it is never asked to process a document
// type definition, and documents that declare one are refused before parsing.
//
// An import creates the document's groups that the chart lacks before its ledgers, so that a
// ledger under a group of its own lands in the right statement; then it imports ledgers and
// vouchers one by one.
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "accounting/accounting_manager.hpp"
#include "accounting/import_progress.hpp"
#include "accounting/voucher_entry.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/limits.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

constexpr std::size_t MAX_DOCUMENT_CHARACTERS = 5 * 1024 * 1024;
constexpr std::size_t MAX_LEDGER_NAME = 120;
constexpr std::size_t MAX_PARENT_NAME = 120;
constexpr std::size_t MAX_GROUP_NAME = MAX_PARENT_NAME;  // a group's name is its ledgers' parent
constexpr std::size_t SHOWN_NAME = 60;                   // characters of a name quoted in a message
constexpr std::size_t SHOWN_LOOP = 5;                    // groups of a loop named in its message
constexpr std::size_t KEPT_GSTIN = 20;
constexpr std::size_t KEPT_STATE = 50;
constexpr std::size_t KEPT_REFERENCE = 50;
constexpr std::size_t KEPT_NARRATION = 250;
constexpr double AMOUNT_LIMIT = 1e12;

struct VoucherTypeName {
    const char* code;
    const char* display;
    const char* read;  // the lower-case name an import recognises
};

const VoucherTypeName VOUCHER_TYPE_NAMES[] = {
    {"SALES", "Sales", "sales"},
    {"PURCHASE", "Purchase", "purchase"},
    {"RECEIPT", "Receipt", "receipt"},
    {"PAYMENT", "Payment", "payment"},
    {"CONTRA", "Contra", "contra"},
    {"JOURNAL", "Journal", "journal"},
    {"DEBIT_NOTE", "Debit Note", "debit note"},
    {"CREDIT_NOTE", "Credit Note", "credit note"},
};

const char* display_name(const std::string& code) {
    for (const auto& type : VOUCHER_TYPE_NAMES)
        if (code == type.code) return type.display;
    return "Journal";
}

const char* type_code(const std::string& name) {
    std::string lowered = unicode_lower(name);
    for (const auto& type : VOUCHER_TYPE_NAMES)
        if (lowered == type.read) return type.code;
    return "JOURNAL";
}

void write_console_line(const std::string& text) {
    // One write of the whole line, flushed at once.
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The text of a stored value: null is empty, other non-texts in their plain form.
std::string stored_text(const Record& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return plain_text(value);
}

double stored_number(const Record& value) {
    return value.is_number() ? value.get<double>() : 0.0;
}

// Two decimals as printf writes them; unlike money text elsewhere the sign of a zero is kept, so a
// zero debit reads -0.00.
std::string signed_amount(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// The first `count` characters (code points) of a text.
std::string first_characters(const std::string& text, std::size_t count) {
    auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < length; ++taken) {
        UChar32 c;
        U8_NEXT(text.data(), offset, length, c);
    }
    return text.substr(0, static_cast<std::size_t>(offset));
}

// ---------------------------------------------------------------------------------------------
// Writing

// Writes elements straight into the text, in the one form the exports use: no white space
// between elements, an element without text or children as <X />, attributes in the order given.
class XmlWriter {
  public:
    XmlWriter() : out_("<?xml version='1.0' encoding='utf-8'?>\n") {}

    void open(const char* name,
              std::initializer_list<std::pair<const char*, std::string_view>> attributes = {}) {
        end_start_tag();
        out_ += '<';
        out_ += name;
        for (const auto& [key, value] : attributes) {
            out_ += ' ';
            out_ += key;
            out_ += "=\"";
            append_escaped(value, true);
            out_ += '"';
        }
        open_.push_back(name);
        start_tag_pending_ = true;
    }

    void close() {
        if (start_tag_pending_) {
            out_ += " />";
            start_tag_pending_ = false;
        } else {
            out_ += "</";
            out_ += open_.back();
            out_ += '>';
        }
        open_.pop_back();
    }

    // An element holding only text.
    void element(const char* name, std::string_view text) {
        open(name);
        if (!text.empty()) {
            end_start_tag();
            append_escaped(text, false);
        }
        close();
    }

    std::string finish() {
        while (!open_.empty()) close();
        return std::move(out_);
    }

  private:
    void end_start_tag() {
        if (start_tag_pending_) out_ += '>';
        start_tag_pending_ = false;
    }

    // Element text escapes & < >; attribute values also " and the three white-space controls.
    // Characters that XML cannot carry at all (the other C0 controls, U+FFFE, U+FFFF and bytes
    // that are not UTF-8) are left out, so the document always reads back.
    void append_escaped(std::string_view text, bool attribute) {
        auto length = static_cast<int32_t>(text.size());
        int32_t i = 0;
        while (i < length) {
            auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
            if (c >= 0x80) {
                int32_t start = i;
                UChar32 code_point;
                U8_NEXT(text.data(), i, length, code_point);
                if (code_point >= 0 && code_point != 0xFFFE && code_point != 0xFFFF)
                    out_.append(text.data() + start, static_cast<std::size_t>(i - start));
                continue;
            }
            ++i;
            switch (c) {
                case '&':
                    out_ += "&amp;";
                    break;
                case '<':
                    out_ += "&lt;";
                    break;
                case '>':
                    out_ += "&gt;";
                    break;
                case '"':
                    out_ += attribute ? "&quot;" : "\"";
                    break;
                case '\r':
                    out_ += attribute ? "&#13;" : "\r";
                    break;
                case '\n':
                    out_ += attribute ? "&#10;" : "\n";
                    break;
                case '\t':
                    out_ += attribute ? "&#09;" : "\t";
                    break;
                default:
                    if (c >= 0x20) out_ += static_cast<char>(c);
            }
        }
    }

    std::string out_;
    std::vector<const char*> open_;
    bool start_tag_pending_ = false;
};

// ENVELOPE / HEADER / BODY / IMPORTDATA, left open at REQUESTDATA for the messages.
void open_envelope(XmlWriter& xml, const char* report_name) {
    xml.open("ENVELOPE");
    xml.open("HEADER");
    xml.element("TALLYREQUEST", "Import Data");
    xml.close();
    xml.open("BODY");
    xml.open("IMPORTDATA");
    xml.open("REQUESTDESC");
    xml.element("REPORTNAME", report_name);
    xml.close();
    xml.open("REQUESTDATA");
}

// ---------------------------------------------------------------------------------------------
// Reading

struct SyntaxError {
    std::size_t offset;
    std::string message;
};

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool ascii_iequals(std::string_view text, std::size_t at, std::string_view lower_word) {
    if (text.size() - at < lower_word.size()) return false;
    for (std::size_t k = 0; k < lower_word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[k]) return false;
    }
    return true;
}

// Whether the lower-cased text holds "<!doctype" or "<!entity". Only ASCII letters lower-case to
// the ASCII letters of these words, so an ASCII comparison finds the same places.
bool declares_document_type(std::string_view text) {
    for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2))
        if (ascii_iequals(text, at + 2, "doctype") || ascii_iequals(text, at + 2, "entity")) return true;
    return false;
}

bool is_xml_char(UChar32 c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Every character must be one XML allows, in valid UTF-8.
std::optional<SyntaxError> check_characters(std::string_view text) {
    auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (c >= 0x20 && c < 0x80) {
            ++i;
            continue;
        }
        int32_t start = i;
        UChar32 code_point;
        U8_NEXT(text.data(), i, length, code_point);
        if (code_point < 0) return SyntaxError{static_cast<std::size_t>(start), "Text is not valid UTF-8"};
        if (!is_xml_char(code_point))
            return SyntaxError{static_cast<std::size_t>(start), "Character not allowed in XML"};
    }
    return std::nullopt;
}

// A reference at `at` (which holds '&'): one of the five predefined entities or a character
// reference to an allowed character. Answers the offset after the ';'.
std::variant<std::size_t, SyntaxError> check_reference(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && text[i] == 'x';
        if (hex) ++i;
        std::size_t digits_start = i;
        UChar32 value = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            int digit = (c >= '0' && c <= '9')          ? c - '0'
                        : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                        : -1;
            if (digit < 0) break;
            if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
        }
        if (i == digits_start || i >= text.size() || text[i] != ';')
            return SyntaxError{at, "Malformed character reference"};
        if (!is_xml_char(value)) return SyntaxError{at, "Reference to a character not allowed in XML"};
        return i + 1;
    }
    std::size_t name_start = i;
    while (i < text.size() && std::string_view(" \t\r\n<>&;\"'").find(text[i]) == std::string_view::npos) ++i;
    if (i == name_start || i >= text.size() || text[i] != ';')
        return SyntaxError{at, "Malformed entity reference"};
    std::string_view name = text.substr(name_start, i - name_start);
    if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")
        return SyntaxError{at, "Undefined entity &" + std::string(name) + ";"};
    return i + 1;
}

// The '>' that closes the start tag (or empty-element tag) opening at `at`. Attribute values
// may hold no '<' and only defined references; outside them a '<' ends the tag as badly as the
// end of the text does.
std::variant<std::size_t, SyntaxError> start_tag_end(std::string_view text, std::size_t at) {
    std::size_t j = at + 1;
    char quote = 0;
    for (; j < text.size(); ++j) {
        char d = text[j];
        if (quote) {
            if (d == quote) {
                quote = 0;
            } else if (d == '<') {
                return SyntaxError{j, "'<' in an attribute value"};
            } else if (d == '&') {
                auto checked = check_reference(text, j);
                if (auto* failure = std::get_if<SyntaxError>(&checked)) return *failure;
                j = std::get<std::size_t>(checked) - 1;
            }
        } else if (d == '"' || d == '\'') {
            quote = d;
        } else if (d == '>' || d == '<') {
            break;
        }
    }
    if (j >= text.size() || text[j] != '>') return SyntaxError{at, "Unclosed start tag"};
    return j;
}

// The well-formedness rules that the DOM parser lets pass: exactly one document element with
// only white space, comments and processing instructions around it, defined references only, no
// '<' in attribute values, no "]]>" in text, the XML declaration only at the very start, and
// allowed characters only. Tag names, attribute syntax and the matching of start and end tags
// are left to the parser. The scan keeps no stack, so nesting depth costs nothing.
std::optional<SyntaxError> check_structure(std::string_view text) {
    if (auto failure = check_characters(text)) return failure;
    std::size_t start = starts_with_at(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
    std::size_t i = start;
    std::size_t depth = 0;
    bool root_seen = false;
    while (i < text.size()) {
        char c = text[i];
        if (c == '<') {
            if (starts_with_at(text, i, "<!--")) {
                std::size_t end = text.find("-->", i + 4);
                if (end == std::string_view::npos) return SyntaxError{i, "Unclosed comment"};
                i = end + 3;
            } else if (starts_with_at(text, i, "<![CDATA[")) {
                if (depth == 0) return SyntaxError{i, "Character data outside the document element"};
                std::size_t end = text.find("]]>", i + 9);
                if (end == std::string_view::npos) return SyntaxError{i, "Unclosed CDATA section"};
                i = end + 3;
            } else if (starts_with_at(text, i, "<!")) {
                return SyntaxError{i, "Unexpected markup declaration"};
            } else if (starts_with_at(text, i, "<?")) {
                std::size_t end = text.find("?>", i + 2);
                if (end == std::string_view::npos) return SyntaxError{i, "Unclosed processing instruction"};
                std::size_t target_end = text.find_first_of(" \t\r\n?", i + 2);
                if (target_end - (i + 2) == 3 && ascii_iequals(text, i + 2, "xml") && i != start)
                    return SyntaxError{i, "XML declaration not at the start of the document"};
                i = end + 2;
            } else if (starts_with_at(text, i, "</")) {
                std::size_t end = text.find('>', i + 2);
                if (end == std::string_view::npos) return SyntaxError{i, "Unclosed end tag"};
                if (depth == 0) return SyntaxError{i, "End tag without a start tag"};
                --depth;
                i = end + 1;
            } else {
                if (depth == 0 && root_seen) return SyntaxError{i, "Junk after document element"};
                root_seen = true;
                auto tag_end = start_tag_end(text, i);
                if (auto* failure = std::get_if<SyntaxError>(&tag_end)) return *failure;
                std::size_t j = std::get<std::size_t>(tag_end);
                if (text[j - 1] != '/') ++depth;
                i = j + 1;
            }
        } else if (depth == 0) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return SyntaxError{
                    i, root_seen ? "Junk after document element" : "Text before the document element"};
            ++i;
        } else if (c == '&') {
            auto checked = check_reference(text, i);
            if (auto* failure = std::get_if<SyntaxError>(&checked)) return *failure;
            i = std::get<std::size_t>(checked);
        } else if (c == ']' && starts_with_at(text, i, "]]>")) {
            return SyntaxError{i, "']]>' in character data"};
        } else {
            ++i;
        }
    }
    if (!root_seen) return SyntaxError{text.size(), "No document element found"};
    if (depth > 0) return SyntaxError{text.size(), "Unclosed element"};
    return std::nullopt;
}

[[noreturn]] void refuse_syntax(std::string_view text, const SyntaxError& failure) {
    std::size_t offset = std::min(failure.offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < offset; ++k)
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    std::size_t column = code_point_count(text.substr(line_start, offset - line_start)) + 1;
    throw ValidationError("Invalid XML syntax: " + failure.message + ": line " + std::to_string(line) +
                          ", column " + std::to_string(column));
}

// Character data and CDATA sections up to the first child element; comments and processing
// instructions are not kept by the parser and do not interrupt the text.
std::string element_text(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) break;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

// The text of the first child element of that name; nothing when there is no such child.
std::optional<std::string> child_text(pugi::xml_node element, const char* name) {
    pugi::xml_node child = element.child(name);
    if (!child) return std::nullopt;
    return element_text(child);
}

std::string child_text_or(pugi::xml_node element, const char* name, const std::string& fallback) {
    auto text = child_text(element, name);
    return text && !text->empty() ? *text : fallback;
}

struct VoucherElement {
    pugi::xml_node node;
    std::vector<pugi::xml_node> lines;
};

struct ImportElements {
    std::vector<pugi::xml_node> groups;
    std::vector<pugi::xml_node> ledgers;
    std::vector<VoucherElement> vouchers;
};

// One walk in document order, without recursion. Each ledger-entry list belongs to the nearest
// VOUCHER around it, so a voucher nested in another does not hand its lines to both.
ImportElements collect_elements(const pugi::xml_document& document) {
    ImportElements found;
    std::vector<std::size_t> open_vouchers;
    auto enter = [&](pugi::xml_node node) {
        std::string_view name = node.name();
        if (name == "GROUP") {
            found.groups.push_back(node);
        } else if (name == "LEDGER") {
            found.ledgers.push_back(node);
        } else if (name == "VOUCHER") {
            open_vouchers.push_back(found.vouchers.size());
            found.vouchers.push_back({node, {}});
        } else if (name == "ALLLEDGERENTRIES.LIST" && !open_vouchers.empty()) {
            found.vouchers[open_vouchers.back()].lines.push_back(node);
        }
    };
    auto leave = [&](pugi::xml_node node) {
        if (std::string_view(node.name()) == "VOUCHER") open_vouchers.pop_back();
    };
    auto next_element = [](pugi::xml_node node) {
        while (node && node.type() != pugi::node_element) node = node.next_sibling();
        return node;
    };
    pugi::xml_node node = next_element(document.first_child());
    while (node) {
        enter(node);
        if (pugi::xml_node child = next_element(node.first_child())) {
            node = child;
            continue;
        }
        while (node) {
            leave(node);
            if (pugi::xml_node sibling = next_element(node.next_sibling())) {
                node = sibling;
                break;
            }
            node = node.parent();
            if (node.type() != pugi::node_element) node = pugi::xml_node();
        }
    }
    return found;
}

// A finite amount of magnitude below 10^12, or nothing.
std::optional<double> read_amount(const std::string& text) {
    auto number = to_number(Record(text));
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= AMOUNT_LIMIT) return std::nullopt;
    return number;
}

// ---------------------------------------------------------------------------------------------
// Groups of an imported document

// Tally's reserved groups, each with the category it has in these books. A group of one of these
// names (in any letter case) takes its category from this table, wherever the file places it.
struct ReservedGroup {
    const char* name;
    const char* category;
};

const ReservedGroup TALLY_RESERVED_GROUPS[] = {
    // The fifteen primary groups
    {"Branch / Divisions", "Liability"},
    {"Capital Account", "Liability"},
    {"Current Assets", "Asset"},
    {"Current Liabilities", "Liability"},
    {"Direct Expenses", "Expense"},
    {"Direct Incomes", "Income"},
    {"Fixed Assets", "Asset"},
    {"Indirect Expenses", "Expense"},
    {"Indirect Incomes", "Income"},
    {"Investments", "Asset"},
    {"Loans (Liability)", "Liability"},
    {"Misc. Expenses (ASSET)", "Asset"},
    {"Purchase Accounts", "Expense"},
    {"Sales Accounts", "Income"},
    {"Suspense A/c", "Liability"},
    // Their reserved sub-groups
    {"Bank Accounts", "Asset"},
    {"Bank OCC A/c", "Liability"},  // Tally's other name for Bank OD A/c
    {"Bank OD A/c", "Liability"},
    {"Cash-in-Hand", "Asset"},
    {"Deposits (Asset)", "Asset"},
    {"Duties & Taxes", "Liability"},
    {"Loans & Advances (Asset)", "Asset"},
    {"Provisions", "Liability"},
    {"Reserves & Surplus", "Liability"},
    {"Secured Loans", "Liability"},
    {"Stock-in-Hand", "Asset"},
    {"Sundry Creditors", "Liability"},
    {"Sundry Debtors", "Asset"},
    {"Unsecured Loans", "Liability"},
};

const char* reserved_category(const std::string& name) {
    static const std::unordered_map<std::string, const char*> by_lower_name = [] {
        std::unordered_map<std::string, const char*> table;
        for (const auto& group : TALLY_RESERVED_GROUPS)
            table.emplace(unicode_lower(group.name), group.category);
        return table;
    }();
    if (name.empty()) return nullptr;
    auto found = by_lower_name.find(unicode_lower(name));
    return found == by_lower_name.end() ? nullptr : found->second;
}

// A name as a message quotes it: its first characters only, so a huge name cannot flood the reply.
std::string shown_name(const std::string& name) {
    std::string shown = first_characters(name, SHOWN_NAME);
    return "'" + shown + (shown.size() < name.size() ? "…'" : "'");
}

struct FileGroup {
    std::string name;
    std::string parent;         // "" for a group at the top level
    std::string reserved_name;  // the RESERVEDNAME attribute Tally writes on its own groups
};

struct NewGroup {
    std::string name;
    std::string category;
    std::string parent;
};

// The GROUP elements as the masters export writes them: the name (the NAME attribute, else the
// NAME child) and the PARENT child, both trimmed; no PARENT, an empty one, or Tally's "Primary"
// places a group at the top level. A group without a name is skipped; the first group of a name
// is the one that counts.
std::vector<FileGroup> read_groups(const std::vector<pugi::xml_node>& nodes) {
    std::vector<FileGroup> groups;
    std::unordered_set<std::string> seen;
    for (pugi::xml_node node : nodes) {
        std::string name = node.attribute("NAME").value();
        if (name.empty()) name = child_text(node, "NAME").value_or("");
        name = trim(name);
        if (name.empty() || !seen.insert(name).second) continue;
        if (code_point_count(name) > MAX_GROUP_NAME)
            throw ValidationError("The file's group " + shown_name(name) + " has a name longer than " +
                                  std::to_string(MAX_GROUP_NAME) +
                                  " characters. Shorten it and import again; nothing was imported.");
        std::string parent = trim(child_text(node, "PARENT").value_or(""));
        if (unicode_lower(parent) == "primary") parent.clear();
        groups.push_back({name, parent, trim(std::string(node.attribute("RESERVEDNAME").value()))});
    }
    return groups;
}

[[noreturn]] void refuse_loop(const std::vector<FileGroup>& groups, const std::vector<std::size_t>& loop) {
    if (loop.size() == 1)
        throw ValidationError("The file's group " + shown_name(groups[loop[0]].name) +
                              " is placed under itself. Correct its parent group and import again; nothing "
                              "was imported.");
    auto name = [&](std::size_t k) { return shown_name(groups[loop[k]].name); };
    std::size_t shown = std::min(loop.size(), SHOWN_LOOP);
    std::string chain = name(0) + " is under " + name(1);
    for (std::size_t k = 2; k < shown; ++k) chain += ", which is under " + name(k);
    if (loop.size() > shown) chain += ", and so on through " + std::to_string(loop.size()) + " groups";
    chain += ", which is under " + name(0);
    throw ValidationError(
        "The file's groups are placed under one another in a loop: " + chain +
        ". Correct the parent group of one of them and import again; nothing was imported.");
}

// The groups to create, parents before children, each with its category: a reserved name's from
// the fixed table, any other's from its parent, found in the chart or among the groups created
// before it. Refuses, before anything is written, a loop of parents and a group whose kind cannot
// be known (no parent and no reserved name, or a parent neither in the chart nor in the file).
// Each group is walked once and the walk keeps its own path, so a long chain costs no recursion.
std::vector<NewGroup> plan_groups(const std::vector<FileGroup>& groups,
                                  const std::unordered_map<std::string, std::string>& chart) {
    std::unordered_map<std::string, std::size_t> lacking;  // the groups the chart lacks, by name
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!chart.contains(groups[i].name)) lacking.emplace(groups[i].name, i);

    enum class State { waiting, on_path, planned };
    std::vector<State> state(groups.size(), State::waiting);
    std::vector<std::string> category(groups.size());
    std::vector<NewGroup> plan;
    std::vector<std::size_t> path;
    for (std::size_t first = 0; first < groups.size(); ++first) {
        if (!lacking.contains(groups[first].name) || state[first] != State::waiting) continue;
        // Up the file's parents to a group that is at the top, in the chart, elsewhere, or planned.
        path.clear();
        for (std::size_t at = first;;) {
            state[at] = State::on_path;
            path.push_back(at);
            auto parent = lacking.find(groups[at].parent);
            if (groups[at].parent.empty() || parent == lacking.end()) break;
            std::size_t next = parent->second;
            if (state[next] == State::planned) break;
            if (state[next] == State::on_path)
                refuse_loop(groups,
                            std::vector<std::size_t>(std::find(path.begin(), path.end(), next), path.end()));
            at = next;
        }
        // Down again, so that each parent is planned before its child.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const FileGroup& group = groups[*it];
            const char* reserved = reserved_category(group.name);
            if (!reserved) reserved = reserved_category(group.reserved_name);
            std::string kind;
            if (reserved) {
                kind = reserved;
            } else if (group.parent.empty()) {
                throw ValidationError(
                    "The file's group " + shown_name(group.name) +
                    " has no parent group and is not one of Tally's primary groups, so the import cannot "
                    "tell whether it holds assets, liabilities, income or expenses. Create " +
                    shown_name(group.name) +
                    " in the chart of accounts with its category, or give it a parent group in the file, "
                    "and import again; nothing was imported.");
            } else if (auto known = chart.find(group.parent); known != chart.end()) {
                kind = known->second;
            } else if (auto made = lacking.find(group.parent); made != lacking.end()) {
                kind = category[made->second];
            } else {
                throw ValidationError(
                    "The file's group " + shown_name(group.name) + " is under " + shown_name(group.parent) +
                    ", which is neither in the file nor in the chart of accounts, so the "
                    "import cannot tell whether it holds assets, liabilities, income or "
                    "expenses. Add " +
                    shown_name(group.parent) +
                    " to the chart of accounts or to the file and import again; nothing was "
                    "imported.");
            }
            category[*it] = kind;
            state[*it] = State::planned;
            plan.push_back({group.name, kind, group.parent});
        }
    }
    return plan;
}

// A voucher of the file as voucher creation takes it, or none when fewer than two of its lines
// name a ledger and an amount.
std::optional<Record> voucher_entry(const VoucherElement& voucher, const std::string& today) {
    std::string type_name = voucher.node.attribute("VCHTYPE").value();
    if (type_name.empty()) type_name = child_text_or(voucher.node, "VOUCHERTYPENAME", "Journal");
    std::string code = type_code(type_name);

    std::string date_text = trim(child_text_or(voucher.node, "DATE", today));
    bool compact = date_text.size() == 8 && date_text.find_first_not_of("0123456789") == std::string::npos;
    std::string date =
        compact ? date_text.substr(0, 4) + "-" + date_text.substr(4, 2) + "-" + date_text.substr(6, 2)
                : first_characters(date_text, 10);
    std::string reference =
        first_characters(child_text(voucher.node, "REFERENCE").value_or(""), KEPT_REFERENCE);
    std::string narration =
        first_characters(child_text_or(voucher.node, "NARRATION", "Imported " + code), KEPT_NARRATION);

    Record lines = Record::array();
    for (pugi::xml_node entry : voucher.lines) {
        std::string ledger = trim(child_text(entry, "LEDGERNAME").value_or(""));
        auto amount = read_amount(trim(child_text_or(entry, "AMOUNT", "0.0")));
        auto deemed_positive = child_text(entry, "ISDEEMEDPOSITIVE");
        bool debit = deemed_positive && unicode_lower(*deemed_positive) == "yes";
        if (!amount || *amount == 0 || ledger.empty()) continue;
        lines.push_back(Record{{"ledger_name", ledger},
                               {"type", debit || *amount < 0 ? "DR" : "CR"},
                               {"amount", round2(std::fabs(*amount))}});
    }
    if (lines.size() < 2) return std::nullopt;
    return Record{{"voucher_type", code},
                  {"date", date},
                  {"reference_no", reference},
                  {"narration", narration},
                  {"lines", lines}};
}

std::vector<Record> voucher_entries(const std::vector<VoucherElement>& vouchers) {
    std::string today = local_date_text(now_utc());
    std::erase(today, '-');
    std::vector<Record> entries;
    entries.reserve(vouchers.size());
    for (const auto& voucher : vouchers)
        if (auto entry = voucher_entry(voucher, today)) entries.push_back(std::move(*entry));
    return entries;
}

// Runs `work` in a savepoint of the open transaction: a failure takes back what it wrote, and
// only that, and is passed on.
template <class Work>
void within_savepoint(Connection& c, Work&& work) {
    c.execute("SAVEPOINT entry");
    try {
        work();
    } catch (...) {
        // A failure of the disk may have ended the whole transaction, savepoint and all.
        if (c.in_transaction()) {
            c.execute("ROLLBACK TO entry");
            c.execute("RELEASE entry");
        }
        throw;
    }
    c.execute("RELEASE entry");
}

// A ledger a voucher names that the chart lacks is made under Direct Expenses. It stays even when
// its voucher is then refused.
void add_missing_ledgers(AccountingManager& books, Connection& c, const Record& lines,
                         const std::string& now) {
    for (const auto& line : lines) {
        std::string name = books.resolve_ledger_name(line["ledger_name"]);
        if (!c.query_one("SELECT 1 FROM chart_of_accounts WHERE name = ?", {name}))
            c.execute(
                "INSERT INTO chart_of_accounts (name, group_name, category, opening_balance, is_active, "
                "created_at) VALUES (?, 'Direct Expenses', 'Expense', 0.0, 1, ?)",
                {name, now});
    }
}

// Long enough for a request waiting on the books' lock to take it between two commits.
constexpr std::chrono::milliseconds PAUSE_BETWEEN_COMMITS{1};

struct ProgressCounters {
    std::atomic<bool> running{false};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
};
ProgressCounters progress;

// Vouchers go to the disk VOUCHERS_PER_COMMIT at a time, each in a savepoint of its own: a refused
// voucher is taken back alone and the others of its commit stand. Answers how many were posted.
std::int64_t post_vouchers(AccountingManager& books, Database& db, const std::vector<Record>& entries,
                           const std::string& username) {
    progress.total = static_cast<std::int64_t>(entries.size());
    progress.done = 0;
    progress.running = true;
    struct Finished {
        ~Finished() { progress.running = false; }
    } finished;
    std::int64_t posted = 0;
    for (std::size_t first = 0; first < entries.size(); first += VOUCHERS_PER_COMMIT) {
        std::size_t end = std::min(entries.size(), first + VOUCHERS_PER_COMMIT);
        posted += db.run([&](Connection& c) {
            c.begin_write();
            std::string now = utc_timestamp_text();
            std::int64_t in_commit = 0;
            for (std::size_t i = first; i < end; ++i) {
                try {
                    within_savepoint(c, [&] { add_missing_ledgers(books, c, entries[i]["lines"], now); });
                    within_savepoint(c, [&] { enter_voucher(books, db, c, entries[i], username); });
                    ++in_commit;
                } catch (const StorageFault&) {
                    throw;  // the disk failed: this commit's vouchers are not in the books
                } catch (const std::exception& failure) {
                    write_console_line(std::string("[TallyImport] Voucher error: ") + failure.what());
                }
            }
            return in_commit;
        });
        progress.done = static_cast<std::int64_t>(end);
        // The books' lock is not fair: taken again at once, it would keep every waiting request
        // (the screen asking how far the import has come) out until the whole file is in.
        if (end < entries.size()) std::this_thread::sleep_for(PAUSE_BETWEEN_COMMITS);
    }
    return posted;
}

}  // namespace

ImportProgress tally_import_progress() {
    return {progress.running, progress.done, progress.total};
}

std::string AccountingManager::export_tally_xml_masters() {
    std::vector<Record> groups, ledgers;
    {
        // Both lists from one moment of the books.
        std::lock_guard guard(db_._lock);
        groups = get_account_groups();
        ledgers = get_ledgers();
    }
    XmlWriter xml;
    open_envelope(xml, "All Masters");
    for (const auto& group : groups) {
        std::string name = stored_text(group["name"]);
        std::string parent = stored_text(group["parent_group"]);
        xml.open("TALLYMESSAGE");
        xml.open("GROUP", {{"NAME", name}, {"ACTION", "Create"}});
        xml.element("NAME", name);
        if (!parent.empty()) xml.element("PARENT", parent);
        xml.element("ISSUBLEDGER", "No");
        xml.close();
        xml.close();
    }
    for (const auto& ledger : ledgers) {
        std::string name = stored_text(ledger["name"]);
        double opening = stored_number(ledger["opening_balance"]);
        bool debit = ledger["opening_balance_type"] == "Dr";
        std::string gstin = stored_text(ledger["gstin"]);
        std::string state = stored_text(ledger["state"]);
        xml.open("TALLYMESSAGE");
        xml.open("LEDGER", {{"NAME", name}, {"ACTION", "Create"}});
        xml.element("NAME", name);
        xml.element("PARENT", stored_text(ledger["group_name"]));
        xml.element("OPENINGBALANCE", signed_amount(debit ? -opening : opening));
        if (!gstin.empty()) xml.element("PARTYGSTIN", gstin);
        if (!state.empty()) xml.element("LEDSTATENAME", state);
        xml.close();
        xml.close();
    }
    return xml.finish();
}

std::string AccountingManager::export_tally_xml_vouchers(const std::string& start_date,
                                                         const std::string& end_date) {
    std::vector<Record> vouchers = get_vouchers("", start_date, end_date);
    XmlWriter xml;
    open_envelope(xml, "Vouchers");
    for (const auto& voucher : vouchers) {
        std::string type = display_name(stored_text(voucher["voucher_type"]));
        std::string date = stored_text(voucher["date"]);
        std::erase(date, '-');
        std::string reference = stored_text(voucher["reference_no"]);
        std::string narration = stored_text(voucher["narration"]);
        xml.open("TALLYMESSAGE");
        xml.open("VOUCHER", {{"VCHTYPE", type}, {"ACTION", "Create"}});
        xml.element("DATE", date);
        xml.element("VOUCHERTYPENAME", type);
        xml.element("VOUCHERNUMBER", stored_text(voucher["voucher_number"]));
        if (!reference.empty()) xml.element("REFERENCE", reference);
        if (!narration.empty()) xml.element("NARRATION", narration);
        for (const auto& line : voucher["lines"]) {
            bool debit = line["type"] == "DR";
            double amount = stored_number(line["amount"]);
            xml.open("ALLLEDGERENTRIES.LIST");
            xml.element("LEDGERNAME", stored_text(line["ledger_name"]));
            xml.element("ISDEEMEDPOSITIVE", debit ? "Yes" : "No");
            xml.element("AMOUNT", signed_amount(debit ? -amount : amount));
            xml.close();
        }
        xml.close();
        xml.close();
    }
    return xml.finish();
}

namespace {

// Reads the file into `document` after the checks that come before any parse: size, declarations,
// and the structure (with the line and column of the first fault).
void load_tally_document(const std::string& xml_content, pugi::xml_document& document) {
    if (xml_content.empty()) throw ValidationError("XML content must be a non-empty string");
    if (xml_content.size() > MAX_DOCUMENT_CHARACTERS &&
        code_point_count(xml_content) > MAX_DOCUMENT_CHARACTERS)
        throw ValidationError("Tally XML payload exceeds maximum allowed size of 5 MB");
    if (declares_document_type(xml_content))
        throw ValidationError("XML contains disallowed DOCTYPE or ENTITY declaration");

    if (auto failure = check_structure(xml_content)) refuse_syntax(xml_content, *failure);
    // No parse_doctype, parse_comments or parse_pi: a document type would never be read, and the
    // text of an element runs on across comments.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    pugi::xml_parse_result parsed =
        document.load_buffer(xml_content.data(), xml_content.size(), options, pugi::encoding_utf8);
    if (!parsed)
        refuse_syntax(xml_content,
                      SyntaxError{static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0)),
                                  parsed.description()});
}

// The file's groups, all or none: an existing group is never changed.
void import_groups(Database& db, const std::vector<FileGroup>& groups) {
    if (groups.empty()) return;
    db.run([&](Connection& c) {
        c.begin_write();  // the chart is read under the write lock, so no group can come in between
        std::unordered_map<std::string, std::string> chart;
        for (const auto& row : c.query("SELECT name, category FROM account_groups"))
            chart.emplace(stored_text(row["name"]), stored_text(row["category"]));
        for (const auto& group : plan_groups(groups, chart))
            c.execute(
                "INSERT INTO account_groups (name, category, parent_group, is_system) VALUES (?, ?, ?, 0)",
                {group.name, group.category, group.parent.empty() ? Record() : Record(group.parent)});
    });
}

// A LEDGER element as the ledger it would make; nothing for one without a usable name, parent or
// opening balance.
std::optional<Record> file_ledger(pugi::xml_node node) {
    std::string name = node.attribute("NAME").value();
    if (name.empty()) name = child_text(node, "NAME").value_or("");
    name = trim(name);
    std::string parent = trim(child_text_or(node, "PARENT", "Direct Expenses"));
    std::string opening_text = trim(child_text_or(node, "OPENINGBALANCE", "0.0"));
    std::string gstin = trim(child_text(node, "PARTYGSTIN").value_or(""));
    std::string state = trim(child_text(node, "LEDSTATENAME").value_or(""));
    if (name.empty() || code_point_count(name) > MAX_LEDGER_NAME ||
        code_point_count(parent) > MAX_PARENT_NAME)
        return std::nullopt;
    auto opening = read_amount(opening_text);
    if (!opening) return std::nullopt;
    return Record{{"name", name},
                  {"group_name", parent},
                  {"opening_balance", std::fabs(*opening)},
                  {"opening_balance_type", *opening < 0 ? "Dr" : "Cr"},
                  {"gstin", first_characters(gstin, KEPT_GSTIN)},
                  {"pan", ""},
                  {"address", ""},
                  {"state", first_characters(state, KEPT_STATE)},
                  {"phone", ""},
                  {"email", ""},
                  {"bank_account_no", ""},
                  {"bank_ifsc", ""},
                  {"bank_name", ""}};
}

}  // namespace

// Parse, then map the file's elements to groups, ledgers and vouchers, then post them in that order.
Record AccountingManager::import_tally_xml(const std::string& xml_content, const std::string& username) {
    pugi::xml_document document;
    load_tally_document(xml_content, document);
    ImportElements elements = collect_elements(document);

    import_groups(db_, read_groups(elements.groups));

    std::int64_t imported_ledgers = 0;
    for (pugi::xml_node node : elements.ledgers) {
        std::optional<Record> ledger = file_ledger(node);
        if (!ledger) continue;
        try {
            save_ledger(*ledger);
            ++imported_ledgers;
        } catch (const std::exception&) {
            // An existing ledger of that name stays as it is; the import never changes one.
        }
    }

    std::vector<Record> entries = voucher_entries(elements.vouchers);
    std::int64_t imported_vouchers = post_vouchers(*this, db_, entries, username);

    return Record{
        {"ok", true}, {"imported_ledgers", imported_ledgers}, {"imported_vouchers", imported_vouchers}};
}

}  // namespace plovex
