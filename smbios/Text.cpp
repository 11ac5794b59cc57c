// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "smbios/Text.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace smbios::detail {

namespace {

struct Spec {
  bool Left = false, Zero = false, Plus = false, Space = false, Alternate = false;
  int Width = 0;
  int Precision = -1;
};

// Digits of Value in Base, last digit first, into Buffer's end; returns the first.
template <unsigned Base>
char *Digits(char *End, unsigned long long Value, const char *Set) {
  do {
    *--End = Set[Value % Base];
    Value /= Base;
  } while (Value != 0);
  return End;
}

char *Digits(char *End, unsigned long long Value, unsigned Base, bool Upper) {
  if (Base == 16) {
    return Digits<16>(End, Value, Upper ? "0123456789ABCDEF" : "0123456789abcdef");
  }
  return Digits<10>(End, Value, "0123456789");
}

// What a conversion writes goes through a buffer on the stack: the text grows once per
// pattern, not once per piece.
class Sink {
 public:
  explicit Sink(std::string &Out) : Out(Out) {}
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;
  ~Sink() { Flush(); }

  void append(const char *Text, size_t Length) {
    if (Length > sizeof Buffer - Used) {
      Flush();
      if (Length > sizeof Buffer) {
        Out.append(Text, Length);
        return;
      }
    }
    std::memcpy(Buffer + Used, Text, Length);
    Used += Length;
  }
  void append(size_t Count, char With) {
    for (; Count > 0; --Count) {
      push_back(With);
    }
  }
  void push_back(char C) {
    if (Used == sizeof Buffer) {
      Flush();
    }
    Buffer[Used++] = C;
  }
  void Flush() {
    Out.append(Buffer, Used);
    Used = 0;
  }

 private:
  std::string &Out;
  char Buffer[256];
  size_t Used = 0;
};

void Pad(Sink &Out, int Count, char With) {
  if (Count > 0) {
    Out.append(static_cast<size_t>(Count), With);
  }
}

// An integer as printf writes it: sign or prefix, zeros to the precision, padding to the
// width; built in a buffer and appended once.
void Integer(Sink &Out, const Spec &S, unsigned long long Magnitude, bool Negative, unsigned Base, bool Upper) {
  char Buffer[96];
  char *End = Buffer + sizeof Buffer;
  char *First = S.Precision == 0 && Magnitude == 0 ? End : Digits(End, Magnitude, Base, Upper);
  const int Count = static_cast<int>(End - First);
  char Prefix[2];
  int PrefixLength = 0;
  if (Negative || (Base == 10 && (S.Plus || S.Space))) {
    Prefix[PrefixLength++] = Negative ? '-' : S.Plus ? '+' : ' ';
  } else if (S.Alternate && Base == 16 && Magnitude != 0) {
    Prefix[PrefixLength++] = '0';
    Prefix[PrefixLength++] = Upper ? 'X' : 'x';
  }
  int Zeros = S.Precision > Count ? S.Precision - Count : 0;
  if (S.Zero && !S.Left && S.Precision < 0 && S.Width - PrefixLength - Count > Zeros) {
    Zeros = S.Width - PrefixLength - Count;
  }
  const int Fill = S.Width - PrefixLength - Zeros - Count;
  if (Zeros + PrefixLength + (S.Left ? 0 : Fill) > First - Buffer) {
    // Wider than the buffer holds: piece by piece.
    Pad(Out, S.Left ? 0 : Fill, ' ');
    Out.append(Prefix, static_cast<size_t>(PrefixLength));
    Pad(Out, Zeros, '0');
    Out.append(First, static_cast<size_t>(Count));
    Pad(Out, S.Left ? Fill : 0, ' ');
    return;
  }
  for (int I = 0; I < Zeros; ++I) {
    *--First = '0';
  }
  for (int I = PrefixLength; I > 0; --I) {
    *--First = Prefix[I - 1];
  }
  for (int I = 0; !S.Left && I < Fill; ++I) {
    *--First = ' ';
  }
  Out.append(First, static_cast<size_t>(End - First));
  Pad(Out, S.Left ? Fill : 0, ' ');
}

void String(Sink &Out, const Spec &S, const char *Value, size_t Length) {
  const int Fill = S.Width - static_cast<int>(Length);
  if (!S.Left) {
    Pad(Out, Fill, ' ');
  }
  Out.append(Value, Length);
  if (S.Left) {
    Pad(Out, Fill, ' ');
  }
}

// One floating-point conversion, handed to the C library with its own flags.
void Floating(Sink &Out, const char *From, const char *To, double Value) {
  char Pattern[32];
  const size_t Length = static_cast<size_t>(To - From);
  if (Length + 1 > sizeof Pattern) {
    throw std::length_error("Format: conversion too long");
  }
  std::memcpy(Pattern, From, Length);
  Pattern[Length] = '\0';
  char Buffer[512];
  const int Written = std::snprintf(Buffer, sizeof Buffer, Pattern, Value);
  if (Written < 0 || static_cast<size_t>(Written) >= sizeof Buffer) {
    throw std::length_error(std::string("Format: cannot format \"") + Pattern + "\"");
  }
  Out.append(Buffer, static_cast<size_t>(Written));
}

enum class Size : uint8_t { Int, Char, Short, Long, LongLong, SizeT, Max };

}  // namespace

void AppendFormatV(std::string &Text, const char *Pattern, va_list Args) {
  Sink Out(Text);
  const char *P = Pattern;
  while (*P) {
    const char *Plain = P;
    while (*P && *P != '%') {
      ++P;
    }
    if (P != Plain) {
      Out.append(Plain, static_cast<size_t>(P - Plain));
    }
    if (!*P) {
      break;
    }
    const char *Start = P++;
    Spec S;
    for (;; ++P) {
      if (*P == '-') {
        S.Left = true;
      } else if (*P == '0') {
        S.Zero = true;
      } else if (*P == '+') {
        S.Plus = true;
      } else if (*P == ' ') {
        S.Space = true;
      } else if (*P == '#') {
        S.Alternate = true;
      } else {
        break;
      }
    }
    if (*P == '*') {
      S.Width = va_arg(Args, int);
      if (S.Width < 0) {
        S.Left = true;
        S.Width = -S.Width;
      }
      ++P;
    } else {
      while (*P >= '0' && *P <= '9') {
        S.Width = S.Width * 10 + (*P++ - '0');
      }
    }
    if (*P == '.') {
      ++P;
      S.Precision = 0;
      if (*P == '*') {
        S.Precision = va_arg(Args, int);
        ++P;
      } else {
        while (*P >= '0' && *P <= '9') {
          S.Precision = S.Precision * 10 + (*P++ - '0');
        }
      }
    }
    Size Z = Size::Int;
    if (*P == 'h') {
      Z = *++P == 'h' ? (++P, Size::Char) : Size::Short;
    } else if (*P == 'l') {
      Z = *++P == 'l' ? (++P, Size::LongLong) : Size::Long;
    } else if (*P == 'z') {
      Z = Size::SizeT;
      ++P;
    } else if (*P == 'j') {
      Z = Size::Max;
      ++P;
    }
    const char Conversion = *P;
    if (Conversion == '\0') {
      throw std::length_error(std::string("Format: cannot format \"") + Pattern + "\"");
    }
    ++P;
    switch (Conversion) {
    case 'd':
    case 'i': {
      long long Value = Z == Size::LongLong || Z == Size::Max ? va_arg(Args, long long)
                        : Z == Size::Long || Z == Size::SizeT ? va_arg(Args, long)
                                                              : va_arg(Args, int);
      Value = Z == Size::Char ? static_cast<signed char>(Value) : Z == Size::Short ? static_cast<short>(Value) : Value;
      const unsigned long long Magnitude =
          Value < 0 ? 0ull - static_cast<unsigned long long>(Value) : static_cast<unsigned long long>(Value);
      Integer(Out, S, Magnitude, Value < 0, 10, false);
      break;
    }
    case 'u':
    case 'x':
    case 'X': {
      unsigned long long Value = Z == Size::LongLong || Z == Size::Max ? va_arg(Args, unsigned long long)
                                 : Z == Size::Long || Z == Size::SizeT ? va_arg(Args, unsigned long)
                                                                       : va_arg(Args, unsigned);
      Value = Z == Size::Char    ? static_cast<unsigned char>(Value)
              : Z == Size::Short ? static_cast<unsigned short>(Value)
                                 : Value;
      Integer(Out, S, Value, false, Conversion == 'u' ? 10 : 16, Conversion == 'X');
      break;
    }
    case 'c': {
      const char Value = static_cast<char>(va_arg(Args, int));
      String(Out, S, &Value, 1);
      break;
    }
    case 's': {
      const char *Value = va_arg(Args, const char *);
      Value = Value ? Value : "(null)";
      const size_t Length = S.Precision < 0 ? std::strlen(Value) : strnlen(Value, static_cast<size_t>(S.Precision));
      String(Out, S, Value, Length);
      break;
    }
    case '%':
      Out.push_back('%');
      break;
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'e':
    case 'E':
      if (*Start == '%' && std::memchr(Start, '*', static_cast<size_t>(P - Start)) != nullptr) {
        throw std::length_error(std::string("Format: cannot format \"") + Pattern + "\"");
      }
      Floating(Out, Start, P, va_arg(Args, double));
      break;
    default:
      throw std::length_error(std::string("Format: cannot format \"") + Pattern + "\"");
    }
  }
}

void AppendFormat(std::string &Out, const char *Pattern, ...) {
  va_list Args;
  va_start(Args, Pattern);
  AppendFormatV(Out, Pattern, Args);
  va_end(Args);
}

std::string Format(const char *Pattern, ...) {
  std::string Out;
  va_list Args;
  va_start(Args, Pattern);
  AppendFormatV(Out, Pattern, Args);
  va_end(Args);
  return Out;
}

void AppendHex(std::string &Out, unsigned long long Value, unsigned Width) {
  char Buffer[24];
  char *End = Buffer + sizeof Buffer;
  char *First = Digits<16>(End, Value, "0123456789ABCDEF");
  while (static_cast<unsigned>(End - First) < Width && First > Buffer) {
    *--First = '0';
  }
  Out.append(First, static_cast<size_t>(End - First));
}

void AppendDecimal(std::string &Out, unsigned long long Value) {
  char Buffer[24];
  char *End = Buffer + sizeof Buffer;
  char *First = Digits<10>(End, Value, "0123456789");
  Out.append(First, static_cast<size_t>(End - First));
}

std::string HexText(unsigned long long Value, unsigned Width) {
  std::string Text = "0x";
  AppendHex(Text, Value, Width);
  return Text;
}

std::string UnitText(unsigned Value, std::string_view Suffix) {
  std::string Text;
  AppendDecimal(Text, Value);
  return Text.append(Suffix);
}

}  // namespace smbios::detail
