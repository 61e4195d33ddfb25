#pragma once
// The activity log's one writer, for work that keeps its line in its own transaction.
#include <string>

namespace plovex {

class Connection;

// Adds a line to the activity log on `c`, inside the caller's transaction when one is open.
void record_activity(Connection& c, const std::string& username, const std::string& role,
                     const std::string& action, const std::string& detail);

}  // namespace plovex
