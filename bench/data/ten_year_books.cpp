/*
 * Builds a large, realistic set of books by driving the real Database, AccountingManager and
 * receipt code through years of invoices, cancellations, expenses and vouchers, with the program's
 * clock set to each event's moment. Generator first creates customers and vendor ledgers, then
 * draws each event's time uniformly over the span and replays the events in date order. Before
 * each event it records the customer receipts that have fallen due; these were planned when their
 * invoices were issued and are held in a queue ordered by date. ten_year_books keeps the result in
 * a folder marked with a text of the shape, regenerates only when that text differs, and builds in
 * /dev/shm when it exists before copying into place.
 */
#include "data/ten_year_books.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <queue>
#include <random>
#include <stdexcept>
#include <vector>

#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/gstin.hpp"
#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"
#include "database/receivables.hpp"

namespace plovex::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// run handles Invoice, Cancellation and Expense itself; every other kind becomes a voucher through
// create_voucher.
enum class EventKind { Invoice, Cancellation, Expense, Receipt, Payment, Purchase, Journal, Contra };

struct Event {
    TimePoint moment;
    EventKind kind;
};

// State names, used as customers' and vendors' states and looked up with gst_state_of.
const char* const STATES[] = {"Delhi",     "Haryana",    "Uttar Pradesh", "Maharashtra",
                              "Karnataka", "Tamil Nadu", "Telangana",     "West Bengal",
                              "Gujarat",   "Rajasthan",  "Punjab",        "Kerala"};
// Origins and destinations of moves. Of these, only "Delhi" is also a state name, which the
// place-of-supply rule in issue_invoice relies on.
const char* const CITIES[] = {"Delhi",   "Gurgaon",   "Noida",   "Mumbai",    "Bangalore",
                              "Chennai", "Hyderabad", "Kolkata", "Ahmedabad", "Jaipur",
                              "Pune",    "London",    "Dubai",   "Singapore"};
const char* const BANKS[] = {"Bank of Baroda", "HDFC Bank"};
const char* const EXPENSE_LEDGERS[] = {
    "Office Rent",       "Staff Salaries",          "Bank Charges",      "Truck Freight & Fuel",
    "Labor & Porterage", "Highway Tolls & Permits", "Transit Insurance", "Office Supplies & Misc Expense"};
const char* const PURCHASE_LEDGERS[] = {"Packing Materials", "Truck Freight & Fuel", "Labor & Porterage",
                                        "Transit Insurance"};
const char* const EXPENSE_CATEGORIES[] = {"Transport / Fuel", "Packing Material", "Labour", "Tolls",
                                          "Insurance",        "Warehouse"};
// Pairs of {SAC code, description} for invoice lines.
const char* const SERVICES[][2] = {{"996511", "Household goods relocation"},
                                   {"996791", "Packing and unpacking"},
                                   {"996729", "Warehousing and storage"},
                                   {"997135", "Transit insurance arrangement"}};

// An international customer has an empty state and no GSTIN, and is charged no tax.
struct Customer {
    std::string name;
    std::string state;
    std::string gstin;
    bool international = false;
};

class Generator {
  public:
    // random_ is seeded from shape.seed, so the same shape gives the same sequence of draws.
    Generator(const fs::path& folder, const TenYearShape& shape)
        : shape_(shape), random_(shape.seed), folder_(folder) {}

    TenYearBooks run();

  private:
    // A real number in [low, high).
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }
    // An integer in [low, high]; both ends can be drawn.
    std::int64_t pick(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    template <class T, std::size_t N>
    const T& one_of(const T (&items)[N]) {
        return items[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(N) - 1))];
    }
    // The vector must not be empty, or pick would be asked for a number in [0, -1]. vendors_
    // always holds at least its two named vendors.
    template <class T>
    const T& one_of(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(items.size()) - 1))];
    }
    // Truncates to whole rupees, so uniform(2000, 80000) = 4521.8 gives 4521.
    double rupees(double low, double high) {
        return static_cast<double>(static_cast<std::int64_t>(uniform(low, high)));
    }

    std::vector<Event> plan_events();
    void make_customers();
    void make_vendors();
    void issue_invoice(TimePoint moment);
    void cancel_invoice();
    void plan_receipt(TimePoint issued, std::int64_t id, const std::string& customer, double subtotal,
                      double total);
    void record_receipts_until(TimePoint moment);
    void record_expense(TimePoint moment);
    void create_voucher(TimePoint moment, EventKind kind);
    void report_progress(std::size_t done, std::size_t total);

    TenYearShape shape_;
    std::mt19937_64 random_;
    fs::path folder_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<KeyVault> vault_;
    std::vector<Customer> customers_;
    std::vector<std::string> vendors_;
    // Invoices still open to cancellation or to being named by an expense. A cancellation removes
    // its entry.
    std::vector<std::pair<std::int64_t, std::string>> issued_;  // id, number
    // Amounts are held in paise: paise is the cash received, and tds_paise the part withheld by
    // the customer.
    struct PlannedReceipt {
        TimePoint moment;
        std::int64_t doc_id;
        std::string customer;
        long long paise;
        long long tds_paise;
        bool operator>(const PlannedReceipt& other) const { return moment > other.moment; }
    };
    // With std::greater and operator>, top() is the receipt with the earliest moment.
    std::priority_queue<PlannedReceipt, std::vector<PlannedReceipt>, std::greater<>> receipts_;
    // The start time used for both progress reports and seconds_to_generate.
    Clock::time_point started_ = Clock::now();
    Clock::time_point last_report_ = Clock::now();
};

std::vector<Event> Generator::plan_events() {
    // Tax invoices begin with GST itself, on 1 July 2017: no GST rate is in force before that day.
    TimePoint first = utc_time(shape_.first_year, 7, 1, 3, 30);
    // Events end at noon on 30 November of the last year; the final receipt flush in run uses the
    // same moment.
    TimePoint last = utc_time(shape_.last_year, 11, 30, 12, 0);
    // Whole seconds between first and last. Because pick includes both ends, an event can fall
    // exactly on last.
    auto span = std::chrono::duration_cast<std::chrono::seconds>(last - first).count();
    std::vector<Event> events;
    auto add = [&](EventKind kind, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i)
            events.push_back({first + std::chrono::seconds(pick(0, span)), kind});
    };
    add(EventKind::Invoice, shape_.invoices);
    add(EventKind::Cancellation, shape_.cancellations);
    add(EventKind::Expense, shape_.expenses);
    // The staff's vouchers: receipts and payments most days, purchases, month-end journals
    // with many lines (payroll and allocations), and a few cash deposits.
    add(EventKind::Receipt, shape_.vouchers * 30 / 100);
    add(EventKind::Payment, shape_.vouchers * 20 / 100);
    add(EventKind::Purchase, shape_.vouchers * 20 / 100);
    add(EventKind::Journal, shape_.vouchers * 25 / 100);
    add(EventKind::Contra, shape_.vouchers - shape_.vouchers * 95 / 100);
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.moment < b.moment; });
    return events;
}

void Generator::make_customers() {
    // Customer i: every third has " Pvt Ltd" added to its name, every twentieth (starting at i =
    // 0) is international, and every even-numbered domestic customer is in Delhi, the rest in a
    // random state. Domestic customers with i % 5 of 0 or 1, two in five, get a GSTIN.
    for (std::int64_t i = 0; i < shape_.customers; ++i) {
        Customer customer;
        customer.name = "Customer " + std::to_string(i + 1) + (i % 3 == 0 ? " Pvt Ltd" : "");
        customer.international = i % 20 == 0;
        customer.state = customer.international ? "" : (i % 2 == 0 ? "Delhi" : one_of(STATES));
        if (!customer.international && i % 5 < 2) {
            // A GSTIN of the customer's own state, with its proper check character.
            const GstState* state = gst_state_of(customer.state);
            // Builds the first 14 characters: the state's two-character code, "AAACP", four digits
            // of i and "A1Z". The check character makes it 15; the buffer of 16 holds the 14
            // characters and the terminator.
            char first[16];
            std::snprintf(first, sizeof first, "%sAAACP%04lldA1Z", state ? state->code.c_str() : "07",
                          static_cast<long long>(i % 10000));
            customer.gstin = std::string(first) + gstin_check_character(first).value_or('5');
        }
        customers_.push_back(customer);
    }
}

void Generator::make_vendors() {
    // Only the 60 numbered vendors are saved here, each as a Sundry Creditors ledger in a random
    // state. The first two names are only added to the list.
    vendors_ = {"Apex Trucking Logistics", "SafePack Packaging Supplies"};
    for (int i = 1; i <= 60; ++i) {
        std::string name = "Vendor " + std::to_string(i) + " Transport Co";
        AccountingManager(*db_).save_ledger(
            Record{{"name", name}, {"group_name", "Sundry Creditors"}, {"state", one_of(STATES)}});
        vendors_.push_back(name);
    }
}

void Generator::issue_invoice(TimePoint moment) {
    // Any customer, with each equally likely.
    const Customer& customer = customers_[static_cast<std::size_t>(pick(0, shape_.customers - 1))];
    Record items = Record::array();
    double subtotal = 0;
    // One to four lines, each a quantity of 1 at a whole-rupee rate.
    for (std::int64_t n = pick(1, 4); n > 0; --n) {
        const auto& service = one_of(SERVICES);
        double amount = rupees(2000, 80000);
        subtotal += amount;
        items.push_back(Record{{"description", service[1]},
                               {"sac", service[0]},
                               {"qty", 1},
                               {"rate", amount},
                               {"amount", amount}});
    }
    // The place of supply: the customer's state when registered; for an unregistered customer the
    // origin of the move when it names a state (of the cities here, only Delhi does).
    std::string origin = one_of(CITIES);
    bool registered = !customer.gstin.empty();
    // Compares the origin only for an unregistered customer moving from Delhi; otherwise it
    // compares the customer's state. An unregistered Haryana customer moving from Delhi is
    // therefore charged CGST and SGST, while a registered one is charged IGST.
    bool intra = (registered || origin != "Delhi" ? customer.state : origin) == "Delhi";
    double tax = customer.international ? 0.0 : subtotal * 0.18;
    // Half the 18% tax, rounded to the paisa. A subtotal of 12345 gives tax 2222.1; 2222.1 × 50 +
    // 0.5 truncates to 111105, so half is 1111.05 and the total tax is 2222.10.
    double half = static_cast<double>(static_cast<std::int64_t>(tax * 50 + 0.5)) / 100;
    Record draft{
        {"doc_type", "INVOICE"},
        {"customer_name", customer.name},
        {"customer_state", customer.state},
        {"customer_gstin", customer.gstin},
        {"relocation_type", customer.international ? "International Relocation" : "Domestic Relocation"},
        {"origin", origin},
        {"destination", one_of(CITIES)},
        {"items", items},
        {"subtotal", subtotal},
        {"cgst_amount", intra ? half : 0.0},
        {"sgst_amount", intra ? half : 0.0},
        {"igst_amount", intra ? 0.0 : 2 * half},
        {"total_tax", 2 * half},
        {"total_amount", subtotal + 2 * half},
        {"cost_amount", rupees(0, subtotal * 0.7)},
        {"gst_rate", customer.international ? 0.0 : 18.0},
        {"tax_type", intra ? "CGST_SGST" : "IGST"}};
    // The draft is saved at the event's moment and issued five minutes later, so the issue time
    // always comes after the draft time.
    set_clock([moment] { return moment; });
    auto saved = db_->save_draft(draft, "admin");
    std::int64_t id = (*saved)["id"].get<std::int64_t>();
    set_clock([moment] { return moment + std::chrono::minutes(5); });
    Record issued = db_->issue_document(id, *vault_, "admin", std::nullopt, true);
    issued_.emplace_back(id, issued["doc_number"].get<std::string>());
    // A receipt is planned against the issued total, tax included.
    plan_receipt(moment, id, customer.name, subtotal, subtotal + 2 * half);
}

void Generator::plan_receipt(TimePoint issued, std::int64_t id, const std::string& customer, double subtotal,
                             double total) {
    // Only receipts_percent in 100 invoices get a receipt at all.
    if (pick(0, 99) >= shape_.receipts_percent) return;
    long long paise = std::llround(total * 100);
    // One receipt in five pays only half of the total, leaving the invoice part-paid.
    if (pick(0, 4) == 0) paise /= 2;                                                    // a part payment
    // One receipt in ten has TDS withheld at 2% of the pre-tax value, in paise (subtotal × 100 ×
    // 0.02). A subtotal of 10000 withholds 20000 paise, never more than the amount paid.
    long long tds = pick(0, 9) == 0 ? std::min(paise, std::llround(subtotal * 2)) : 0;  // 2% of the value
    // The receipt falls due 1 to 75 whole days after the invoice's moment.
    receipts_.push({issued + std::chrono::hours(24 * pick(1, 75)), id, customer, paise - tds, tds});
}

// Records the receipts due by `moment`, each at its own moment. One whose invoice was cancelled
// in the meantime is refused by the books and left out.
void Generator::record_receipts_until(TimePoint moment) {
    while (!receipts_.empty() && receipts_.top().moment <= moment) {
        // A copy is taken before pop() so the fields stay usable. The clock is then set to the
        // receipt's own moment, so each receipt is dated when it fell due, not at the event that
        // triggered the flush.
        PlannedReceipt planned = receipts_.top();
        receipts_.pop();
        set_clock([at = planned.moment] { return at; });
        // The allocation settles the cash and the TDS together. The invoice is credited with both,
        // while only the cash goes into the bank or Cash.
        double settled = static_cast<double>(planned.paise + planned.tds_paise) / 100;
        try {
            record_receipt(*db_,
                           Record{{"customer_name", planned.customer},
                                  {"date", local_date_text(planned.moment)},
                                  {"amount", static_cast<double>(planned.paise) / 100},
                                  {"tds_amount", static_cast<double>(planned.tds_paise) / 100},
                                  {"paid_into", pick(0, 9) == 0 ? "Cash" : one_of(BANKS)},
                                  {"allocations",
                                   Record::array({Record{{"doc_id", planned.doc_id}, {"amount", settled}}})}},
                           "admin");
        } catch (const ValidationError&) {
        }
    }
}

void Generator::cancel_invoice() {
    // With at least ten invoices listed, the index drawn below always falls inside the list.
    if (issued_.size() < 10) return;
    // A recent invoice, as cancellations happen within days of issue.
    std::size_t at = issued_.size() - 1 - static_cast<std::size_t>(pick(0, 9));
    auto [id, number] = issued_[at];
    issued_.erase(issued_.begin() + static_cast<std::ptrdiff_t>(at));
    try {
        db_->cancel_document(id, "admin", "admin");
    } catch (const ValidationError&) {
        // already paid: the books refuse to cancel it, as they would for the office
    }
}

void Generator::record_expense(TimePoint moment) {
    // Seven in ten expenses name one of the 51 most recently listed invoices; the rest name none.
    std::string doc_number;
    if (!issued_.empty() && pick(0, 9) < 7)
        doc_number =
            issued_[issued_.size() - 1 -
                    static_cast<std::size_t>(pick(0, std::min<std::int64_t>(50, issued_.size() - 1)))]
                .second;
    db_->record_expense(Record{{"date", local_date_text(moment)},
                               {"category", one_of(EXPENSE_CATEGORIES)},
                               {"amount", rupees(300, 25000)},
                               {"doc_number", doc_number},
                               {"description", "Move expense"}},
                        "admin");
}

// Each kind's lines balance: the debit total equals the credit total, as a voucher needs.
void Generator::create_voucher(TimePoint moment, EventKind kind) {
    Record lines = Record::array();
    auto line = [&lines](const std::string& ledger, const char* side, double amount) {
        lines.push_back(Record{{"ledger_name", ledger}, {"type", side}, {"amount", amount}});
    };
    std::string type;
    // Drawn for every kind, though only receipts, payments, journals and contras use it.
    std::string bank = one_of(BANKS);
    switch (kind) {
        case EventKind::Receipt: {
            type = "RECEIPT";
            double total = 0;
            for (std::int64_t n = pick(1, 4); n > 0; --n) {
                double amount = rupees(5000, 150000);
                total += amount;
                line("Accounts Receivable", "CR", amount);
            }
            // One receipt voucher in ten goes to Cash rather than a bank.
            line(pick(0, 9) == 0 ? "Cash" : bank, "DR", total);
            break;
        }
        case EventKind::Payment:
            type = "PAYMENT";
            if (pick(0, 1) == 0) {
                double amount = rupees(500, 60000);
                line(one_of(EXPENSE_LEDGERS), "DR", amount);
                line(bank, "CR", amount);
            } else {
                double amount = rupees(5000, 200000);
                line(one_of(vendors_), "DR", amount);
                line(bank, "CR", amount);
            }
            break;
        case EventKind::Purchase: {
            type = "PURCHASE";
            double amount = rupees(1000, 120000);
            // 9% each for CGST and SGST, rounded to the paisa. An amount of 1000 gives 90.00 each,
            // and the vendor is credited 1180.
            double half = static_cast<double>(static_cast<std::int64_t>(amount * 9 + 0.5)) / 100;
            line(PURCHASE_LEDGERS[pick(0, 3)], "DR", amount);
            line("GST Input - CGST", "DR", half);
            line("GST Input - SGST", "DR", half);
            line(one_of(vendors_), "CR", amount + 2 * half);
            break;
        }
        case EventKind::Journal: {
            type = "JOURNAL";
            double total = 0;
            // A month-end style journal of 12 to 32 debit lines, one in four of them to labour,
            // balanced by a single bank credit.
            for (std::int64_t n = pick(12, 32); n > 0; --n) {
                double amount = rupees(8000, 45000);
                total += amount;
                line(pick(0, 3) == 0 ? "Labor & Porterage" : "Staff Salaries", "DR", amount);
            }
            line(bank, "CR", total);
            break;
        }
        // Only Contra reaches this branch, because run sends Invoice, Cancellation and Expense
        // elsewhere.
        default:
            type = "CONTRA";
            double amount = rupees(10000, 100000);
            line(bank, "DR", amount);
            line("Cash", "CR", amount);
            break;
    }
    set_clock([moment] { return moment; });
    AccountingManager(*db_).create_voucher(Record{{"voucher_type", type},
                                                  {"date", local_date_text(moment)},
                                                  {"reference_no", ""},
                                                  {"narration", ""},
                                                  {"lines", lines}},
                                           "admin");
}

// Prints at most once every five seconds, but always for the last event.
void Generator::report_progress(std::size_t done, std::size_t total) {
    auto now = Clock::now();
    if (now - last_report_ < std::chrono::seconds(5) && done != total) return;
    last_report_ = now;
    double elapsed = std::chrono::duration<double>(now - started_).count();
    std::fprintf(stderr, "ten-year books: %zu of %zu events (%.0f%%), %.0f s\n", done, total,
                 100.0 * static_cast<double>(done) / static_cast<double>(total), elapsed);
}

TenYearBooks Generator::run() {
    // Everything already in the folder is deleted first.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "config");
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    // A fixed time early in the first year for the setup steps: opening the books, creating
    // customers and saving vendor ledgers.
    set_clock([this] { return utc_time(shape_.first_year, 1, 1, 3, 0); });
    db_ = std::make_unique<Database>((folder_ / "plovex.db").string(),
                                     [](const std::string&) { return std::string("bench-password"); });
    vault_ = std::make_unique<KeyVault>(folder_ / "keys");
    make_customers();
    make_vendors();
    auto events = plan_events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        // Receipts that fell due before this event are recorded first, so the books see events in
        // date order.
        record_receipts_until(event.moment);
        switch (event.kind) {
            case EventKind::Invoice:
                issue_invoice(event.moment);
                break;
            case EventKind::Cancellation:
                set_clock([moment = event.moment] { return moment; });
                cancel_invoice();
                break;
            case EventKind::Expense:
                set_clock([moment = event.moment] { return moment; });
                record_expense(event.moment);
                break;
            default:
                create_voucher(event.moment, event.kind);
                break;
        }
        report_progress(i + 1, events.size());
    }
    // Records the receipts still planned up to the end of the span; later ones are dropped.
    record_receipts_until(utc_time(shape_.last_year, 11, 30, 12, 0));
    set_clock({});
    TenYearBooks books;
    books.folder = folder_;
    books.db_path = folder_ / "plovex.db";
    db_->run([&](Connection& c) {
        // The counts are read from the finished database, because cancellations, refused receipts
        // and voucher postings make them differ from the shape's figures.
        books.ledger_rows = c.scalar("SELECT COUNT(*) FROM ledger_entries").get<std::int64_t>();
        books.voucher_rows = c.scalar("SELECT COUNT(*) FROM vouchers").get<std::int64_t>();
        books.invoice_rows =
            c.scalar("SELECT COUNT(*) FROM documents WHERE doc_type = 'INVOICE'").get<std::int64_t>();
    });
    books.seconds_to_generate = std::chrono::duration<double>(Clock::now() - started_).count();
    // The vault and the database are closed before returning, so the caller can copy the folder.
    vault_.reset();
    db_.reset();
    return books;
}

std::string shape_text(const TenYearShape& shape) {
    return std::to_string(shape.invoices) + " " + std::to_string(shape.cancellations) + " " +
           std::to_string(shape.expenses) + " " + std::to_string(shape.vouchers) + " " +
           std::to_string(shape.customers) + " " + std::to_string(shape.first_year) + " " +
           std::to_string(shape.last_year) + " " + std::to_string(shape.seed) + " " +
           std::to_string(shape.receipts_percent) + " v3";
}

// An unset or empty variable means 1. Text that strtod reads as zero or less throws.
double scale_from_environment() {
    const char* text = std::getenv("PLOVEX_BENCH_SCALE");
    if (!text || !*text) return 1.0;
    double factor = std::strtod(text, nullptr);
    if (!(factor > 0)) throw std::runtime_error("PLOVEX_BENCH_SCALE must be a positive number");
    return factor;
}

// If counts.txt is missing or short, the counts keep their default values.
TenYearBooks read_counts(const fs::path& folder, double seconds) {
    TenYearBooks books;
    books.folder = folder;
    books.db_path = folder / "plovex.db";
    books.seconds_to_generate = seconds;
    std::ifstream counts(folder / "counts.txt");
    counts >> books.ledger_rows >> books.voucher_rows >> books.invoice_rows;
    return books;
}

}  // namespace

// Multiplies each count and truncates, with a minimum of 1: a count of 50000 at factor 0.1 becomes
// 5000, and at 0.00001 becomes 1. Customers never fall below 20. Years, seed and receipts_percent
// are unchanged.
TenYearShape TenYearShape::scaled(double factor) const {
    TenYearShape shape = *this;
    auto scale = [factor](std::int64_t count) {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(count) * factor));
    };
    shape.invoices = scale(invoices);
    shape.cancellations = scale(cancellations);
    shape.expenses = scale(expenses);
    shape.vouchers = scale(vouchers);
    shape.customers = std::max<std::int64_t>(20, scale(customers));
    return shape;
}

TenYearBooks generate_ten_year_books(const fs::path& folder, const TenYearShape& shape) {
    return Generator(folder, shape).run();
}

TenYearBooks ten_year_books() {
    const char* configured = std::getenv("PLOVEX_BENCH_DATA");
    // PLOVEX_BENCH_DATA, when set and non-empty, chooses the folder.
    fs::path folder = configured && *configured ? fs::path(configured) : fs::path("/var/tmp/plovex-ten-year");
    TenYearShape shape = TenYearShape{}.scaled(scale_from_environment());
    std::string wanted = shape_text(shape);
    std::string found;
    // Only the marker's first line is compared.
    if (std::ifstream marker(folder / "shape.txt"); marker) std::getline(marker, found);
    // A cached set is reported with 0 seconds of generation.
    if (found == wanted) return read_counts(folder, 0);

    // When /dev/shm exists, the set is built there and then copied into place.
    fs::path work = fs::exists("/dev/shm") ? fs::path("/dev/shm") / "plovex-ten-year-build" : folder;
    std::fprintf(stderr, "ten-year books: generating into %s (shape: %s)\n", work.c_str(), wanted.c_str());
    TenYearBooks books = generate_ten_year_books(work, shape);
    if (work != folder) {
        fs::remove_all(folder);
        fs::create_directories(folder.parent_path());
        fs::copy(work, folder, fs::copy_options::recursive);
        fs::remove_all(work);
    }
    // counts.txt is written before shape.txt. A run stopped between the two leaves no matching
    // marker, and the next run regenerates.
    std::ofstream(folder / "counts.txt")
        << books.ledger_rows << " " << books.voucher_rows << " " << books.invoice_rows << "\n";
    std::ofstream(folder / "shape.txt") << wanted << "\n";
    // The counts are read back from the file, so the fresh and cached paths return the same
    // figures.
    return read_counts(folder, books.seconds_to_generate);
}

// Replaces the target folder with a full copy of the set. The result has the same counts, with its
// paths pointing at the copy.
TenYearBooks copy_books(const TenYearBooks& books, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    fs::copy(books.folder, folder, fs::copy_options::recursive);
    TenYearBooks copy = books;
    copy.folder = folder;
    copy.db_path = folder / "plovex.db";
    return copy;
}

}  // namespace plovex::bench
