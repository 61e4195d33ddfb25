#pragma once
// Outstanding by bill (receivables or payables at a date) as a CSV file or a workbook: one row
// per bill, advance and on-account line under its party, then the grand totals.
#include <filesystem>
#include "excel_export/xlsx_writer.hpp"

#include "common/json_text.hpp"

namespace plovex {

// `report` is what receivables_as_of or payables_as_of gives.
void write_outstanding_csv(const Record& report, const std::filesystem::path& target);
void write_outstanding_xlsx(const Record& report, const std::filesystem::path& target,
                            xlsx::Grouping grouping = xlsx::Grouping::thousands);

}  // namespace plovex
