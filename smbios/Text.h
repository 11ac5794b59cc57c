// SPDX-License-Identifier: BSD-2-Clause-Patent
// printf-style formatting for decode and check (internal), written straight into the text
// being built. The integer, character and string conversions with flags, width and
// precision are done here in one pass over the pattern; only floating point goes through
// the C library. Decode formats a value or more on every line it prints, and vsnprintf's
// set-up per call was the larger part of a decode.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace smbios::detail {

// Appends the formatted text to Out.
__attribute__((format(printf, 2, 3))) void AppendFormat(std::string &Out, const char *Pattern, ...);
void AppendFormatV(std::string &Out, const char *Pattern, va_list Args);

// The formatted text.
__attribute__((format(printf, 1, 2))) std::string Format(const char *Pattern, ...);

// The two forms decode writes most, without a pattern: "0x" and Value in at least Digits
// upper-case hex digits; Value in decimal followed by Suffix.
std::string HexText(unsigned long long Value, unsigned Digits);
// Value in at least Digits upper-case hex digits, and in decimal, appended to Out.
void AppendHex(std::string &Out, unsigned long long Value, unsigned Digits);
void AppendDecimal(std::string &Out, unsigned long long Value);
std::string UnitText(unsigned Value, std::string_view Suffix);

}  // namespace smbios::detail
