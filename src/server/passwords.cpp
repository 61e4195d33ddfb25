/*
 * Supplies passwords for the seeded accounts and carries out the set-password command.
 * seed_password_source returns a callable that, for each username, first takes an environment
 * variable. Failing that, it asks for a hidden terminal entry typed twice through
 * prompt_new_password, and otherwise it makes a random hex password and prints a console hint.
 * read_hidden_line turns terminal echo off around one getline and restores it before any error is
 * thrown. set_password_command finds the user by lowered, trimmed name, reads the password from
 * the terminal or one standard-input line, and hands it to the database, turning a missing user,
 * missing input or database refusal into exit status 1.
 */
#include "server/passwords.hpp"

#include <termios.h>
#include <unistd.h>

#include <openssl/rand.h>
#include <iostream>
#include <stdexcept>

#include "common/unicode.hpp"
#include "platform/platform.hpp"

namespace plovex {
namespace {

// Every length check here counts code points, not bytes, and the messages repeat the same 6 by
// hand.
constexpr std::size_t MIN_LENGTH = 6;

std::string read_hidden_line(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // tcgetattr fails when standard input is not a terminal (a pipe or a file); then echo is never
    // touched and nothing is restored afterwards.
    bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios hidden = saved;
        // Only ECHO is cleared; canonical line mode stays on, so getline still gets a whole line.
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    std::string line;
    bool got_line = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        // The terminal is restored before the missing-line check, so closed input does not leave
        // it silent; the newline stands in for the Enter that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!got_line) throw std::runtime_error("No password was entered.");
    // Drops a single trailing carriage return, as left by CRLF input.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string prompt_new_password(const std::string& username) {
    // Three rounds: a first entry that is too short or a second that differs uses up a round, and
    // the third failure throws.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string first = read_hidden_line("New password for '" + username + "' (at least 6 characters): ");
        if (code_point_count(first) < MIN_LENGTH) {
            std::cerr << "The password must be at least 6 characters.\n";
            continue;
        }
        std::string second = read_hidden_line("Type it again: ");
        if (first != second) {
            std::cerr << "The two entries differ.\n";
            continue;
        }
        return first;
    }
    throw std::runtime_error("No password was set for '" + username + "'.");
}

std::string random_password() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("The secure random source failed");
    std::string text;
    // Only the low four bits of each byte become one hex digit, so 24 bytes give 24 characters;
    // for example byte 0x3A gives 'a'.
    for (unsigned char byte : bytes) text += "0123456789abcdef"[byte & 0xF];
    return text;
}

}  // namespace

SeedPasswordSource seed_password_source(bool may_prompt) {
    return [may_prompt](const std::string& username) -> std::string {
        // Only the exact name admin reads the admin variable; every other account reads the
        // employee variable.
        std::string variable = username == "admin" ? "PLOVEX_ADMIN_PASSWORD" : "PLOVEX_EMPLOYEE_PASSWORD";
        if (auto given = env_value(variable.c_str())) {
            // A variable that is set but too short is an error, not a fall-through to the prompt.
            if (code_point_count(*given) < MIN_LENGTH)
                throw std::runtime_error(variable + " must be at least 6 characters.");
            return *given;
        }
        if (may_prompt && isatty(STDIN_FILENO)) {
            std::cerr << "First start: choose the password of the '" << username << "' account.\n";
            return prompt_new_password(username);
        }
        // The random password is returned to the seeder but never printed here.
        std::cout << "The '" << username
                  << "' account has no known password yet; set one with: plovex --set-password " << username
                  << std::endl;
        return random_password();
    };
}

int set_password_command(Database& db, const std::string& username) {
    // Compared with the stored usernames after lowering and trimming; if several rows match, the
    // last one's id wins.
    std::string wanted = unicode_lower(trim(username));
    std::optional<std::int64_t> user_id;
    for (const auto& user : db.get_all_users())
        if (user["username"] == wanted) user_id = user["id"].get<std::int64_t>();
    if (!user_id) {
        std::cerr << "No user is named '" << wanted << "'.\n";
        return 1;
    }
    std::string password;
    if (isatty(STDIN_FILENO)) {
        password = prompt_new_password(wanted);
    } else if (!std::getline(std::cin, password)) {
        std::cerr << "No password was given on standard input.\n";
        return 1;
    }
    // The terminal path has already stripped a CR in read_hidden_line; this strip covers the
    // standard-input line.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    try {
        // A refusal from the database is printed and becomes exit status 1 instead of propagating.
        db.reset_user_password(*user_id, password);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << "\n";
        return 1;
    }
    std::cout << "The password of '" << wanted << "' has been set." << std::endl;
    return 0;
}

}  // namespace plovex
