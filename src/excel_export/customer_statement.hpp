#pragma once
// A customer's statement of account as a workbook: the same figures as its PDF, with the running
// balance kept as formulas over the debit and credit columns.
#include <filesystem>
#include "excel_export/xlsx_writer.hpp"

#include "common/json_text.hpp"

namespace plovex {

// Writes the statement (the figures customer_statement gives) as `target`.
void write_statement_xlsx(const Record& statement, const std::filesystem::path& target,
                          xlsx::Grouping grouping = xlsx::Grouping::thousands);

}  // namespace plovex
