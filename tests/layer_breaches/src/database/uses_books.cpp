// A store file that reaches up into the books.
#include "accounting/accounting_manager.hpp"
#include "database/database.hpp"
