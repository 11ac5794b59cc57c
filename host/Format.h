// SPDX-License-Identifier: BSD-2-Clause-Patent
// printf-style formatting into a std::string, for the host programs and
// libraries (simulator, table tools, tool).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace host {

// The whole text, at whatever length it takes. vsnprintf reports what it
// cannot produce (a result past INT_MAX, a bad conversion) as a negative
// length; that is thrown, never handed back as a shorter text.
__attribute__((format(printf, 1, 2))) inline std::string Format(const char *Pattern, ...) {
  va_list Args;
  va_start(Args, Pattern);
  va_list Again;
  va_copy(Again, Args);
  const int Length = std::vsnprintf(nullptr, 0, Pattern, Args);
  va_end(Args);
  std::string Text;
  if (Length > 0) {
    Text.resize(static_cast<size_t>(Length));
    std::vsnprintf(Text.data(), Text.size() + 1, Pattern, Again);
  }
  va_end(Again);
  if (Length < 0) {
    throw std::length_error(std::string("Format: cannot format \"") + Pattern + "\"");
  }
  return Text;
}

}  // namespace host
