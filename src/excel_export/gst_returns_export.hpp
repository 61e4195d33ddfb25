#pragma once
// The GSTR-3B summary of a period as a workbook: its tables 3.1, 3.2 and 4, and the tax payable
// per head, in the order of the return's own form.
#include <filesystem>
#include "excel_export/xlsx_writer.hpp"

#include "common/json_text.hpp"

namespace plovex {

// `made` is what gstr3b_return gives.
void write_gstr3b_xlsx(const Record& made, const std::filesystem::path& target,
                       xlsx::Grouping grouping = xlsx::Grouping::thousands);

}  // namespace plovex
