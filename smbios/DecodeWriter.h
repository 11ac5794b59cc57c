// SPDX-License-Identifier: BSD-2-Clause-Patent
// Decode's own parts that the print hooks do not see (internal): the table's context, the
// bytes form of a structure, the makers' types, and a decoded field's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "smbios/Printers.h"
#include "smbios/Table.h"

namespace smbios::detail {

// The maker and product from the table's Type 1 structures, as dmidecode's first pass takes
// them: every Type 1 of 6 bytes or more sets the product, a known maker sets the maker.
DecodeContext ContextOf(const Table &Tbl);

// A structure's bytes and strings as dmidecode dumps them: as it shows a type it does not
// decode, or (StringBytes, -u) with each string's bytes before its text.
void DumpStructure(Writer &W, bool StringBytes);

// A maker's own type, printed when the table's maker has a decoder for it; false otherwise
// (nothing written).
bool DecodeMakerType(Writer &W);

// The value of the line Label that the structure's decode prints, if it prints one.
std::optional<std::string> DecodedAttr(const Structure &S, const DecodeContext &Ctx, std::string_view Label);

}  // namespace smbios::detail
