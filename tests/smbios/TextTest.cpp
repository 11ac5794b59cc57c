// SPDX-License-Identifier: BSD-2-Clause-Patent
// decode and check's own formatting against the C library's, which it replaces on the hot
// paths: every conversion the tools use, with the flags, widths and edge values that change
// the text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "smbios/Text.h"

namespace {

using smbios::detail::AppendFormat;
using smbios::detail::Format;

template <typename... Args>
std::string Libc(const char *Pattern, Args... Values) {
  std::string Text(static_cast<size_t>(std::snprintf(nullptr, 0, Pattern, Values...)), '\0');
  std::snprintf(Text.data(), Text.size() + 1, Pattern, Values...);
  return Text;
}

// A pattern the compiler does not check, as a fault in one would reach the formatter.
void Unchecked(std::string &Out, const char *Pattern, ...) {
  va_list Args;
  va_start(Args, Pattern);
  smbios::detail::AppendFormatV(Out, Pattern, Args);
  va_end(Args);
}

#define SAME_AS_LIBC(Pattern, ...) EXPECT_EQ(Format(Pattern, __VA_ARGS__), Libc(Pattern, __VA_ARGS__)) << Pattern

TEST(Text, FormatsAsTheCLibraryDoes) {
  for (unsigned long long V : {0ull, 1ull, 9ull, 10ull, 0xABull, 0xFFFFull, 0x12345678ull, 0xFFFFFFFFull}) {
    const auto U = static_cast<unsigned>(V);
    SAME_AS_LIBC("%u", U);
    SAME_AS_LIBC("%x|%X", U, U);
    SAME_AS_LIBC("0x%02X 0x%04x 0x%08X", U, U, U);
    SAME_AS_LIBC("[%5u] [%-5u] [%05u] [%.3u] [%8.3X] [%-8.3x]", U, U, U, U, U, U);
    SAME_AS_LIBC("%#x %#X [%#6x]", U, U, U);
    SAME_AS_LIBC("%.0u|%.0x|%5.0u", U, U, U);
    SAME_AS_LIBC("0x%016llX %llu %08llX", V, V, V);
    SAME_AS_LIBC("%zu %zX %02zX", static_cast<size_t>(V), static_cast<size_t>(V), static_cast<size_t>(V));
    SAME_AS_LIBC("%lu", static_cast<unsigned long>(V));
    SAME_AS_LIBC("0x%0*llX", 6, V);
  }
  for (int V : {0, 1, -1, 42, -42, INT_MIN, INT_MAX}) {
    SAME_AS_LIBC("%d %i [%5d] [%-5d] [%05d] [%+d] [% d] [%.4d]", V, V, V, V, V, V, V, V);
  }
  SAME_AS_LIBC("%lld %lld", LLONG_MIN, LLONG_MAX);
  SAME_AS_LIBC("%s|%5s|%-5s|%.2s|%c|%3c|%%", "abc", "ab", "ab", "abc", 'x', 'y');
  SAME_AS_LIBC("%s", "");
  for (double V : {0.0, 1.5, 3.3, 1.2345, 100.0}) {
    SAME_AS_LIBC("%g V %.1f %.3f %.2f %5.1f", V, V, V, V, V);
  }
  const std::string Long(600, 'a');
  SAME_AS_LIBC("<%s>", Long.c_str());
  SAME_AS_LIBC("[%300u]", 7u);
}

TEST(Text, AppendsToWhatIsThereAndRefusesWhatItCannotFormat) {
  std::string Text = "Handle ";
  AppendFormat(Text, "0x%04X, DMI type %u, %u bytes\n", 0x12u, 17u, 40u);
  EXPECT_EQ(Text, "Handle 0x0012, DMI type 17, 40 bytes\n");
  // A conversion the formatter does not know is a fault to see, not a shorter text.
  for (const char *Bad : {"%n", "%", "%p", "%o"}) {
    EXPECT_THROW(Unchecked(Text, Bad, 1), std::length_error) << Bad;
  }
}

TEST(Text, HexAndUnitTextAreTheirPatterns) {
  for (unsigned long long V : {0ull, 0xFull, 0xFFFEull, 0x1'0000ull, 0xFFFF'FFFF'FFFF'FFFFull}) {
    for (unsigned Digits : {2u, 4u, 8u, 16u}) {
      EXPECT_EQ(smbios::detail::HexText(V, Digits), Libc("0x%0*llX", static_cast<int>(Digits), V));
    }
  }
  for (unsigned V : {0u, 7u, 4096u, UINT_MAX}) {
    EXPECT_EQ(smbios::detail::UnitText(V, " MT/s"), Libc("%u MT/s", V));
  }
}

}  // namespace
