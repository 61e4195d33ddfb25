#pragma once
// Every bound on what the program holds or waits for, each with its reason, in one place. The
// numbers are written here only; the code names them.
#include <cstddef>
#include <cstdint>

namespace plovex {

// ---- Requests -----------------------------------------------------------------------------

// The largest request body read (10 MiB): a Tally file of 5 MB characters, written as JSON text
// with its escapes, fits; anything larger is refused before it is read.
constexpr std::size_t MAX_BODY_SIZE = 10485760;
// The request line and headers together; a browser sends a few hundred bytes.
constexpr std::size_t MAX_HEADER_BYTES = 65536;
// The deepest nesting of arrays and objects that a parse accepts. Real bodies and stored values
// use a handful of levels; the bound keeps every recursive walk over a parsed value (printing,
// copying, comparing) far from the end of a thread's stack, whatever a client or a changed
// database file holds.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;
// A connection that sends nothing for this long is closed.
constexpr int IDLE_TIMEOUT_SECONDS = 30;
// The whole request (head and body) must arrive within this time, so that a client trickling a
// byte at a time cannot keep its connection thread forever.
constexpr int REQUEST_TIMEOUT_SECONDS = 30;
// At most this many connections are served at once, each on the thread that accepted it. At the
// cap further clients wait in the listen queue, so a flood of slow clients cannot exhaust the
// process (each is cut off after REQUEST_TIMEOUT_SECONDS).
constexpr int MAX_CONNECTION_THREADS = 64;
// A connection thread beyond the first that has waited this long for a client ends while another
// waits: threads are kept for bursts, not for ever.
constexpr int ACCEPT_IDLE_SECONDS = 60;
// The largest page a list request may ask for.
inline constexpr std::int64_t MAX_PAGE_ROWS = 10000;

// ---- Sign-in --------------------------------------------------------------------------------

// Names whose failed sign-ins are remembered at most; beyond that the least recently failed name
// that is not waiting is forgotten first.
constexpr std::size_t MAX_REMEMBERED_SIGNIN_NAMES = 4096;
// Longer names are remembered by their first bytes only.
constexpr std::size_t MAX_REMEMBERED_NAME_BYTES = 256;
// Sessions kept in memory between requests; the cache is emptied when full, and a session is
// then read from the file again.
constexpr std::size_t MAX_CACHED_SESSIONS = 4096;

// ---- The database ---------------------------------------------------------------------------

// How long a connection waits for another connection or program that holds the write lock before
// the operation fails (as a StorageFault naming the cause). Tests shorten it; a backup waits as
// long, in steps.
constexpr int DEFAULT_BUSY_TIMEOUT_MS = 30000;
// Prepared statements kept per connection: the program runs fewer distinct texts than this, so
// the cache is emptied only by text built from a caller's input.
constexpr std::size_t MAX_CACHED_STATEMENTS = 128;
// Vouchers of a Tally import written in one commit: one flush to the disk serves them all, while
// the books stay locked only for one commit's work at a time.
constexpr std::size_t VOUCHERS_PER_COMMIT = 100;

// ---- Printing -------------------------------------------------------------------------------

// Paragraphs kept laid out for reuse (the repeated cells of long invoices); emptied when full.
constexpr std::size_t MAX_SHAPED_TEXTS = 2048;

}  // namespace plovex
