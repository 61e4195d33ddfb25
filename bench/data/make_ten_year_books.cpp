// Writes the ten-year history into a folder, for the benchmarks or for trying the program on a
// large set of books (start plovex with LOCALAPPDATA pointing at a folder whose
// PlovexRelocation/data/plovex.db is the generated file).
//
//   ten_year_books [FOLDER] [--scale FACTOR]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/ten_year_books.hpp"

int main(int argc, char** argv) {
    std::filesystem::path folder = "ten-year-books";
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--scale" && i + 1 < argc) {
            scale = std::strtod(argv[++i], nullptr);
        } else if (argument == "-h" || argument == "--help") {
            std::printf("usage: ten_year_books [FOLDER] [--scale FACTOR]\n");
            return 0;
        } else if (!argument.empty() && argument[0] != '-') {
            folder = argument;
        } else {
            std::fprintf(stderr, "ten_year_books: unknown argument '%s'\n", argument.c_str());
            return 2;
        }
    }
    if (!(scale > 0)) {
        std::fprintf(stderr, "ten_year_books: --scale needs a positive number\n");
        return 2;
    }
    auto books = plovex::bench::generate_ten_year_books(folder, plovex::bench::TenYearShape{}.scaled(scale));
    std::printf("%s: %lld invoices, %lld vouchers, %lld ledger rows in %.1f s\n", books.db_path.c_str(),
                static_cast<long long>(books.invoice_rows), static_cast<long long>(books.voucher_rows),
                static_cast<long long>(books.ledger_rows), books.seconds_to_generate);
    return 0;
}
