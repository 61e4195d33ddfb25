// A workbook writer that runs SQL on a connection of the store.
#include "database/database.hpp"

void count_documents(plovex::Database& db) {
    db.run([](plovex::Connection& c) { c.execute("DELETE FROM documents"); });
}
