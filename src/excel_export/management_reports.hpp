#pragma once
// The three management workbooks: the annual financial statement month by month, the per-move job
// profitability ledger of a date range, and the GST outward supplies schedule. Each is one sheet,
// written into the "Exports" folder of the documents folder; each call returns the written path.
#include <filesystem>
#include <string>

namespace plovex {

class Database;

std::string create_annual_report(int year, Database& db, const std::filesystem::path& docs_dir);

// Dates are YYYY-MM-DD texts, both bounds inclusive.
std::string create_job_profitability_report(const std::string& start_date, const std::string& end_date,
                                            Database& db, const std::filesystem::path& docs_dir);

// A period of digits only selects the invoices of that number-series year; any other text selects
// every issued invoice.
std::string create_gst_schedule_report(const std::string& year_or_period, Database& db,
                                       const std::filesystem::path& docs_dir);

// The text with every character that cannot stand in a file name (< > : " / \ | ? * and the
// control characters) replaced by "-".
std::string file_name_part(const std::string& text);

}  // namespace plovex
