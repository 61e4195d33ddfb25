#pragma once
// AccountingManager: the double-entry books (chart of accounts, cost centres, vouchers and
// statements), read and written over the store's tables. It follows the store's access discipline
// through Database::run and books every voucher through the store's one booking path. It holds
// nothing but the store, so any number of them may work over one Database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "database/paging.hpp"

namespace plovex {

class Database;
class Connection;

class AccountingManager {
  public:
    // The books kept in `db`, whose store creates their tables and seeds the chart.
    explicit AccountingManager(Database& db);
    Database& database() const { return db_; }

    // Chart of accounts and cost centres
    std::string resolve_ledger_name(const Record& name) const;
    std::vector<Record> get_account_groups();
    Record create_account_group(const Record& data);
    std::vector<Record> get_ledgers(const std::string& group_name = "", const std::string& search = "");
    Record save_ledger(const Record& data);
    std::vector<Record> get_cost_centers();
    Record save_cost_center(const Record& data);

    // Vouchers and books of entry
    Record create_voucher(const Record& data, const std::string& username);
    std::optional<Record> get_voucher_by_id(std::int64_t voucher_id);
    std::vector<Record> get_vouchers(const std::string& v_type = "", const std::string& start_date = "",
                                     const std::string& end_date = "");
    // `search`: text found in the number, narration, reference or a line's ledger (any case).
    PagedRows get_vouchers(const std::string& v_type, const std::string& start_date,
                           const std::string& end_date, const Page& page, const std::string& search = "");
    std::vector<Record> get_daybook(const std::string& query_date = "", const std::string& start_date = "",
                                    const std::string& end_date = "");
    Record get_ledger_statement(const Record& ledger_name, const std::string& start_date = "",
                                const std::string& end_date = "");
    // The same statement in the JSON text form, written row by row without a record of each line.
    std::string get_ledger_statement_text(const Record& ledger_name, const std::string& start_date = "",
                                          const std::string& end_date = "");

    // Statements over the whole life of the books
    Record get_trial_balance();
    Record get_profit_and_loss();
    Record get_balance_sheet();
    Record get_cash_bank_books();

    // Aging and GST
    Record get_aging_report(const std::string& report_type = "receivables");
    Record get_gst_summary(const std::string& start_date = "", const std::string& end_date = "");

    // Bank reconciliation
    // A null bank ledger is refused by the table's NOT NULL rule (nothing is stored); a null
    // reference or note is stored as NULL.
    Record reconcile_voucher(std::int64_t voucher_id, const Record& bank_ledger,
                             const std::string& clearance_date, const Record& ref_no = "",
                             const Record& notes = "");
    Record get_bank_reconciliation(const std::string& bank_ledger);

    // Tally XML exchange
    std::string export_tally_xml_masters();
    std::string export_tally_xml_vouchers(const std::string& start_date = "",
                                          const std::string& end_date = "");
    Record import_tally_xml(const std::string& xml_content, const std::string& username);

  private:
    // Attaches each voucher's lines, read in one query.
    static std::vector<Record> with_lines(Connection& c, std::vector<Record> vouchers);

    Database& db_;
};

}  // namespace plovex
