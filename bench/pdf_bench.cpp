// Document PDFs per second: a one-page invoice and a 200-item invoice, each with the logo and the
// built-in terms page, written to a temporary folder that is removed at the end. Fonts are loaded
// before the timing starts, as a running server has them after its first print.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_gen/document_pdf.hpp"
#include "pdf_gen/layout.hpp"

namespace {

namespace fs = std::filesystem;
using plovex::Record;

const fs::path LOGO = fs::path(__FILE__).parent_path().parent_path() / "resources" / "logo.webp";
fs::path output;

Record invoice(int items) {
    Record list = Record::array();
    for (int i = 1; i <= items; ++i)
        list.push_back(Record{{"description", "Household goods, carton lot " + std::to_string(i)},
                              {"sac", "996511"},
                              {"qty", 2},
                              {"rate", 1250.5},
                              {"amount", 2501.0}});
    double subtotal = 2501.0 * items;
    return Record{
        {"doc_type", "INVOICE"},
        {"doc_number", "Plovex/SHA/001/2026"},
        {"customer_name", "Sharma Logistics"},
        {"customer_address", "Flat 402, Green Meadows, 12 MG Road, Pune 411001"},
        {"customer_state", "Maharashtra"},
        {"customer_phone", "+91 98200 11111"},
        {"customer_gstin", "27AAAPS1234C1Z9"},
        {"customer_pan", "AAAPS1234C"},
        {"relocation_type", "Door-to-Door Domestic"},
        {"mode", "Road"},
        {"origin", "Pune"},
        {"destination", "Delhi"},
        {"move_date", "2026-03-05"},
        {"items", list},
        {"subtotal", subtotal},
        {"gst_rate", 18.0},
        {"cgst_amount", subtotal * 0.09},
        {"sgst_amount", subtotal * 0.09},
        {"total_tax", subtotal * 0.18},
        {"total_amount", subtotal * 1.18},
        {"signature",
         "kJ3-x_Qm9vT2pLr8sWz4Yb6Nc1Hd5Fg7Ae0Ui2Oo9Pq3Rs8Tt4Vv6Ww1Xx5Yy7Zz0Aa2Bb4Cc6Dd8Ee0Ff1Gg3Hh"},
        {"issued_at", "2026-03-01T10:15:30.123456+00:00"},
        {"created_at", "2026-02-28T09:00:00+00:00"}};
}

// Each print has descriptions of its own, as the next invoice of an office would: text laid out
// for an earlier print is not there to be reused, while the figures and codes that recur from
// invoice to invoice are.
void print_invoice(benchmark::State& state, int items) {
    const Record first = invoice(items);
    Record doc = first;
    const Record settings = Record::object();
    int print = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++print;
        for (std::size_t i = 0; i < doc["items"].size(); ++i)
            doc["items"][i]["description"] =
                first["items"][i]["description"].get<std::string>() + ", print " + std::to_string(print);
        state.ResumeTiming();
        benchmark::DoNotOptimize(plovex::generate_document_pdf(doc, settings, output, LOGO));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OnePageInvoiceWithTerms(benchmark::State& state) {
    print_invoice(state, 3);
}
BENCHMARK(BM_OnePageInvoiceWithTerms)->Unit(benchmark::kMillisecond);

void BM_TwoHundredItemInvoiceWithTerms(benchmark::State& state) {
    print_invoice(state, 200);
}
BENCHMARK(BM_TwoHundredItemInvoiceWithTerms)->Unit(benchmark::kMillisecond);

}  // namespace

// With PLOVEX_PDF_BENCH_INVOICE set, writes the 200-item invoice, the company profile and the
// built-in terms there as JSON, so that the reportlab anchor (bench/scripts/reportlab_invoice.py)
// draws the same invoice.
void write_invoice_for_the_anchor() {
    const char* path = std::getenv("PLOVEX_PDF_BENCH_INVOICE");
    if (!path) return;
    std::ofstream out(path);
    out << Record{{"invoice", invoice(200)},
                  {"company", plovex::company_profile(Record::object())},
                  {"terms", plovex::builtin_terms()}}
               .dump();
}

int main(int argc, char** argv) {
    write_invoice_for_the_anchor();
    std::string pattern = (fs::temp_directory_path() / "plovex-pdf-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    output = pattern;
    {
        auto lock = plovex::pdf_layout::layout_lock();
        plovex::pdf_layout::load_fonts();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(output, error);
    return 0;
}
