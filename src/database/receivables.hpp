#pragma once
// Money owed to the company by bill: receipts allocated against invoices, credit notes against
// them, what is left of each invoice, and the outstanding bills of every customer at a date.
// Amounts are whole paise throughout; the replies give rupees.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "database/connection.hpp"

namespace plovex {

class Database;
class KeyVault;

// Days of credit an invoice gets when its customer has none of its own.
inline constexpr int DEFAULT_CREDIT_DAYS = 15;
// The longest a credit note number may be (the return files take 16 characters).
inline constexpr std::size_t MAX_CREDIT_NOTE_NUMBER_LENGTH = 16;

// The age bucket of a bill by its days past due (not yet due counts as 0–30): "b0_30", "b31_60",
// "b61_90" or "b90_plus", the keys the outstanding and aging replies use.
const char* age_bucket(long days_overdue);

// The receipt and allocation tables and the columns documents and customers gain for them.
void create_receivable_tables(Connection& c);

// The company's default credit days (the "default_credit_days" setting, 15 when unset).
int default_credit_days(Connection& c);
// The due date of an invoice issued now to this customer: the customer's credit days, else the default.
std::string due_date_for(Connection& c, const Record& doc, const std::string& issue_date);

// Adds amount_paid, amount_credited, balance_due, due_date and payment_status to issued and
// cancelled invoices among `documents` (status none for cancelled ones), and the invoice's number
// and date to credit notes. One query per kind, whatever the number of rows.
void attach_balances(Connection& c, std::vector<Record>& documents);

// An SQL condition over the documents table that holds for invoices of `status` ("UNPAID",
// "PART_PAID", "PAID", "OVERDUE"), with its parameters appended. Throws ValidationError otherwise.
std::string payment_status_condition(Connection& c, const std::string& status, Params& params);

// The dashboard's money to collect: {"to_collect": {amount, count}, "overdue": {amount, count}} over
// issued invoices with a balance due, and those of them past their due date.
Record collection_summary(Connection& c);

// What has been paid (allocations in force) and credited (issued credit notes) against an invoice.
long long settled_paise(Connection& c, std::int64_t doc_id);

// Refuses (ValidationError) cancelling an invoice that has receipts allocated or credit notes.
void refuse_cancelling_settled_invoice(Connection& c, std::int64_t doc_id);

// POST /api/receipts: a receipt, its RECEIPT voucher and its allocations in one transaction.
Record record_receipt(Database& db, const Record& body, const std::string& username);
// POST /api/receipts/allocate: allocates what is left of a receipt to more invoices.
Record allocate_receipt(Database& db, const Record& body, const std::string& username);
// POST /api/receipts/release: {receipt_id, doc_id (only that invoice's allocations), reason}. The
// allocations are undone from today on, and the money is the receipt's to allocate again.
Record release_receipt(Database& db, const Record& body, const std::string& username);
// POST /api/receipts/cancel: {receipt_id, reason}, for a cheque returned unpaid or a receipt recorded
// in error: its allocations are released and its voucher reversed by a JOURNAL voucher.
Record cancel_receipt(Database& db, const Record& body, const std::string& username);
// GET /api/receipts?customer_name=: a customer's receipts (all without a name), newest first.
std::vector<Record> list_receipts(Database& db, const std::string& customer_name);

// POST /api/documents/credit-note: a signed credit note against an issued invoice.
Record issue_credit_note(Database& db, const KeyVault& key_vault, const Record& body,
                         const std::string& username);

// GET /api/receivables?as_of=: per customer, per bill, the balance due at the end of `as_of`
// (today when empty), days overdue and the age buckets, with the on-account lines that make the
// totals agree with the Accounts Receivable ledger.
// `on_account_listed` bounds the on-account vouchers listed (the latest; the totals count all).
Record receivables_as_of(Database& db, const std::string& as_of, std::size_t on_account_listed = 500);

// POST /api/customers/statement's figures: {customer_name, from, to, opening_balance, entries:
// [{date, kind, number, particulars, debit, credit, balance}], total_debit, total_credit,
// closing_balance, outstanding_bills} for `customer_name` over [from, to] (by default the
// financial year to date). Names match without regard to case or surrounding spaces.
Record customer_statement(Database& db, const Record& body);

// Creates "TDS Receivable" (under Loans & Advances) or "TDS Payable" (under Duties & Taxes) the
// first time it is used, so that a fresh chart stays as it was. Any other name is left alone.
void ensure_tds_ledger(Connection& c, const std::string& name);

// Payables (payables.cpp): payments to vendors against their purchase vouchers.
void create_payable_tables(Connection& c);
// POST /api/payments: {vendor (a Sundry Creditors ledger), date, amount, paid_from, reference,
// tds_amount, allocations: [{voucher_id, amount}]}, one PAYMENT voucher.
Record record_payment(Database& db, const Record& body, const std::string& username);
// GET /api/payables?as_of=: per creditor ledger, the purchase bills' balances with their age, the
// unallocated payments and the on-account lines, which together make the ledger's balance.
Record payables_as_of(Database& db, const std::string& as_of);

}  // namespace plovex
