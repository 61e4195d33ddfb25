// Trial balance, profit and loss account, balance sheet, and the cash and bank books.
#include <cmath>
#include <map>

#include "accounting/accounting_manager.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "database/database.hpp"
#include "database/groups.hpp"

namespace plovex {
namespace {

// Name of the balancing line that the trial balance and the balance sheet each add when their two
// sides differ by a cent or more.
constexpr const char* DIFFERENCE_LINE = "Diff. in Opening Balances";

// Non-numbers read as zero, so a ledger whose opening balance is null counts as 0.0 in the sums.
double number_or_zero(const Record& value) {
    return value.is_number() ? value.get<double>() : 0.0;
}

// A missing or non-text group name becomes "", so ledgers without a group are gathered into one
// block named "".
std::string group_text(const Record& value) {
    return value.is_string() ? value.get<std::string>() : "";
}

// The block of a group; a new one goes at the end with the category of its first line.
Record& block_named(Record& groups, const std::string& name, const Record& category) {
    // Linear search, so blocks keep the order they were first met in. The trial balance query
    // sorts by category and then group, which sets that order. A later ledger of the same group
    // name joins the block even if its own category differs.
    for (auto& block : groups)
        if (block["group_name"] == name) return block;
    groups.push_back(Record{{"group_name", name},
                            {"category", category},
                            {"ledgers", Record::array()},
                            {"total_dr", 0.0},
                            {"total_cr", 0.0}});
    return groups.back();
}

// A ledger is indirect when, walking up from its own group, a group whose name says "indirect"
// comes before "Direct Expenses" or "Direct Incomes"; with neither on the way it is direct.
bool is_indirect_group(const GroupParents& parents, const std::string& group) {
    for (const auto& name : group_chain(parents, group)) {
        // The match is a case-insensitive substring, so a custom group such as "Indirect Freight"
        // counts as indirect. Within one step this test comes before the exact direct names.
        if (unicode_lower(name).find("indirect") != std::string::npos) return true;
        if (name == "Direct Expenses" || name == "Direct Incomes") return false;
    }
    // For example, a chain such as "Rent" → "Overheads" that meets neither marker ends here and is
    // treated as direct.
    return false;
}

// The profit and loss account of a trial balance: its income and expense ledgers, direct or
// indirect by their groups.
Record profit_and_loss_of(const Record& balance, const GroupParents& parents) {
    Record direct_incomes = Record::array(), indirect_incomes = Record::array();
    Record direct_expenses = Record::array(), indirect_expenses = Record::array();
    double direct_income = 0.0, indirect_income = 0.0, direct_expense = 0.0, indirect_expense = 0.0;
    for (const auto& block : balance["groups"]) {
        bool income = block["category"] == "Income";
        if (!income && block["category"] != "Expense") continue;
        // Decided once per block, so every ledger of a group lands on the same side.
        bool indirect = is_indirect_group(parents, group_text(block["group_name"]));
        for (const auto& line : block["ledgers"]) {
            double closing_dr = line["closing_dr"].get<double>();
            double closing_cr = line["closing_cr"].get<double>();
            // Income is credit-positive and expense is debit-positive. An income ledger with
            // closing_dr 100 yields -100 and lowers its total instead of being dropped.
            double amount = income ? closing_cr - closing_dr : closing_dr - closing_cr;
            Record item{{"name", line["name"]}, {"amount", amount}};
            if (income) {
                (indirect ? indirect_incomes : direct_incomes).push_back(item);
                (indirect ? indirect_income : direct_income) += amount;
            } else {
                (indirect ? indirect_expenses : direct_expenses).push_back(item);
                (indirect ? indirect_expense : direct_expense) += amount;
            }
        }
    }
    // Example: direct incomes 1000 and direct expenses 600 give gross 400. Indirect income 50 and
    // indirect expense 150 then give net 300. Totals are summed unrounded and rounded only when
    // stored.
    double gross = direct_income - direct_expense;
    double net = gross + indirect_income - indirect_expense;
    Record account = Record::object();
    account["direct_incomes"] = direct_incomes;
    account["total_direct_income"] = round2(direct_income);
    account["direct_expenses"] = direct_expenses;
    account["total_direct_expense"] = round2(direct_expense);
    account["gross_profit"] = round2(gross);
    account["indirect_incomes"] = indirect_incomes;
    account["total_indirect_income"] = round2(indirect_income);
    account["indirect_expenses"] = indirect_expenses;
    account["total_indirect_expense"] = round2(indirect_expense);
    account["net_profit"] = round2(net);
    return account;
}

}  // namespace

Record AccountingManager::get_trial_balance() {
    return db_.run([&](Connection& c) {
        // Every active ledger with the sums of the postings under its exact name, in one grouped read.
        auto ledgers = c.query(
            "SELECT c.name, c.group_name, c.category, c.opening_balance, c.opening_balance_type, "
            "COALESCE(t.debits, 0.0) AS debits, COALESCE(t.credits, 0.0) AS credits "
            "FROM chart_of_accounts c LEFT JOIN (SELECT account, SUM(debit) AS debits, SUM(credit) AS "
            "credits "
            "FROM ledger_entries GROUP BY account) t ON t.account = c.name "
            "WHERE c.is_active = 1 ORDER BY c.category ASC, c.group_name ASC, c.name ASC");
        Record groups = Record::array();
        double grand_debit = 0.0, grand_credit = 0.0;
        for (auto& ledger : ledgers) {
            double debits = number_or_zero(ledger["debits"]);
            double credits = number_or_zero(ledger["credits"]);
            double opening = number_or_zero(ledger["opening_balance"]);
            // Only the exact text "Cr" makes the opening a credit; "Dr", null or anything else
            // counts as a debit.
            double signed_opening = ledger["opening_balance_type"] == "Cr" ? -opening : opening;
            // The net is debit-positive. Example: opening 500 Cr, debits 200, credits 50 gives
            // -500 + 150 = -350, so closing_cr is 350 and closing_dr is 0.
            double net = signed_opening + (debits - credits);
            double closing_dr = net > 0 ? net : 0.0;
            double closing_cr = net < 0 ? -net : 0.0;
            // Grand and block totals add the unrounded closings; only the per-ledger figures are
            // rounded.
            grand_debit += closing_dr;
            grand_credit += closing_cr;
            Record& block = block_named(groups, group_text(ledger["group_name"]), ledger["category"]);
            block["ledgers"].push_back(Record{{"name", ledger["name"]},
                                              {"opening_balance", ledger["opening_balance"]},
                                              {"opening_type", ledger["opening_balance_type"]},
                                              {"period_dr", debits},
                                              {"period_cr", credits},
                                              {"closing_dr", round2(closing_dr)},
                                              {"closing_cr", round2(closing_cr)}});
            block["total_dr"] = block["total_dr"].get<double>() + closing_dr;
            block["total_cr"] = block["total_cr"].get<double>() + closing_cr;
        }
        // Rounded first so float residue below a cent does not create a line. Example: debits
        // 10250.40 against credits 10000 gives diff 250.40, which is debit-heavy, so Capital
        // Account gets a 250.40 Cr line.
        double diff = round2(grand_debit - grand_credit);
        if (std::fabs(diff) >= 0.01) {
            bool debit_heavy = diff > 0;
            // If a block of that name already exists, the line joins it and keeps that block's
            // category. Otherwise a new block is appended at the end with the category given here.
            Record& block = block_named(groups, debit_heavy ? "Capital Account" : "Suspense Account",
                                        Record(debit_heavy ? "Liability" : "Asset"));
            double amount = std::fabs(diff);
            block["ledgers"].push_back(Record{{"name", DIFFERENCE_LINE},
                                              {"opening_balance", amount},
                                              {"opening_type", debit_heavy ? "Cr" : "Dr"},
                                              {"period_dr", 0.0},
                                              {"period_cr", 0.0},
                                              {"closing_dr", debit_heavy ? 0.0 : amount},
                                              {"closing_cr", debit_heavy ? amount : 0.0}});
            // The side that was short receives the amount, so the grand totals then agree to
            // within rounding.
            if (debit_heavy) {
                block["total_cr"] = block["total_cr"].get<double>() + amount;
                grand_credit += amount;
            } else {
                block["total_dr"] = block["total_dr"].get<double>() + amount;
                grand_debit += amount;
            }
        }
        Record balance = Record::object();
        balance["groups"] = groups;
        balance["grand_total_debit"] = round2(grand_debit);
        balance["grand_total_credit"] = round2(grand_credit);
        // The same figures under a second pair of keys.
        balance["total_debit"] = round2(grand_debit);
        balance["total_credit"] = round2(grand_credit);
        // The tolerance is five cents on the unrounded totals, so leftover rounding after the
        // difference line still counts as balanced.
        balance["is_balanced"] = std::fabs(grand_debit - grand_credit) < 0.05;
        return balance;
    });
}

Record AccountingManager::get_profit_and_loss() {
    std::lock_guard guard(db_._lock);  // the balances and the groups of one moment
    Record balance = get_trial_balance();
    // The group hierarchy is read separately to classify the income and expense blocks as direct
    // or indirect.
    return profit_and_loss_of(balance, db_.run([](Connection& c) { return load_group_parents(c); }));
}

Record AccountingManager::get_balance_sheet() {
    // The profit and loss account comes from the same trial balance: ten years of postings summed
    // once, not twice, and both from one moment of the books.
    Record balance;
    double net_profit = 0.0;
    {
        std::lock_guard guard(db_._lock);
        balance = get_trial_balance();
        GroupParents parents = db_.run([](Connection& c) { return load_group_parents(c); });
        // The net profit is the rounded figure, and a loss comes through negative.
        net_profit = profit_and_loss_of(balance, parents)["net_profit"].get<double>();
    }
    Record assets = Record::array(), liabilities = Record::array();
    double total_assets = 0.0, total_liabilities = 0.0;
    for (const auto& block : balance["groups"]) {
        // Only Asset and Liability blocks appear; Income and Expense are represented solely by the
        // net profit line below.
        bool asset = block["category"] == "Asset";
        if (!asset && block["category"] != "Liability") continue;
        for (const auto& line : block["ledgers"]) {
            double closing_dr = line["closing_dr"].get<double>();
            double closing_cr = line["closing_cr"].get<double>();
            // Assets are debit-positive and liabilities credit-positive, so a ledger on the
            // opposite side shows as a negative amount.
            double amount = asset ? closing_dr - closing_cr : closing_cr - closing_dr;
            // Ledgers that close at exactly zero are left off the sheet.
            if (amount == 0) continue;
            (asset ? assets : liabilities)
                .push_back(Record{
                    {"group", block["group_name"]}, {"name", line["name"]}, {"amount", round2(amount)}});
            (asset ? total_assets : total_liabilities) += amount;
        }
    }
    // A loss is added as a negative liability and so reduces total liabilities.
    liabilities.push_back(Record{{"group", "Capital Account"},
                                 {"name", "Profit & Loss Account (Current Year Surplus)"},
                                 {"amount", net_profit}});
    total_liabilities += net_profit;
    // Example: assets 5000 and liabilities plus profit 4900 give diff 100. That adds a 100 Capital
    // Account line; a negative diff would instead add a Suspense Account asset.
    double diff = round2(total_assets - total_liabilities);
    if (std::fabs(diff) >= 0.01) {
        if (diff > 0) {
            liabilities.push_back(
                Record{{"group", "Capital Account"}, {"name", DIFFERENCE_LINE}, {"amount", diff}});
            total_liabilities += diff;
        } else {
            assets.push_back(Record{
                {"group", "Suspense Account"}, {"name", DIFFERENCE_LINE}, {"amount", std::fabs(diff)}});
            total_assets += std::fabs(diff);
        }
        // Once a line absorbs the difference, the sheet reports a difference of zero.
        diff = 0.0;
    }
    Record sheet = Record::object();
    sheet["assets"] = assets;
    sheet["total_assets"] = round2(total_assets);
    sheet["liabilities"] = liabilities;
    sheet["total_liabilities"] = round2(total_liabilities);
    sheet["difference"] = diff;
    sheet["is_balanced"] = std::fabs(diff) < 0.05;
    return sheet;
}

Record AccountingManager::get_cash_bank_books() {
    std::lock_guard guard(db_._lock);
    // Selects by exact group name with no is_active filter, so inactive cash and bank ledgers are
    // listed too.
    auto ledgers = db_.run([](Connection& c) {
        return c.query(
            "SELECT name, group_name FROM chart_of_accounts WHERE group_name IN ('Bank Accounts', "
            "'Cash-in-hand') "
            "ORDER BY id ASC");
    });
    Record accounts = Record::array();
    for (const auto& ledger : ledgers) {
        // Each ledger's statement is built one after another while the lock is still held.
        Record statement = get_ledger_statement(ledger["name"]);
        const Record& lines = statement["transactions"];
        Record recent = Record::array();
        // Keeps the last ten lines: with 25 lines it copies indices 15 to 24, and with 7 lines it
        // copies them all.
        std::size_t first = lines.size() > 10 ? lines.size() - 10 : 0;
        for (std::size_t i = first; i < lines.size(); ++i) recent.push_back(lines[i]);
        // Any group other than "Bank Accounts" is reported as "Cash".
        accounts.push_back(Record{{"name", ledger["name"]},
                                  {"type", ledger["group_name"] == "Bank Accounts" ? "Bank" : "Cash"},
                                  {"opening_balance", statement["opening_balance"]},
                                  {"opening_type", statement["opening_balance_type"]},
                                  {"total_receipts", statement["total_debit"]},
                                  {"total_payments", statement["total_credit"]},
                                  {"closing_balance", statement["closing_balance"]},
                                  {"closing_type", statement["closing_balance_type"]},
                                  {"recent_transactions", recent}});
    }
    return Record{{"accounts", accounts}};
}

}  // namespace plovex
