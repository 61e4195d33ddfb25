#pragma once
// Internal contracts: what one part of the program promises another and relies on, as opposed to
// input, which is checked and refused with a message for the person who gave it. A contract is
// checked where PLOVEX_CONTRACTS is defined (the sanitizer and fuzz builds, and any build asked
// for it); a broken one stops the program at its place with what was expected. Elsewhere it costs
// nothing and its condition is not evaluated.

#if defined(PLOVEX_CONTRACTS)
#define PLOVEX_ASSERT(condition, expected)                                                     \
    do {                                                                                       \
        if (!(condition)) ::plovex::contract_broken(#condition, expected, __FILE__, __LINE__); \
    } while (false)
#else
#define PLOVEX_ASSERT(condition, expected) \
    do {                                   \
        (void)sizeof(!(condition));        \
    } while (false)
#endif

namespace plovex {

// Writes the broken contract to the standard error and aborts.
[[noreturn]] void contract_broken(const char* condition, const char* expected, const char* file, int line);

}  // namespace plovex
