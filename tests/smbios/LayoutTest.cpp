// SPDX-License-Identifier: BSD-2-Clause-Patent
// The layout description: reads through a View stay inside the structure, counted arrays and
// the fields behind them move with their counts, and the description itself is consistent
// (every name a field points at exists, no name twice in one type), which a new type's
// entry must keep.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "Builder.h"
#include "smbios/Layout.h"

namespace smbios::test {
namespace {

using layout::View;

TEST(Layout, ReadsFieldsByNameInsideLengthOnly) {
  // A Type 17 cut after its Size field: later fields are absent, not garbage.
  const Structure Device = Builder(17, 0x40)
                               .U16(0x1000)  // array handle
                               .U16(0xFFFE)
                               .U16(72)
                               .U16(64)
                               .U16(0x4000)  // 16 GB
                               .Build();
  struct Case {
    const char *Field;
    std::optional<uint64_t> Value;
  };
  const Case Cases[] = {
      {"Physical Memory Array Handle", 0x1000},
      {"Memory Error Information Handle", 0xFFFE},
      {"Total Width", 72},
      {"Data Width", 64},
      {"Size", 0x4000},
      {"Form Factor", std::nullopt},
      {"Extended Size", std::nullopt},
  };
  const View V(Device);
  ASSERT_NE(V.Layout, nullptr);
  for (const Case &C : Cases) {
    EXPECT_EQ(V.Value(C.Field), C.Value) << C.Field;
  }
  EXPECT_EQ(layout::DeviceBytes(V), uint64_t{16} << 30);
}

TEST(Layout, SubFieldsTakeTheirBits) {
  const Structure Chassis = Builder(3, 3).Str("Maker").U8(0x80 | 0x17).Build();
  const View V(Chassis);
  EXPECT_EQ(V.Value("Chassis Type"), 0x17u);
  EXPECT_EQ(V.Value("Chassis Lock"), 1u);
  EXPECT_STREQ(V.ValueName("Chassis Type"), "Rack Mount Chassis");
  EXPECT_EQ(V.Text("Manufacturer"), "Maker");
}

TEST(Layout, FieldsBehindAnArrayMoveWithItsCount) {
  struct Case {
    uint8_t Count, RecordLength;
    size_t Sku;  // where the SKU string number sits
  };
  const Case Cases[] = {{0, 3, 0x15}, {2, 3, 0x1B}, {1, 5, 0x1A}};
  for (const Case &C : Cases) {
    Builder B(3, 3);
    B.U8(0).U8(0x17).U8(0).U8(0).U8(0).U8(3).U8(3).U8(3).U8(3).U32(0).U8(1).U8(1);
    B.U8(C.Count).U8(C.RecordLength).Zeros(size_t{C.Count} * C.RecordLength).Str("SKU-1");
    const Structure S = B.Build();
    const View V(S);
    EXPECT_EQ(V.OffsetOf("SKU Number"), C.Sku) << int(C.Count);
    EXPECT_EQ(V.Text("SKU Number"), "SKU-1") << int(C.Count);
  }
  // Without the count the array cannot be measured: the SKU is absent, not misplaced.
  const Structure Short = Builder(3, 3).U8(0).U8(0x17).Build();
  EXPECT_EQ(View(Short).OffsetOf("SKU Number"), std::nullopt);
}

TEST(Layout, ArraysWithoutACountTakeWhatLengthHolds) {
  const Structure OnBoard = Builder(10, 9).U8(0x83).Str("VGA").U8(0x05).Str("NIC").U8(0x07).Build();
  const View V(OnBoard);
  const layout::Array &Devices = V.DescribeArray("Devices");
  ASSERT_EQ(V.Count(Devices), 2u);  // the odd trailing byte is no entry
  EXPECT_EQ(V.RecordValue("Devices", 0, "Device Type"), 3u);
  EXPECT_EQ(V.RecordValue("Devices", 0, "Device Status"), 1u);
  EXPECT_EQ(V.RecordValue("Devices", 1, "Device Type"), 5u);
  EXPECT_EQ(V.RecordValue("Devices", 1, "Description"), 2u);
  EXPECT_EQ(V.RecordValue("Devices", 2, "Device Type"), std::nullopt);
}

TEST(Layout, MinimumLengthFollowsVersionAndCounts) {
  const Structure Board = Builder(2, 4).Zeros(7).U16(3).U8(10).U8(2).U16(5).U16(6).Build();
  const Structure Slot = Builder(9, 7).Zeros(0x0E).U8(2).Zeros(10).Build();
  struct Case {
    const Structure *S;
    unsigned Version;
    size_t Length;
  };
  const Case Cases[] = {
      {&Board, 207, 0x13},  // 0x0F + two handles
      {&Slot, 201, 0x0D},      {&Slot, 206, 0x11},      {&Slot, 302, 0x13 + 10},
      {&Slot, 304, 0x17 + 10}, {&Slot, 305, 0x18 + 10},
  };
  for (const Case &C : Cases) {
    const View V(*C.S);
    EXPECT_EQ(layout::MinimumLength(*V.Layout, V, C.Version), C.Length) << int(C.S->Type()) << " " << C.Version;
  }
}

TEST(Layout, ExtendedAddressesStandInWhenTheKbStartIsAllOnes) {
  struct Case {
    uint32_t Start, End;
    uint64_t ExtStart, ExtEnd;
    layout::AddressRange::STATE State;
    uint64_t First, Last;
  };
  const Case Cases[] = {
      {0, 0x3FFFFF, 0, 0, layout::AddressRange::Sound, 0, (uint64_t{4} << 30) - 1},
      {0xFFFFFFFF, 0xFFFFFFFF, uint64_t{1} << 40, (uint64_t{2} << 40) - 1, layout::AddressRange::Sound,
       uint64_t{1} << 40, (uint64_t{2} << 40) - 1},
      // Only the start says "extended": the kB end is not looked at.
      {0xFFFFFFFF, 0, 0x1000, 0x1FFF, layout::AddressRange::Sound, 0x1000, 0x1FFF},
      {0x400, 0x3FF, 0, 0, layout::AddressRange::Empty, 0x100000, 0xFFFFF},
      {0x800, 0x3FF, 0, 0, layout::AddressRange::Inverted, 0x200000, 0xFFFFF},
  };
  for (const Case &C : Cases) {
    const Structure S = Builder(19, 0x20).U32(C.Start).U32(C.End).U16(0x10).U8(1).U64(C.ExtStart).U64(C.ExtEnd).Build();
    auto Range = layout::RangeOf(View(S));
    ASSERT_TRUE(Range);
    EXPECT_EQ(Range->State, C.State) << C.Start;
    EXPECT_EQ(Range->First, C.First) << C.Start;
    EXPECT_EQ(Range->Last, C.Last) << C.Start;
  }
}

TEST(Layout, NamingAFieldTheLayoutLacksIsAProgrammingFault) {
  const Structure S = Builder(17, 1).U16(0).Build();
  EXPECT_THROW(View(S).Describe("Sise"), std::logic_error);
  EXPECT_THROW(View(S).DescribeArray("Devices"), std::logic_error);
}

// The description holds together: what a field names exists, and names are unique per type.
TEST(Layout, DescriptionIsConsistent) {
  unsigned Previous = 0;
  bool First = true;
  for (const layout::TypeLayout &T : layout::All()) {
    EXPECT_TRUE(First || T.Type > Previous) << "types out of order at " << int(T.Type);
    First = false;
    Previous = T.Type;
    EXPECT_NE(T.Name, nullptr);
    EXPECT_NE(T.Clause, nullptr);
    std::set<std::string> Names;
    for (const layout::Field &F : T.Fields) {
      EXPECT_TRUE(Names.insert(F.Name).second) << "Type " << int(T.Type) << ": " << F.Name << " twice";
      EXPECT_TRUE(F.Width >= 1 && (F.Width <= 8 || F.K == layout::Kind::Uuid || F.K == layout::Kind::Reserved))
          << F.Name;
      if (F.Extended) {
        EXPECT_NE(layout::FieldOf(T, F.Extended), nullptr) << F.Name << " -> " << F.Extended;
      }
      if (F.Follows) {
        EXPECT_NE(layout::ArrayOf(T, F.Follows), nullptr) << F.Name << " -> " << F.Follows;
      }
      if (F.K == layout::Kind::Handle) {
        EXPECT_EQ(F.Width, 2) << F.Name;
      }
      if (F.Mask != ~uint64_t{0}) {
        EXPECT_LT(F.Shift, 8 * F.Width) << F.Name;
      }
    }
    for (const layout::Array &A : T.Arrays) {
      EXPECT_TRUE(A.Size > 0 || A.SizeField) << A.Name;
      if (A.Count) {
        EXPECT_NE(layout::FieldOf(T, A.Count), nullptr) << A.Name << " count " << A.Count;
      }
      if (A.SizeField) {
        EXPECT_NE(layout::FieldOf(T, A.SizeField), nullptr) << A.Name;
      }
      std::set<std::string> Record;
      for (const layout::Field &F : A.Record) {
        EXPECT_TRUE(Record.insert(F.Name).second) << A.Name << ": " << F.Name;
      }
    }
    for (size_t I = 1; I < T.MinLength.size(); ++I) {
      EXPECT_GT(T.MinLength[I].Version, T.MinLength[I - 1].Version);
    }
  }
}

}  // namespace
}  // namespace smbios::test
