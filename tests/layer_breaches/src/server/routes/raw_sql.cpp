// A route that opens SQLite itself.
#include <sqlite3.h>

#include "database/database.hpp"
