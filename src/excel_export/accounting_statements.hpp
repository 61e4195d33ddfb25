#pragma once
// The books' statement exports: the trial balance ("trial_balance"), profit and loss account
// ("pnl") and balance sheet ("balance_sheet") as styled workbooks, and the day book
// ("daybook"), trial balance and aging analyses ("receivables_aging", "payables_aging") as CSV
// files. Both write `target_file` and answer it; an unknown type gives a workbook of one empty
// sheet or an empty CSV file.
#include <string>

namespace plovex {

class AccountingManager;

std::string export_excel_accounting_statement(AccountingManager& books, const std::string& report_type,
                                              const std::string& target_file);
std::string export_csv_report(AccountingManager& books, const std::string& report_type,
                              const std::string& target_file);

}  // namespace plovex
