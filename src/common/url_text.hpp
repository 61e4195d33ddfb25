#pragma once
// Texts in web addresses: the document number in a verification QR and the values read back.
#include <string>
#include <string_view>

namespace plovex {

// %XX escapes turned back into bytes; with plus_as_space, "+" read as a space (form encoding).
std::string percent_decode(std::string_view text, bool plus_as_space);

// A document number as it stands in a verification address: bytes outside ASCII (UTF-8) and the
// characters that would break the address or be read otherwise ("%", "&", "#", "+" and the space)
// written as %XX; every other character as it is, so that the numbers of today's pattern, which
// hold none of these, come out unchanged.
std::string percent_encode_number(std::string_view number);

}  // namespace plovex
