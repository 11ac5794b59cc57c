#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace sim {

// printf-style formatting into a std::string of whatever length it takes.
__attribute__((format(printf, 1, 2))) inline std::string Format(const char *Pattern, ...) {
  va_list Args;
  va_start(Args, Pattern);
  va_list Again;
  va_copy(Again, Args);
  int Length = std::vsnprintf(nullptr, 0, Pattern, Args);
  va_end(Args);
  std::string Text;
  if (Length > 0) {
    Text.resize(static_cast<size_t>(Length) + 1);
    std::vsnprintf(Text.data(), Text.size(), Pattern, Again);
    Text.resize(static_cast<size_t>(Length));
  }
  va_end(Again);
  return Text;
}

}  // namespace sim
