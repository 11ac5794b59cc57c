// SPDX-License-Identifier: BSD-2-Clause-Patent
// The "schema" each JSON document the tool writes carries: the $id of its
// JSON Schema in docs/schemas/. A change that breaks readers of a document
// takes a new number.
#pragma once

namespace cli {

constexpr const char *mRunSchema = "urn:smbios-platform:run:1";
constexpr const char *mCheckSchema = "urn:smbios-platform:check:1";
constexpr const char *mDiffSchema = "urn:smbios-platform:diff:1";
constexpr const char *mBmcRecordSchema = "urn:smbios-platform:bmc-record:1";
constexpr const char *mDecodeSchema = "urn:smbios-platform:decode:1";
constexpr const char *mFruSchema = "urn:smbios-platform:fru:1";

}  // namespace cli
