// Tally XML as an administrator would upload it: refused or imported, never a crash, and the
// books stay whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "accounting/accounting_manager.hpp"
#include "common/errors.hpp"
#include "database/database.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string xml(reinterpret_cast<const char*>(data), size);
    try {
        plovex::AccountingManager(*plovex::fuzz::fuzz_app().db).import_tally_xml(xml, "admin");
    } catch (const plovex::ValidationError&) {
        // A refused document is an answer.
    }
    static unsigned runs = 0;
    if (++runs % 256 == 0) plovex::fuzz::check_books();
    return 0;
}
