#pragma once
#include <string>
#include <string_view>

namespace plovex {

// Standard base64 as uploads arrive: characters outside the alphabet are skipped, decoding stops
// at complete closing "=" padding, and an incomplete final group is an error.
std::string decode_base64_lenient(std::string_view text);

}  // namespace plovex
