#pragma once
// AccountingManager: the double-entry books (chart of accounts, cost centres, vouchers and
// statements). It follows the store's access discipline through Database::run.
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace plovex {

class Database;

struct DefaultGroup {
    const char* name;
    const char* category;
    const char* parent_group;  // nullptr at the top level
};

struct DefaultLedger {
    const char* name;
    const char* group_name;
    double opening_balance;
    const char* side;
    const char* gstin;
    const char* state;
    const char* bank_account_no;
    const char* bank_ifsc;
    const char* bank_name;
};

struct DefaultCostCenter {
    const char* code;
    const char* name;
    const char* category;
};

struct LedgerAlias {
    const char* alias;
    const char* canonical;
};

extern const std::vector<DefaultGroup> DEFAULT_ACCOUNT_GROUPS;
extern const std::vector<DefaultLedger> DEFAULT_LEDGERS;
extern const std::vector<DefaultCostCenter> DEFAULT_COST_CENTERS;
extern const std::vector<LedgerAlias> LEDGER_ALIASES;

class AccountingManager {
  public:
    explicit AccountingManager(Database& db);

    // Chart of accounts and cost centres
    std::string resolve_ledger_name(const Record& name) const;
    std::vector<Record> get_account_groups();
    Record create_account_group(const Record& data);
    std::vector<Record> get_ledgers(const std::string& group_name = "", const std::string& search = "");
    Record save_ledger(const Record& data);
    std::vector<Record> get_cost_centers();
    Record save_cost_center(const Record& data);

  private:
    void _ensure_schema();
    void _seed_initial_data();

    Database& db_;
};

}  // namespace plovex
