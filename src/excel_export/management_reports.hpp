#pragma once
// The three management workbooks: the annual financial statement month by month, the per-move job
// profitability ledger of a date range, and the GST outward supplies schedule. Each is one sheet,
// written into the "Exports" folder of the documents folder; each call returns the written path.
#include <filesystem>
#include <optional>
#include <string>

namespace plovex {

class Database;

// The calendar year January to December, or with `financial_year` the Indian financial year from
// April of `year` to March of the next.
std::string create_annual_report(int year, Database& db, const std::filesystem::path& docs_dir,
                                 bool financial_year = false);

// The year a financial year starts in, from "FY2026-27", "FY 2026-27" or (with
// `bare_allowed`) "2026-27": 2026; none for any other text.
std::optional<int> financial_year_start(const std::string& text, bool bare_allowed = false);

// Dates are YYYY-MM-DD texts, both bounds inclusive.
std::string create_job_profitability_report(const std::string& start_date, const std::string& end_date,
                                            Database& db, const std::filesystem::path& docs_dir);

// A period of digits only selects the invoices of that number-series year; a financial year written
// "FY2026-27" those issued from April 2026 to March 2027; any other text selects every issued
// invoice.
std::string create_gst_schedule_report(const std::string& year_or_period, Database& db,
                                       const std::filesystem::path& docs_dir);

// The text with every character that cannot stand in a file name (< > : " / \ | ? * and the
// control characters) replaced by "-".
std::string file_name_part(const std::string& text);

}  // namespace plovex
