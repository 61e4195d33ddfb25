// A books file that uses the store below it, as it may.
#include <sqlite3.h>

#include "database/database.hpp"
