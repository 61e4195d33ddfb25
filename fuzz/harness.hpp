#pragma once
// One application per fuzzing process, over scratch folders (on /dev/shm when there is one, so
// that the database's syncs cost little), and a way to put raw bytes through its request layer.
#include <string>

#include "server/startup.hpp"

namespace plovex::fuzz {

RunningApp& fuzz_app();

// An administrator's bearer token on fuzz_app().
const std::string& admin_token();

// Feeds request bytes to one connection of the request layer, as a client that sends them and
// then closes its sending side, and answers what the server wrote back.
std::string exchange(const std::string& request);

// Checks the books after changes: the chain verifies and debits equal credits. Aborts otherwise.
void check_books();

}  // namespace plovex::fuzz
