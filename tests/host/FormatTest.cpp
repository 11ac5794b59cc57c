// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include "host/Format.h"

namespace {

// Lengths around the usual fixed buffers and past 64 KiB: the text comes back whole.
TEST(Format, KeepsTextOfAnyLength) {
  for (size_t Length : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{4096}, size_t{70000}}) {
    SCOPED_TRACE(Length);
    std::string Payload(Length, 'x');
    if (Length > 0) {
      Payload.back() = 'z';
    }
    std::string Text = host::Format("[%s]%u", Payload.c_str(), 42u);
    EXPECT_EQ(Text, "[" + Payload + "]42");
  }
}

TEST(Format, ConversionsAsPrintf) {
  EXPECT_EQ(host::Format("0x%08X %zu %s", 0x80000004u, size_t{7}, "end"), "0x80000004 7 end");
  EXPECT_EQ(host::Format("%s", ""), "");
}

}  // namespace
