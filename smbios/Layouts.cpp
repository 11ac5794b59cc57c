// SPDX-License-Identifier: BSD-2-Clause-Patent
// The layout of every SMBIOS structure type the host tools know: one table of fields per
// type, the value tables that name their codes, and the rules several tools share. This is
// the one home of an offset, a width, a value's name or a range: decode, check, report, diff
// and capture read structures through smbios/Layout.h.
#include <array>
#include <bit>
#include <stdexcept>
#include <string>

#include "smbios/Layout.h"
#include "smbios/Printers.h"

namespace smbios::layout {
namespace {

// ---------------------------------------------------------------------------------------------
// Value tables: codes and bits as dmidecode 3.4 names them.

constexpr const char *mBiosCharacteristics[] = {
    "BIOS characteristics not supported",  // 3
    "ISA is supported",
    "MCA is supported",
    "EISA is supported",
    "PCI is supported",
    "PC Card (PCMCIA) is supported",
    "PNP is supported",
    "APM is supported",
    "BIOS is upgradeable",
    "BIOS shadowing is allowed",
    "VLB is supported",
    "ESCD support is available",
    "Boot from CD is supported",
    "Selectable boot is supported",
    "BIOS ROM is socketed",
    "Boot from PC Card (PCMCIA) is supported",
    "EDD is supported",
    "Japanese floppy for NEC 9800 1.2 MB is supported (int 13h)",
    "Japanese floppy for Toshiba 1.2 MB is supported (int 13h)",
    "5.25\"/360 kB floppy services are supported (int 13h)",
    "5.25\"/1.2 MB floppy services are supported (int 13h)",
    "3.5\"/720 kB floppy services are supported (int 13h)",
    "3.5\"/2.88 MB floppy services are supported (int 13h)",
    "Print screen service is supported (int 5h)",
    "8042 keyboard services are supported (int 9h)",
    "Serial services are supported (int 14h)",
    "Printer services are supported (int 17h)",
    "CGA/mono video services are supported (int 10h)",
    "NEC PC-98",  // 31
};
constexpr const char *mBiosExtension1[] = {
    "ACPI is supported",           "USB legacy is supported",    "AGP is supported",
    "I2O boot is supported",       "LS-120 boot is supported",   "ATAPI Zip drive boot is supported",
    "IEEE 1394 boot is supported", "Smart battery is supported",
};
constexpr const char *mBiosExtension2[] = {
    "BIOS boot specification is supported",
    "Function key-initiated network boot is supported",
    "Targeted content distribution is supported",
    "UEFI is supported",
    "System is a virtual machine",
    "Manufacturing mode is supported",
    "Manufacturing mode is enabled",
};
constexpr const char *mWakeUpTypes[] = {
    "Reserved",   "Other",        "Unknown",  "APM Timer",         "Modem Ring",
    "LAN Remote", "Power Switch", "PCI PME#", "AC Power Restored",
};
constexpr const char *mBoardFeatures[] = {
    "Board is a hosting board", "Board requires at least one daughter board",
    "Board is removable",       "Board is replaceable",
    "Board is hot swappable",
};
constexpr const char *mBoardTypes[] = {
    // from 0x01
    "Unknown",
    "Other",
    "Server Blade",
    "Connectivity Switch",
    "System Management Module",
    "Processor Module",
    "I/O Module",
    "Memory Module",
    "Daughter Board",
    "Motherboard",
    "Processor+Memory Module",
    "Processor+I/O Module",
    "Interconnect Board",
};
constexpr const char *mStructureTypes[] = {
    // from 0, as contained element names
    "BIOS",
    "System",
    "Base Board",
    "Chassis",
    "Processor",
    "Memory Controller",
    "Memory Module",
    "Cache",
    "Port Connector",
    "System Slots",
    "On Board Devices",
    "OEM Strings",
    "System Configuration Options",
    "BIOS Language",
    "Group Associations",
    "System Event Log",
    "Physical Memory Array",
    "Memory Device",
    "32-bit Memory Error",
    "Memory Array Mapped Address",
    "Memory Device Mapped Address",
    "Built-in Pointing Device",
    "Portable Battery",
    "System Reset",
    "Hardware Security",
    "System Power Controls",
    "Voltage Probe",
    "Cooling Device",
    "Temperature Probe",
    "Electrical Current Probe",
    "Out-of-band Remote Access",
    "Boot Integrity Services",
    "System Boot",
    "64-bit Memory Error",
    "Management Device",
    "Management Device Component",
    "Management Device Threshold Data",
    "Memory Channel",
    "IPMI Device",
    "Power Supply",
    "Additional Information",
    "Onboard Device",
    "Management Controller Host Interface",
    "TPM Device",
    "Processor",
    "Firmware",
    "String Property",
};
constexpr const char *mChassisTypes[] = {
    // from 0x01
    "Other",
    "Unknown",
    "Desktop",
    "Low Profile Desktop",
    "Pizza Box",
    "Mini Tower",
    "Tower",
    "Portable",
    "Laptop",
    "Notebook",
    "Hand Held",
    "Docking Station",
    "All In One",
    "Sub Notebook",
    "Space-saving",
    "Lunch Box",
    "Main Server Chassis",
    "Expansion Chassis",
    "Sub Chassis",
    "Bus Expansion Chassis",
    "Peripheral Chassis",
    "RAID Chassis",
    "Rack Mount Chassis",
    "Sealed-case PC",
    "Multi-system",
    "CompactPCI",
    "AdvancedTCA",
    "Blade",
    "Blade Enclosing",
    "Tablet",
    "Convertible",
    "Detachable",
    "IoT Gateway",
    "Embedded PC",
    "Mini PC",
    "Stick PC",
};
constexpr const char *mChassisStates[] = {
    // from 0x01
    "Other", "Unknown", "Safe", "Warning", "Critical", "Non-recoverable",
};
constexpr const char *mChassisSecurity[] = {
    // from 0x01
    "Other", "Unknown", "None", "External Interface Locked Out", "External Interface Enabled",
};
constexpr const char *mConnectorTypes[] = {
    // from 0x00
    "None",
    "Centronics",
    "Mini Centronics",
    "Proprietary",
    "DB-25 male",
    "DB-25 female",
    "DB-15 male",
    "DB-15 female",
    "DB-9 male",
    "DB-9 female",
    "RJ-11",
    "RJ-45",
    "50 Pin MiniSCSI",
    "Mini DIN",
    "Micro DIN",
    "PS/2",
    "Infrared",
    "HP-HIL",
    "Access Bus (USB)",
    "SSA SCSI",
    "Circular DIN-8 male",
    "Circular DIN-8 female",
    "On Board IDE",
    "On Board Floppy",
    "9 Pin Dual Inline (pin 10 cut)",
    "25 Pin Dual Inline (pin 26 cut)",
    "50 Pin Dual Inline",
    "68 Pin Dual Inline",
    "On Board Sound Input From CD-ROM",
    "Mini Centronics Type-14",
    "Mini Centronics Type-26",
    "Mini Jack (headphones)",
    "BNC",
    "IEEE 1394",
    "SAS/SATA Plug Receptacle",
    "USB Type-C Receptacle",
};
constexpr const char *mConnectorTypesA0[] = {
    "PC-98", "PC-98 Hireso", "PC-H98", "PC-98 Note", "PC-98 Full",
};
constexpr const char *mPortTypes[] = {
    // from 0x00
    "None",
    "Parallel Port XT/AT Compatible",
    "Parallel Port PS/2",
    "Parallel Port ECP",
    "Parallel Port EPP",
    "Parallel Port ECP/EPP",
    "Serial Port XT/AT Compatible",
    "Serial Port 16450 Compatible",
    "Serial Port 16550 Compatible",
    "Serial Port 16550A Compatible",
    "SCSI Port",
    "MIDI Port",
    "Joystick Port",
    "Keyboard Port",
    "Mouse Port",
    "SSA SCSI",
    "USB",
    "Firewire (IEEE P1394)",
    "PCMCIA Type I",
    "PCMCIA Type II",
    "PCMCIA Type III",
    "Cardbus",
    "Access Bus Port",
    "SCSI II",
    "SCSI Wide",
    "PC-98",
    "PC-98 Hireso",
    "PC-H98",
    "Video Port",
    "Audio Port",
    "Modem Port",
    "Network Port",
    "SATA",
    "SAS",
};
constexpr const char *mPortTypesA0[] = {"8251 Compatible", "8251 FIFO Compatible"};
constexpr const char *mOther[] = {"Other"};
constexpr const char *mSlotTypes[] = {
    // from 0x01
    "Other",
    "Unknown",
    "ISA",
    "MCA",
    "EISA",
    "PCI",
    "PC Card (PCMCIA)",
    "VLB",
    "Proprietary",
    "Processor Card",
    "Proprietary Memory Card",
    "I/O Riser Card",
    "NuBus",
    "PCI-66",
    "AGP",
    "AGP 2x",
    "AGP 4x",
    "PCI-X",
    "AGP 8x",
    "M.2 Socket 1-DP",
    "M.2 Socket 1-SD",
    "M.2 Socket 2",
    "M.2 Socket 3",
    "MXM Type I",
    "MXM Type II",
    "MXM Type III",
    "MXM Type III-HE",
    "MXM Type IV",
    "MXM 3.0 Type A",
    "MXM 3.0 Type B",
    "PCI Express 2 SFF-8639 (U.2)",
    "PCI Express 3 SFF-8639 (U.2)",
    "PCI Express Mini 52-pin with bottom-side keep-outs",
    "PCI Express Mini 52-pin without bottom-side keep-outs",
    "PCI Express Mini 76-pin",
    "PCI Express 4 SFF-8639 (U.2)",
    "PCI Express 5 SFF-8639 (U.2)",
    "OCP NIC 3.0 Small Form Factor (SFF)",
    "OCP NIC 3.0 Large Form Factor (LFF)",
    "OCP NIC Prior to 3.0",
};
constexpr const char *mSlotTypes30[] = {"CXL FLexbus 1.0"};
constexpr const char *mSlotTypesA0[] = {
    "PC-98/C20",
    "PC-98/C24",
    "PC-98/E",
    "PC-98/Local Bus",
    "PC-98/Card",
    "PCI Express",
    "PCI Express x1",
    "PCI Express x2",
    "PCI Express x4",
    "PCI Express x8",
    "PCI Express x16",
    "PCI Express 2",
    "PCI Express 2 x1",
    "PCI Express 2 x2",
    "PCI Express 2 x4",
    "PCI Express 2 x8",
    "PCI Express 2 x16",
    "PCI Express 3",
    "PCI Express 3 x1",
    "PCI Express 3 x2",
    "PCI Express 3 x4",
    "PCI Express 3 x8",
    "PCI Express 3 x16",
    nullptr,  // 0xB7
    "PCI Express 4",
    "PCI Express 4 x1",
    "PCI Express 4 x2",
    "PCI Express 4 x4",
    "PCI Express 4 x8",
    "PCI Express 4 x16",
    "PCI Express 5",
    "PCI Express 5 x1",
    "PCI Express 5 x2",
    "PCI Express 5 x4",
    "PCI Express 5 x8",
    "PCI Express 5 x16",
    "PCI Express 6+",
    "EDSFF E1",
    "EDSFF E3",
};
constexpr const char *mSlotWidths[] = {
    // from 0x01
    "Other", "Unknown", "8-bit", "16-bit", "32-bit", "64-bit", "128-bit", "x1", "x2", "x4", "x8", "x12", "x16", "x32",
};
constexpr const char *mSlotUsages[] = {
    // from 0x01
    "Other", "Unknown", "Available", "In Use", "Unavailable",
};
constexpr const char *mSlotLengths[] = {
    // from 0x01
    "Other", "Unknown", "Short", "Long", "2.5\" drive form factor", "3.5\" drive form factor",
};
constexpr const char *mSlotCharacteristics1[] = {
    // from bit 1
    "5.0 V is provided",
    "3.3 V is provided",
    "Opening is shared",
    "PC Card-16 is supported",
    "Cardbus is supported",
    "Zoom Video is supported",
    "Modem ring resume is supported",
};
constexpr const char *mSlotCharacteristics2[] = {
    "PME signal is supported",
    "Hot-plug devices are supported",
    "SMBus signal is supported",
    "PCIe slot bifurcation is supported",
    "Async/surprise removal is supported",
    "Flexbus slot, CXL 1.0 capable",
    "Flexbus slot, CXL 2.0 capable",
};
constexpr const char *mSlotHeights[] = {
    // from 0x00
    "Not applicable", "Other", "Unknown", "Full height", "Low-profile",
};
constexpr const char *mOnBoardDeviceTypes[] = {
    // from 0x01
    "Other",           "Unknown",         "Video",          "SCSI Controller", "Ethernet",  "Token Ring", "Sound",
    "PATA Controller", "SATA Controller", "SAS Controller", "Wireless LAN",    "Bluetooth", "WWAN",       "eMMC",
    "NVMe Controller", "UFS Controller",
};
constexpr const char *mArrayLocations[] = {
    // from 0x01
    "Other",           "Unknown",         "System Board Or Motherboard", "ISA Add-on Card",         "EISA Add-on Card",
    "PCI Add-on Card", "MCA Add-on Card", "PCMCIA Add-on Card",          "Proprietary Add-on Card", "NuBus",
};
constexpr const char *mArrayLocationsA0[] = {
    "PC-98/C20 Add-on Card",       "PC-98/C24 Add-on Card", "PC-98/E Add-on Card",
    "PC-98/Local Bus Add-on Card", "CXL Flexbus 1.0",
};
constexpr const char *mArrayUses[] = {
    // from 0x01
    "Other", "Unknown", "System Memory", "Video Memory", "Flash Memory", "Non-volatile RAM", "Cache Memory",
};
constexpr const char *mErrorCorrectionTypes[] = {
    // from 0x01
    "Other", "Unknown", "None", "Parity", "Single-bit ECC", "Multi-bit ECC", "CRC",
};
constexpr const char *mFormFactors[] = {
    // from 0x01
    "Other", "Unknown", "SIMM",         "SIP",  "Chip",   "DIP",   "ZIP",     "Proprietary Card",
    "DIMM",  "TSOP",    "Row Of Chips", "RIMM", "SODIMM", "SRIMM", "FB-DIMM", "Die",
};
constexpr const char *mMemoryTypes[] = {
    // from 0x01
    "Other",
    "Unknown",
    "DRAM",
    "EDRAM",
    "VRAM",
    "SRAM",
    "RAM",
    "ROM",
    "Flash",
    "EEPROM",
    "FEPROM",
    "EPROM",
    "CDRAM",
    "3DRAM",
    "SDRAM",
    "SGRAM",
    "RDRAM",
    "DDR",
    "DDR2",
    "DDR2 FB-DIMM",
    "Reserved",
    "Reserved",
    "Reserved",
    "DDR3",
    "FBD2",
    "DDR4",
    "LPDDR",
    "LPDDR2",
    "LPDDR3",
    "LPDDR4",
    "Logical non-volatile device",
    "HBM",
    "HBM2",
    "DDR5",
    "LPDDR5",
};
constexpr const char *mTypeDetails[] = {
    // from bit 1
    "Other",
    "Unknown",
    "Fast-paged",
    "Static Column",
    "Pseudo-static",
    "RAMBus",
    "Synchronous",
    "CMOS",
    "EDO",
    "Window DRAM",
    "Cache DRAM",
    "Non-Volatile",
    "Registered (Buffered)",
    "Unbuffered (Unregistered)",
    "LRDIMM",
};
constexpr const char *mMemoryTechnologies[] = {
    // from 0x01
    "Other", "Unknown", "DRAM", "NVDIMM-N", "NVDIMM-F", "NVDIMM-P", "Intel Optane DC persistent memory",
};
constexpr const char *mOperatingModes[] = {
    // from bit 1
    "Other", "Unknown", "Volatile memory", "Byte-accessible persistent memory", "Block-accessible persistent memory",
};
constexpr const char *mBootStatus[] = {
    "No errors detected",
    "No bootable media",
    "Operating system failed to load",
    "Firmware-detected hardware failure",
    "Operating system-detected hardware failure",
    "User-requested boot",
    "System security violation",
    "Previously-requested image",
    "System watchdog timer expired",
};
constexpr const char *mIpmiInterfaceTypes[] = {
    "Unknown",
    "KCS (Keyboard Control Style)",
    "SMIC (Server Management Interface Chip)",
    "BT (Block Transfer)",
    "SSIF (SMBus System Interface)",
};
constexpr const char *mRegisterSpacings[] = {
    "Successive Byte Boundaries",
    "32-bit Boundaries",
    "16-byte Boundaries",
    mOutOfSpec,
};

// Value tables of the fields: a code range (or a bit range) per NameRange.
constexpr NameRange mBiosCharacteristicBits[] = {{3, mBiosCharacteristics}};
constexpr NameRange mBiosExtension1Bits[] = {{0, mBiosExtension1}};
constexpr NameRange mBiosExtension2Bits[] = {{0, mBiosExtension2}};
constexpr NameRange mWakeUpTypeNames[] = {{0, mWakeUpTypes}};
constexpr NameRange mBoardFeatureBits[] = {{0, mBoardFeatures}};
constexpr NameRange mBoardTypeNames[] = {{1, mBoardTypes}};
constexpr NameRange mStructureTypeNames[] = {{0, mStructureTypes}};
constexpr NameRange mChassisTypeNames[] = {{1, mChassisTypes}};
constexpr NameRange mChassisStateNames[] = {{1, mChassisStates}};
constexpr NameRange mChassisSecurityNames[] = {{1, mChassisSecurity}};
constexpr NameRange mConnectorTypeNames[] = {{0x00, mConnectorTypes}, {0xA0, mConnectorTypesA0}, {0xFF, mOther}};
constexpr NameRange mPortTypeNames[] = {{0x00, mPortTypes}, {0xA0, mPortTypesA0}, {0xFF, mOther}};
constexpr NameRange mSlotTypeNames[] = {{0x01, mSlotTypes}, {0x30, mSlotTypes30}, {0xA0, mSlotTypesA0}};
constexpr NameRange mSlotWidthNames[] = {{1, mSlotWidths}};
constexpr NameRange mSlotUsageNames[] = {{1, mSlotUsages}};
constexpr NameRange mSlotLengthNames[] = {{1, mSlotLengths}};
constexpr NameRange mSlotCharacteristic1Bits[] = {{1, mSlotCharacteristics1}};
constexpr NameRange mSlotCharacteristic2Bits[] = {{0, mSlotCharacteristics2}};
constexpr NameRange mSlotHeightNames[] = {{0, mSlotHeights}};
constexpr NameRange mOnBoardDeviceTypeNames[] = {{1, mOnBoardDeviceTypes}};
constexpr NameRange mArrayLocationNames[] = {{0x01, mArrayLocations}, {0xA0, mArrayLocationsA0}};
constexpr NameRange mArrayUseNames[] = {{1, mArrayUses}};
constexpr NameRange mErrorCorrectionNames[] = {{1, mErrorCorrectionTypes}};
constexpr NameRange mFormFactorNames[] = {{1, mFormFactors}};
constexpr NameRange mMemoryTypeNames[] = {{1, mMemoryTypes}};
constexpr NameRange mTypeDetailBits[] = {{1, mTypeDetails}};
constexpr NameRange mMemoryTechnologyNames[] = {{1, mMemoryTechnologies}};
constexpr NameRange mOperatingModeBits[] = {{1, mOperatingModes}};
constexpr NameRange mBootStatusNames[] = {{0, mBootStatus}};
constexpr NameRange mIpmiInterfaceNames[] = {{0, mIpmiInterfaceTypes}};
constexpr NameRange mRegisterSpacingNames[] = {{0, mRegisterSpacings}};

// Names of the types decode prints beyond the driver's, as dmidecode 3.4 names them.
constexpr const char *mProcessorTypes[] = {
    // from 0x01
    "Other", "Unknown", "Central Processor", "Math Processor", "DSP Processor", "Video Processor",
};
// Processor families in runs of codes; 0xBE is told by the maker (decode's hook).
constexpr const char *mFamilies1[] = {
    "Other",   "Unknown",         "8086",        "80286",   "80386",       "80486",      "8087",
    "80287",   "80387",           "80487",       "Pentium", "Pentium Pro", "Pentium II", "Pentium MMX",
    "Celeron", "Pentium II Xeon", "Pentium III", "M1",      "M2",          "Celeron M",  "Pentium 4 HT"};
constexpr const char *mFamilies18[] = {"Duron",
                                       "K5",
                                       "K6",
                                       "K6-2",
                                       "K6-3",
                                       "Athlon",
                                       "AMD29000",
                                       "K6-2+",
                                       "Power PC",
                                       "Power PC 601",
                                       "Power PC 603",
                                       "Power PC 603+",
                                       "Power PC 604",
                                       "Power PC 620",
                                       "Power PC x704",
                                       "Power PC 750",
                                       "Core Duo",
                                       "Core Duo Mobile",
                                       "Core Solo Mobile",
                                       "Atom",
                                       "Core M",
                                       "Core m3",
                                       "Core m5",
                                       "Core m7",
                                       "Alpha",
                                       "Alpha 21064",
                                       "Alpha 21066",
                                       "Alpha 21164",
                                       "Alpha 21164PC",
                                       "Alpha 21164a",
                                       "Alpha 21264",
                                       "Alpha 21364",
                                       "Turion II Ultra Dual-Core Mobile M",
                                       "Turion II Dual-Core Mobile M",
                                       "Athlon II Dual-Core M",
                                       "Opteron 6100",
                                       "Opteron 4100",
                                       "Opteron 6200",
                                       "Opteron 4200",
                                       "FX",
                                       "MIPS",
                                       "MIPS R4000",
                                       "MIPS R4200",
                                       "MIPS R4400",
                                       "MIPS R4600",
                                       "MIPS R10000",
                                       "C-Series",
                                       "E-Series",
                                       "A-Series",
                                       "G-Series",
                                       "Z-Series",
                                       "R-Series",
                                       "Opteron 4300",
                                       "Opteron 6300",
                                       "Opteron 3300",
                                       "FirePro",
                                       "SPARC",
                                       "SuperSPARC",
                                       "MicroSPARC II",
                                       "MicroSPARC IIep",
                                       "UltraSPARC",
                                       "UltraSPARC II",
                                       "UltraSPARC IIi",
                                       "UltraSPARC III",
                                       "UltraSPARC IIIi"};
constexpr const char *mFamilies60[] = {
    "68040",         "68xxx",     "68000",         "68010",         "68020",
    "68030",         "Athlon X4", "Opteron X1000", "Opteron X2000", "Opteron A-Series",
    "Opteron X3000", "Zen"};
constexpr const char *mFamilies70[] = {"Hobbit"};
constexpr const char *mFamilies78[] = {"Crusoe TM5000", "Crusoe TM3000", "Efficeon TM8000"};
constexpr const char *mFamilies80[] = {"Weitek"};
constexpr const char *mFamilies82[] = {
    "Itanium",           "Athlon 64",    "Opteron",        "Sempron",           "Turion 64",
    "Dual-Core Opteron", "Athlon 64 X2", "Turion 64 X2",   "Quad-Core Opteron", "Third-Generation Opteron",
    "Phenom FX",         "Phenom X4",    "Phenom X2",      "Athlon X2",         "PA-RISC",
    "PA-RISC 8500",      "PA-RISC 8000", "PA-RISC 7300LC", "PA-RISC 7200",      "PA-RISC 7100LC",
    "PA-RISC 7100"};
constexpr const char *mFamiliesA0[] = {"V30",
                                       "Quad-Core Xeon 3200",
                                       "Dual-Core Xeon 3000",
                                       "Quad-Core Xeon 5300",
                                       "Dual-Core Xeon 5100",
                                       "Dual-Core Xeon 5000",
                                       "Dual-Core Xeon LV",
                                       "Dual-Core Xeon ULV",
                                       "Dual-Core Xeon 7100",
                                       "Quad-Core Xeon 5400",
                                       "Quad-Core Xeon",
                                       "Dual-Core Xeon 5200",
                                       "Dual-Core Xeon 7200",
                                       "Quad-Core Xeon 7300",
                                       "Quad-Core Xeon 7400",
                                       "Multi-Core Xeon 7400",
                                       "Pentium III Xeon",
                                       "Pentium III Speedstep",
                                       "Pentium 4",
                                       "Xeon",
                                       "AS400",
                                       "Xeon MP",
                                       "Athlon XP",
                                       "Athlon MP",
                                       "Itanium 2",
                                       "Pentium M",
                                       "Celeron D",
                                       "Pentium D",
                                       "Pentium EE",
                                       "Core Solo"};
constexpr const char *mFamiliesBF[] = {"Core 2 Duo",
                                       "Core 2 Solo",
                                       "Core 2 Extreme",
                                       "Core 2 Quad",
                                       "Core 2 Extreme Mobile",
                                       "Core 2 Duo Mobile",
                                       "Core 2 Solo Mobile",
                                       "Core i7",
                                       "Dual-Core Celeron",
                                       "IBM390",
                                       "G4",
                                       "G5",
                                       "ESA/390 G6",
                                       "z/Architecture",
                                       "Core i5",
                                       "Core i3",
                                       "Core i9"};
constexpr const char *mFamiliesD2[] = {"C7-M",
                                       "C7-D",
                                       "C7",
                                       "Eden",
                                       "Multi-Core Xeon",
                                       "Dual-Core Xeon 3xxx",
                                       "Quad-Core Xeon 3xxx",
                                       "Nano",
                                       "Dual-Core Xeon 5xxx",
                                       "Quad-Core Xeon 5xxx"};
constexpr const char *mFamiliesDD[] = {"Dual-Core Xeon 7xxx", "Quad-Core Xeon 7xxx", "Multi-Core Xeon 7xxx",
                                       "Multi-Core Xeon 3400"};
constexpr const char *mFamiliesE4[] = {"Opteron 3000",
                                       "Sempron II",
                                       "Embedded Opteron Quad-Core",
                                       "Phenom Triple-Core",
                                       "Turion Ultra Dual-Core Mobile",
                                       "Turion Dual-Core Mobile",
                                       "Athlon Dual-Core",
                                       "Sempron SI",
                                       "Phenom II",
                                       "Athlon II",
                                       "Six-Core Opteron",
                                       "Sempron M"};
constexpr const char *mFamiliesFA[] = {"i860", "i960"};
constexpr const char *mFamilies100[] = {"ARMv7", "ARMv8"};
constexpr const char *mFamilies104[] = {"SH-3", "SH-4"};
constexpr const char *mFamilies118[] = {"ARM", "StrongARM"};
constexpr const char *mFamilies12C[] = {"6x86", "MediaGX", "MII"};
constexpr const char *mFamilies140[] = {"WinChip"};
constexpr const char *mFamilies15E[] = {"DSP"};
constexpr const char *mFamilies1F4[] = {"Video Processor"};
constexpr const char *mFamilies200[] = {"RV32", "RV64", "RV128"};
constexpr const char *mProcessorUpgrades[] = {
    // from 0x01
    "Other",
    "Unknown",
    "Daughter Board",
    "ZIF Socket",
    "Replaceable Piggy Back",
    "None",
    "LIF Socket",
    "Slot 1",
    "Slot 2",
    "370-pin Socket",
    "Slot A",
    "Slot M",
    "Socket 423",
    "Socket A (Socket 462)",
    "Socket 478",
    "Socket 754",
    "Socket 940",
    "Socket 939",
    "Socket mPGA604",
    "Socket LGA771",
    "Socket LGA775",
    "Socket S1",
    "Socket AM2",
    "Socket F (1207)",
    "Socket LGA1366",
    "Socket G34",
    "Socket AM3",
    "Socket C32",
    "Socket LGA1156",
    "Socket LGA1567",
    "Socket PGA988A",
    "Socket BGA1288",
    "Socket rPGA988B",
    "Socket BGA1023",
    "Socket BGA1224",
    "Socket BGA1155",
    "Socket LGA1356",
    "Socket LGA2011",
    "Socket FS1",
    "Socket FS2",
    "Socket FM1",
    "Socket FM2",
    "Socket LGA2011-3",
    "Socket LGA1356-3",
    "Socket LGA1150",
    "Socket BGA1168",
    "Socket BGA1234",
    "Socket BGA1364",
    "Socket AM4",
    "Socket LGA1151",
    "Socket BGA1356",
    "Socket BGA1440",
    "Socket BGA1515",
    "Socket LGA3647-1",
    "Socket SP3",
    "Socket SP3r2",
    "Socket LGA2066",
    "Socket BGA1392",
    "Socket BGA1510",
    "Socket BGA1528",
    "Socket LGA4189",
    "Socket LGA1200",
    "Socket LGA4677",
};
constexpr const char *mProcessorCharacteristics[] = {
    // from bit 2
    "64-bit capable",          "Multi-Core",
    "Hardware Thread",         "Execute Protection",
    "Enhanced Virtualization", "Power/Performance Control",
    "128-bit Capable",         "Arm64 SoC ID",
};
constexpr const char *mProcessorStates[] = {
    "Unknown", "Enabled", "Disabled By User", "Disabled By BIOS", "Idle", mOutOfSpec, mOutOfSpec, "Other",
};
constexpr const char *mProcessorVoltages[] = {"5.0 V", "3.3 V", "2.9 V"};
constexpr const char *mCpuFlags[] = {
    "FPU (Floating-point unit on-chip)",
    "VME (Virtual mode extension)",
    "DE (Debugging extension)",
    "PSE (Page size extension)",
    "TSC (Time stamp counter)",
    "MSR (Model specific registers)",
    "PAE (Physical address extension)",
    "MCE (Machine check exception)",
    "CX8 (CMPXCHG8 instruction supported)",
    "APIC (On-chip APIC hardware supported)",
    nullptr,  // 10
    "SEP (Fast system call)",
    "MTRR (Memory type range registers)",
    "PGE (Page global enable)",
    "MCA (Machine check architecture)",
    "CMOV (Conditional move instruction supported)",
    "PAT (Page attribute table)",
    "PSE-36 (36-bit page size extension)",
    "PSN (Processor serial number present and enabled)",
    "CLFSH (CLFLUSH instruction supported)",
    nullptr,  // 20
    "DS (Debug store)",
    "ACPI (ACPI supported)",
    "MMX (MMX technology supported)",
    "FXSR (FXSAVE and FXSTOR instructions supported)",
    "SSE (Streaming SIMD extensions)",
    "SSE2 (Streaming SIMD extensions 2)",
    "SS (Self-snoop)",
    "HTT (Multi-threading)",
    "TM (Thermal monitor supported)",
    nullptr,  // 30
    "PBE (Pending break enabled)",
};
constexpr const char *mErrorDetectingMethods[] = {
    // from 0x01
    "Other", "Unknown", "None", "8-bit Parity", "32-bit ECC", "64-bit ECC", "128-bit ECC", "CRC",
};
constexpr const char *mErrorCorrectingCapabilities[] = {
    "Other", "Unknown", "None", "Single-bit Error Correcting", "Double-bit Error Correcting", "Error Scrubbing",
};
constexpr const char *mInterleaves[] = {
    // from 0x01
    "Other",
    "Unknown",
    "One-way Interleave",
    "Two-way Interleave",
    "Four-way Interleave",
    "Eight-way Interleave",
    "Sixteen-way Interleave",
};
constexpr const char *mControllerSpeeds[] = {"Other", "Unknown", "70 ns", "60 ns", "50 ns"};
constexpr const char *mModuleTypes[] = {
    "Other", "Unknown", "Standard", "FPM", "EDO", "Parity", "ECC", "SIMM", "DIMM", "Burst EDO", "SDRAM",
};
constexpr const char *mModuleErrors[] = {"OK", "Uncorrectable Errors", "Correctable Errors",
                                         "Correctable and Uncorrectable Errors"};
constexpr const char *mCacheModes[] = {"Write Through", "Write Back", "Varies With Memory Address", "Unknown"};
constexpr const char *mCacheLocations[] = {"Internal", "External", mOutOfSpec, "Unknown"};
constexpr const char *mCacheSramTypes[] = {
    "Other", "Unknown", "Non-burst", "Burst", "Pipeline Burst", "Synchronous", "Asynchronous",
};
constexpr const char *mCacheCorrection[] = {
    // from 0x01
    "Other", "Unknown", "None", "Parity", "Single-bit ECC", "Multi-bit ECC",
};
constexpr const char *mCacheSystemTypes[] = {
    // from 0x01
    "Other", "Unknown", "Instruction", "Data", "Unified",
};
constexpr const char *mCacheAssociativity[] = {
    // from 0x01
    "Other",
    "Unknown",
    "Direct Mapped",
    "2-way Set-associative",
    "4-way Set-associative",
    "Fully Associative",
    "8-way Set-associative",
    "16-way Set-associative",
    "12-way Set-associative",
    "24-way Set-associative",
    "32-way Set-associative",
    "48-way Set-associative",
    "64-way Set-associative",
    "20-way Set-associative",
};
constexpr const char *mLogMethods[] = {
    "Indexed I/O, one 8-bit index port, one 8-bit data port",
    "Indexed I/O, two 8-bit index ports, one 8-bit data port",
    "Indexed I/O, one 16-bit index port, one 8-bit data port",
    "Memory-mapped physical 32-bit address",
    "General-purpose non-volatile data functions",
};
constexpr const char *mLogHeaderFormats[] = {"No Header", "Type 1"};
constexpr const char *mLogDescriptorTypes[] = {
    nullptr,
    "Single-bit ECC memory error",
    "Multi-bit ECC memory error",
    "Parity memory error",
    "Bus timeout",
    "I/O channel block",
    "Software NMI",
    "POST memory resize",
    "POST error",
    "PCI parity error",
    "PCI system error",
    "CPU failure",
    "EISA failsafe timer timeout",
    "Correctable memory log disabled",
    "Logging disabled",
    nullptr,  // 0x0F
    "System limit exceeded",
    "Asynchronous hardware timer expired",
    "System configuration information",
    "Hard disk information",
    "System reconfigured",
    "Uncorrectable CPU-complex error",
    "Log area reset/cleared",
    "System boot",
};
constexpr const char *mLogDataFormats[] = {
    "None",
    "Handle",
    "Multiple-event",
    "Multiple-event handle",
    "POST results bitmap",
    "System management",
    "Multiple-event system management",
};
constexpr const char *mMemoryErrorTypes[] = {
    // from 0x01
    "Other",
    "Unknown",
    "OK",
    "Bad Read",
    "Parity Error",
    "Single-bit Error",
    "Double-bit Error",
    "Multi-bit Error",
    "Nibble Error",
    "Checksum Error",
    "CRC Error",
    "Corrected Single-bit Error",
    "Corrected Error",
    "Uncorrectable Error",
};
constexpr const char *mMemoryErrorGranularities[] = {
    // from 0x01
    "Other",
    "Unknown",
    "Device Level",
    "Memory Partition Level",
};
constexpr const char *mMemoryErrorOperations[] = {
    // from 0x01
    "Other", "Unknown", "Read", "Write", "Partial Write",
};
constexpr const char *mPointingDeviceTypes[] = {
    // from 0x01
    "Other",       "Unknown",   "Mouse",        "Track Ball",     "Track Point",
    "Glide Point", "Touch Pad", "Touch Screen", "Optical Sensor",
};
constexpr const char *mPointingInterfaces[] = {
    // from 0x01
    "Other", "Unknown", "Serial", "PS/2", "Infrared", "HIP-HIL", "Bus Mouse", "ADB (Apple Desktop Bus)",
};
constexpr const char *mPointingInterfacesA0[] = {"Bus Mouse DB-9", "Bus Mouse Micro DIN", "USB", "I2C", "SPI"};
constexpr const char *mBatteryChemistries[] = {
    // from 0x01
    "Other",       "Unknown",  "Lead Acid",       "Nickel Cadmium", "Nickel Metal Hydride",
    "Lithium Ion", "Zinc Air", "Lithium Polymer",
};
constexpr const char *mResetBootOptions[] = {mOutOfSpec, "Operating System", "System Utilities", "Do Not Reboot"};
constexpr const char *mSecurityStates[] = {"Disabled", "Enabled", "Not Implemented", "Unknown"};
constexpr const char *mProbeStates[] = {
    // from 0x01
    "Other", "Unknown", "OK", "Non-critical", "Critical", "Non-recoverable",
};
constexpr const char *mVoltageProbeLocations[] = {
    // from 0x01
    "Other",       "Unknown",       "Processor",        "Disk",       "Peripheral Bay", "System Management Module",
    "Motherboard", "Memory Module", "Processor Module", "Power Unit", "Add-in Card",
};
constexpr const char *mTemperatureProbeLocations[] = {
    // from 0x01
    "Other",
    "Unknown",
    "Processor",
    "Disk",
    "Peripheral Bay",
    "System Management Module",
    "Motherboard",
    "Memory Module",
    "Processor Module",
    "Power Unit",
    "Add-in Card",
    "Front Panel Board",
    "Back Panel Board",
    "Power System Board",
    "Drive Back Plane",
};
constexpr const char *mCoolingDeviceTypes[] = {
    // from 0x01
    "Other",       "Unknown",          "Fan",       "Centrifugal Blower",       "Chip Fan",
    "Cabinet Fan", "Power Supply Fan", "Heat Pipe", "Integrated Refrigeration",
};
constexpr const char *mCoolingDeviceTypes10[] = {"Active Cooling", "Passive Cooling"};
constexpr const char *mManagementDeviceTypes[] = {
    // from 0x01
    "Other",   "Unknown", "LM75",    "LM78",    "LM79",    "LM80",     "LM81",
    "ADM9240", "DS1780",  "MAX1617", "GL518SM", "W83781D", "HT82H791",
};
constexpr const char *mManagementAddressTypes[] = {
    // from 0x01
    "Other", "Unknown", "I/O Port", "Memory", "SMBus",
};
constexpr const char *mMemoryChannelTypes[] = {"Other", "Unknown", "RamBus", "SyncLink"};
constexpr const char *mPowerSupplyTypes[] = {
    // from 0x01
    "Other", "Unknown", "Linear", "Switching", "Battery", "UPS", "Converter", "Regulator",
};
constexpr const char *mPowerSupplyStates[] = {
    // from 0x01
    "Other", "Unknown", "OK", "Non-critical", "Critical",
};
constexpr const char *mPowerSupplySwitching[] = {
    // from 0x01
    "Other", "Unknown", "Manual", "Auto-switch", "Wide Range", "N/A",
};
constexpr const char *mHostInterfaceTypes[] = {
    // from 0x02
    "KCS: Keyboard Controller Style",        "8250 UART Register Compatible",
    "16450 UART Register Compatible",        "16550/16550A UART Register Compatible",
    "16650/16650A UART Register Compatible", "16750/16750A UART Register Compatible",
    "16850/16850A UART Register Compatible",
};
constexpr const char *mHostDeviceTypes[] = {"USB", "PCI/PCIe"};  // from 0x02
constexpr const char *mProtocols[] = {"Reserved", "Reserved", "IPMI", "MCTP", "Redfish over IP"};
constexpr const char *mIpAssignments[] = {"Unknown", "Static", "DHCP", "AutoConf", "Host Selected"};
constexpr const char *mIpFormats[] = {"Unknown", "IPv4", "IPv6"};
constexpr const char *mTpmCharacteristics[] = {
    // from bit 2
    "TPM Device characteristics not supported",
    "Family configurable via firmware update",
    "Family configurable via platform software support",
    "Family configurable via OEM proprietary mechanism",
};
constexpr const char *mFirmwareStates[] = {
    // from 0x01
    "Other", "Unknown", "Disabled", "Enabled", "Absent", "Stand-by Offline", "Stand-by Spare", "Unavailable Offline",
};

constexpr NameRange mProcessorTypeNames[] = {{1, mProcessorTypes}};
constexpr NameRange mProcessorFamilyNames[] = {
    {0x1, mFamilies1},     {0x18, mFamilies18},   {0x60, mFamilies60},   {0x70, mFamilies70},   {0x78, mFamilies78},
    {0x80, mFamilies80},   {0x82, mFamilies82},   {0xA0, mFamiliesA0},   {0xBF, mFamiliesBF},   {0xD2, mFamiliesD2},
    {0xDD, mFamiliesDD},   {0xE4, mFamiliesE4},   {0xFA, mFamiliesFA},   {0x100, mFamilies100}, {0x104, mFamilies104},
    {0x118, mFamilies118}, {0x12C, mFamilies12C}, {0x140, mFamilies140}, {0x15E, mFamilies15E}, {0x1F4, mFamilies1F4},
    {0x200, mFamilies200},
};
constexpr NameRange mProcessorUpgradeNames[] = {{1, mProcessorUpgrades}};
constexpr NameRange mProcessorCharacteristicBits[] = {{2, mProcessorCharacteristics}};
constexpr NameRange mProcessorStatusNames[] = {{0, mProcessorStates}};
constexpr NameRange mProcessorVoltageBits[] = {{0, mProcessorVoltages}};
constexpr NameRange mCpuFlagBits[] = {{0, mCpuFlags}};
constexpr NameRange mErrorDetectingNames[] = {{1, mErrorDetectingMethods}};
constexpr NameRange mErrorCorrectingBits[] = {{0, mErrorCorrectingCapabilities}};
constexpr NameRange mInterleaveNames[] = {{1, mInterleaves}};
constexpr NameRange mControllerSpeedBits[] = {{0, mControllerSpeeds}};
constexpr NameRange mModuleTypeBits[] = {{0, mModuleTypes}};
constexpr NameRange mModuleErrorNames[] = {{0, mModuleErrors}};
constexpr NameRange mCacheModeNames[] = {{0, mCacheModes}};
constexpr NameRange mCacheLocationNames[] = {{0, mCacheLocations}};
constexpr NameRange mCacheSramBits[] = {{0, mCacheSramTypes}};
constexpr NameRange mCacheCorrectionNames[] = {{1, mCacheCorrection}};
constexpr NameRange mCacheSystemTypeNames[] = {{1, mCacheSystemTypes}};
constexpr NameRange mCacheAssociativityNames[] = {{1, mCacheAssociativity}};
constexpr NameRange mLogMethodNames[] = {{0, mLogMethods}};
constexpr NameRange mLogHeaderFormatNames[] = {{0, mLogHeaderFormats}};
constexpr NameRange mLogDescriptorTypeNames[] = {{0, mLogDescriptorTypes}};
constexpr NameRange mLogDataFormatNames[] = {{0, mLogDataFormats}};
constexpr NameRange mMemoryErrorTypeNames[] = {{1, mMemoryErrorTypes}};
constexpr NameRange mMemoryErrorGranularityNames[] = {{1, mMemoryErrorGranularities}};
constexpr NameRange mMemoryErrorOperationNames[] = {{1, mMemoryErrorOperations}};
constexpr NameRange mPointingDeviceTypeNames[] = {{1, mPointingDeviceTypes}};
constexpr NameRange mPointingInterfaceNames[] = {{1, mPointingInterfaces}, {0xA0, mPointingInterfacesA0}};
constexpr NameRange mBatteryChemistryNames[] = {{1, mBatteryChemistries}};
constexpr NameRange mResetBootOptionNames[] = {{0, mResetBootOptions}};
constexpr NameRange mSecurityStateNames[] = {{0, mSecurityStates}};
constexpr NameRange mProbeStateNames[] = {{1, mProbeStates}};
constexpr NameRange mVoltageProbeLocationNames[] = {{1, mVoltageProbeLocations}};
constexpr NameRange mTemperatureProbeLocationNames[] = {{1, mTemperatureProbeLocations}};
constexpr NameRange mCoolingDeviceTypeNames[] = {{1, mCoolingDeviceTypes}, {0x10, mCoolingDeviceTypes10}};
constexpr NameRange mManagementDeviceTypeNames[] = {{1, mManagementDeviceTypes}};
constexpr NameRange mManagementAddressTypeNames[] = {{1, mManagementAddressTypes}};
constexpr NameRange mMemoryChannelTypeNames[] = {{1, mMemoryChannelTypes}};
constexpr NameRange mPowerSupplyTypeNames[] = {{1, mPowerSupplyTypes}};
constexpr NameRange mPowerSupplyStateNames[] = {{1, mPowerSupplyStates}};
constexpr NameRange mPowerSupplySwitchingNames[] = {{1, mPowerSupplySwitching}};
constexpr NameRange mHostInterfaceTypeNames[] = {{2, mHostInterfaceTypes}};
constexpr NameRange mHostDeviceTypeNames[] = {{2, mHostDeviceTypes}};
constexpr NameRange mProtocolNames[] = {{0, mProtocols}};
constexpr NameRange mIpAssignmentNames[] = {{0, mIpAssignments}};
constexpr NameRange mIpFormatNames[] = {{0, mIpFormats}};
constexpr NameRange mTpmCharacteristicBits[] = {{2, mTpmCharacteristics}};
constexpr NameRange mFirmwareStateNames[] = {{1, mFirmwareStates}};

// ---------------------------------------------------------------------------------------------
// Fields, per type, in offset order; fields that follow an array come last.

constexpr Field mType0Fields[] = {
    {"Vendor", 0x04, 1, Kind::String},
    {.Name = "BIOS Version", .Offset = 0x05, .Width = 1, .K = Kind::String, .Label = "Version"},
    {.Name = "BIOS Starting Address Segment", .Offset = 0x06, .Width = 2, .K = Kind::Address, .Label = "Address"},
    {.Name = "BIOS Release Date", .Offset = 0x08, .Width = 1, .K = Kind::String, .Label = "Release Date"},
    {.Name = "BIOS ROM Size",
     .Offset = 0x09,
     .Width = 1,
     .K = Kind::Size,
     .Label = "ROM Size",
     .Extended = "Extended BIOS ROM Size",
     .ExtendedWhen = 0xFF},
    {.Name = "BIOS Characteristics",
     .Offset = 0x0A,
     .Width = 8,
     .K = Kind::Bits,
     .Label = "Characteristics",
     .Values = mBiosCharacteristicBits},
    {.Name = "BIOS Characteristics Extension Byte 1",
     .Offset = 0x12,
     .Width = 1,
     .K = Kind::Bits,
     .Values = mBiosExtension1Bits},
    {.Name = "BIOS Characteristics Extension Byte 2",
     .Offset = 0x13,
     .Width = 1,
     .K = Kind::Bits,
     .Values = mBiosExtension2Bits,
     .Reserved = 0xE0},
    {"System BIOS Major Release", 0x14, 1, Kind::Number},
    {"System BIOS Minor Release", 0x15, 1, Kind::Number},
    {"Embedded Controller Firmware Major Release", 0x16, 1, Kind::Number},
    {"Embedded Controller Firmware Minor Release", 0x17, 1, Kind::Number},
    {.Name = "Extended BIOS ROM Size", .Offset = 0x18, .Width = 2, .K = Kind::Size, .Reserved = 0x8000},
};
constexpr LengthStep mType0Lengths[] = {{200, 0x12}, {204, 0x18}, {301, 0x1A}};
constexpr Field mType1Fields[] = {
    {"Manufacturer", 0x04, 1, Kind::String},
    {"Product Name", 0x05, 1, Kind::String},
    {"Version", 0x06, 1, Kind::String},
    {"Serial Number", 0x07, 1, Kind::String},
    {"UUID", 0x08, 16, Kind::Uuid},
    {.Name = "Wake-up Type",
     .Offset = 0x18,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mWakeUpTypeNames,
     .Allowed = {{{0, 8}}}},
    {"SKU Number", 0x19, 1, Kind::String},
    {"Family", 0x1A, 1, Kind::String},
};
constexpr LengthStep mType1Lengths[] = {{200, 0x08}, {201, 0x19}, {204, 0x1B}};
constexpr Field mType2Fields[] = {
    {"Manufacturer", 0x04, 1, Kind::String},
    {.Name = "Product", .Offset = 0x05, .Width = 1, .K = Kind::String, .Label = "Product Name"},
    {"Version", 0x06, 1, Kind::String},
    {"Serial Number", 0x07, 1, Kind::String},
    {"Asset Tag", 0x08, 1, Kind::String},
    {.Name = "Feature Flags",
     .Offset = 0x09,
     .Width = 1,
     .K = Kind::Bits,
     .Label = "Features",
     .Values = mBoardFeatureBits,
     .Reserved = 0xE0},
    {.Name = "Location in Chassis", .Offset = 0x0A, .Width = 1, .K = Kind::String, .Label = "Location In Chassis"},
    {.Name = "Chassis Handle", .Offset = 0x0B, .Width = 2, .K = Kind::Handle, .To = {3, -1}, .None = NoneFFFF},
    {.Name = "Board Type",
     .Offset = 0x0D,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mBoardTypeNames,
     .Allowed = {{{1, 0x0D}}}},
    {.Name = "Number of Contained Object Handles",
     .Offset = 0x0E,
     .Width = 1,
     .K = Kind::Number,
     .Label = "Contained Object Handles"},
};
constexpr LengthStep mType2Lengths[] = {{200, 0x08}};
constexpr Field mType3Fields[] = {
    {"Manufacturer", 0x04, 1, Kind::String},
    {.Name = "Chassis Type",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mChassisTypeNames,
     .Mask = 0x7F,
     .Allowed = {{{1, 0x24}}}},
    {.Name = "Chassis Lock", .Offset = 0x05, .Width = 1, .K = Kind::Bits, .Label = "Lock", .Shift = 7, .Mask = 0x01},
    {"Version", 0x06, 1, Kind::String},
    {"Serial Number", 0x07, 1, Kind::String},
    {.Name = "Asset Tag Number", .Offset = 0x08, .Width = 1, .K = Kind::String, .Label = "Asset Tag"},
    {.Name = "Boot-up State",
     .Offset = 0x09,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mChassisStateNames,
     .Allowed = {{{1, 6}}}},
    {.Name = "Power Supply State",
     .Offset = 0x0A,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mChassisStateNames,
     .Allowed = {{{1, 6}}}},
    {.Name = "Thermal State",
     .Offset = 0x0B,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mChassisStateNames,
     .Allowed = {{{1, 6}}}},
    {.Name = "Security Status",
     .Offset = 0x0C,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mChassisSecurityNames,
     .Allowed = {{{1, 5}}}},
    {.Name = "OEM-defined", .Offset = 0x0D, .Width = 4, .K = Kind::Number, .Label = "OEM Information"},
    {"Height", 0x11, 1, Kind::Number},
    {.Name = "Number of Power Cords", .Offset = 0x12, .Width = 1, .K = Kind::Number, .Label = "Number Of Power Cords"},
    {.Name = "Contained Element Count", .Offset = 0x13, .Width = 1, .K = Kind::Number, .Label = "Contained Elements"},
    {"Contained Element Record Length", 0x14, 1, Kind::Number},
    {.Name = "SKU Number", .Offset = 0x00, .Width = 1, .K = Kind::String, .Follows = "Contained Elements"},
};
constexpr Field mType4Fields[] = {
    {"Socket Designation", 0x04, 1, Kind::String},
    {.Name = "Processor Type",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mProcessorTypeNames,
     .Allowed = {{{1, 6}}}},
    {.Name = "Processor Family",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Family",
     .Values = mProcessorFamilyNames,
     .Allowed = {{{1, 0xFE}}}},
    {.Name = "Processor Manufacturer", .Offset = 0x07, .Width = 1, .K = Kind::String, .Label = "Manufacturer"},
    {.Name = "Processor ID", .Offset = 0x08, .Width = 8, .K = Kind::Number, .Label = "ID"},
    {.Name = "Processor ID (Flags)",
     .Offset = 0x0C,
     .Width = 4,
     .K = Kind::Bits,
     .Label = "Flags",
     .Values = mCpuFlagBits},
    {.Name = "Processor Version", .Offset = 0x10, .Width = 1, .K = Kind::String, .Label = "Version"},
    {.Name = "Voltage", .Offset = 0x11, .Width = 1, .K = Kind::Bits, .Values = mProcessorVoltageBits},
    {"External Clock", 0x12, 2, Kind::Number},
    {"Max Speed", 0x14, 2, Kind::Number},
    {"Current Speed", 0x16, 2, Kind::Number},
    {.Name = "Status (CPU Status)",
     .Offset = 0x18,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Status",
     .Values = mProcessorStatusNames,
     .Mask = 0x07,
     .Allowed = {{{0, 4}, {7, 7}}}},
    {.Name = "Status", .Offset = 0x18, .Width = 1, .K = Kind::Bits, .Reserved = 0xB8},
    {.Name = "Processor Upgrade",
     .Offset = 0x19,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Upgrade",
     .Values = mProcessorUpgradeNames,
     .Allowed = {{{1, 0x57}, {0xFF, 0xFF}}}},
    {.Name = "L1 Cache Handle", .Offset = 0x1A, .Width = 2, .K = Kind::Handle, .To = {7, -1}, .None = NoneFFFF},
    {.Name = "L2 Cache Handle", .Offset = 0x1C, .Width = 2, .K = Kind::Handle, .To = {7, -1}, .None = NoneFFFF},
    {.Name = "L3 Cache Handle", .Offset = 0x1E, .Width = 2, .K = Kind::Handle, .To = {7, -1}, .None = NoneFFFF},
    {"Serial Number", 0x20, 1, Kind::String},
    {"Asset Tag", 0x21, 1, Kind::String},
    {"Part Number", 0x22, 1, Kind::String},
    {"Core Count", 0x23, 1, Kind::Number},
    {"Core Enabled", 0x24, 1, Kind::Number},
    {"Thread Count", 0x25, 1, Kind::Number},
    {.Name = "Processor Characteristics",
     .Offset = 0x26,
     .Width = 2,
     .K = Kind::Bits,
     .Label = "Characteristics",
     .Values = mProcessorCharacteristicBits,
     .Reserved = 0xFC01},
    {.Name = "Processor Family 2",
     .Offset = 0x28,
     .Width = 2,
     .K = Kind::Enum,
     .Label = "Family",
     .Values = mProcessorFamilyNames,
     .Allowed = {{{1, 0xFFFD}}}},
    {.Name = "Core Count 2", .Offset = 0x2A, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0xFFFE}}}},
    {.Name = "Core Enabled 2", .Offset = 0x2C, .Width = 2, .K = Kind::Enum, .Allowed = {{{0, 0xFFFE}}}},
    {.Name = "Thread Count 2", .Offset = 0x2E, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0xFFFE}}}},
    {.Name = "Thread Enabled", .Offset = 0x30, .Width = 2, .K = Kind::Enum, .Allowed = {{{0, 0xFFFE}}}},
    {"Socket Type", 0x32, 1, Kind::String},
};
constexpr LengthStep mType4Lengths[] = {{200, 0x1A}, {201, 0x20}, {203, 0x23}, {205, 0x28},
                                        {206, 0x2A}, {300, 0x30}, {306, 0x32}, {308, 0x33}};
constexpr Field mType5Fields[] = {
    {.Name = "Error Detecting Method",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mErrorDetectingNames,
     .Allowed = {{{1, 8}}}},
    {.Name = "Error Correcting Capability",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Bits,
     .Label = "Error Correcting Capabilities",
     .Values = mErrorCorrectingBits},
    {.Name = "Supported Interleave",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mInterleaveNames,
     .Allowed = {{{1, 7}}}},
    {.Name = "Current Interleave",
     .Offset = 0x07,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mInterleaveNames,
     .Allowed = {{{1, 7}}}},
    {"Maximum Memory Module Size", 0x08, 1, Kind::Number},
    {.Name = "Supported Speeds", .Offset = 0x09, .Width = 2, .K = Kind::Bits, .Values = mControllerSpeedBits},
    {.Name = "Supported Memory Types", .Offset = 0x0B, .Width = 2, .K = Kind::Bits, .Values = mModuleTypeBits},
    {.Name = "Memory Module Voltage", .Offset = 0x0D, .Width = 1, .K = Kind::Bits, .Values = mProcessorVoltageBits},
    {"Number of Associated Memory Slots", 0x0E, 1, Kind::Number},
    {.Name = "Enabled Error Correcting Capabilities",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Bits,
     .Values = mErrorCorrectingBits,
     .Follows = "Associated Memory Slots"},
};
constexpr Field mType6Fields[] = {
    {"Socket Designation", 0x04, 1, Kind::String},
    {"Bank Connections", 0x05, 1, Kind::Number},
    {"Current Speed", 0x06, 1, Kind::Number},
    {.Name = "Current Memory Type",
     .Offset = 0x07,
     .Width = 2,
     .K = Kind::Bits,
     .Label = "Type",
     .Values = mModuleTypeBits},
    {"Installed Size", 0x09, 1, Kind::Number},
    {"Enabled Size", 0x0A, 1, Kind::Number},
    {.Name = "Error Status", .Offset = 0x0B, .Width = 1, .K = Kind::Enum, .Values = mModuleErrorNames, .Mask = 0x03},
    {.Name = "Error Status (See Event Log)", .Offset = 0x0B, .Width = 1, .K = Kind::Bits, .Shift = 2, .Mask = 0x01},
};
constexpr Field mType7Fields[] = {
    {"Socket Designation", 0x04, 1, Kind::String},
    {.Name = "Cache Configuration (Location)",
     .Offset = 0x05,
     .Width = 2,
     .K = Kind::Enum,
     .Label = "Location",
     .Values = mCacheLocationNames,
     .Shift = 5,
     .Mask = 0x03,
     .Allowed = {{{0, 1}, {3, 3}}}},
    {.Name = "Cache Configuration (Operational Mode)",
     .Offset = 0x05,
     .Width = 2,
     .K = Kind::Enum,
     .Label = "Operational Mode",
     .Values = mCacheModeNames,
     .Shift = 8,
     .Mask = 0x03},
    {.Name = "Cache Configuration",
     .Offset = 0x05,
     .Width = 2,
     .K = Kind::Bits,
     .Label = "Configuration",
     .Reserved = 0xFC00},
    {.Name = "Maximum Cache Size", .Offset = 0x07, .Width = 2, .K = Kind::Size, .Label = "Maximum Size"},
    {.Name = "Installed Size", .Offset = 0x09, .Width = 2, .K = Kind::Size},
    {.Name = "Supported SRAM Type",
     .Offset = 0x0B,
     .Width = 2,
     .K = Kind::Bits,
     .Label = "Supported SRAM Types",
     .Values = mCacheSramBits,
     .Reserved = 0xFF80},
    {.Name = "Current SRAM Type",
     .Offset = 0x0D,
     .Width = 2,
     .K = Kind::Bits,
     .Label = "Installed SRAM Type",
     .Values = mCacheSramBits,
     .Reserved = 0xFF80},
    {.Name = "Cache Speed", .Offset = 0x0F, .Width = 1, .K = Kind::Number, .Label = "Speed"},
    {.Name = "Error Correction Type",
     .Offset = 0x10,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mCacheCorrectionNames,
     .Allowed = {{{1, 6}}}},
    {.Name = "System Cache Type",
     .Offset = 0x11,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "System Type",
     .Values = mCacheSystemTypeNames,
     .Allowed = {{{1, 5}}}},
    {.Name = "Associativity",
     .Offset = 0x12,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mCacheAssociativityNames,
     .Allowed = {{{1, 0x0E}}}},
    {.Name = "Maximum Cache Size 2", .Offset = 0x13, .Width = 4, .K = Kind::Size, .Label = "Maximum Size"},
    {.Name = "Installed Cache Size 2", .Offset = 0x17, .Width = 4, .K = Kind::Size, .Label = "Installed Size"},
};
constexpr LengthStep mType7Lengths[] = {{200, 0x0F}, {201, 0x13}, {301, 0x1B}};
constexpr Field mType8Fields[] = {
    {"Internal Reference Designator", 0x04, 1, Kind::String},
    {.Name = "Internal Connector Type",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mConnectorTypeNames,
     .Allowed = {{{0, 0x23}, {0xA0, 0xA4}, {0xFF, 0xFF}}}},
    {"External Reference Designator", 0x06, 1, Kind::String},
    {.Name = "External Connector Type",
     .Offset = 0x07,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mConnectorTypeNames,
     .Allowed = {{{0, 0x23}, {0xA0, 0xA4}, {0xFF, 0xFF}}}},
    {.Name = "Port Type",
     .Offset = 0x08,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mPortTypeNames,
     .Allowed = {{{0, 0x23}, {0xA0, 0xA1}, {0xFF, 0xFF}}}},
};
constexpr LengthStep mType8Lengths[] = {{200, 0x09}};
constexpr Field mType9Fields[] = {
    {.Name = "Slot Designation", .Offset = 0x04, .Width = 1, .K = Kind::String, .Label = "Designation"},
    {.Name = "Slot Type",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mSlotTypeNames,
     .Allowed = {{{1, 0x28}, {0x30, 0x30}, {0xA0, 0xC6}}}},
    {.Name = "Slot Data Bus Width",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mSlotWidthNames,
     .Allowed = {{{1, 0x0E}}}},
    {.Name = "Current Usage",
     .Offset = 0x07,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mSlotUsageNames,
     .Allowed = {{{1, 5}}}},
    {.Name = "Slot Length",
     .Offset = 0x08,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Length",
     .Values = mSlotLengthNames,
     .Allowed = {{{1, 6}}}},
    {.Name = "Slot ID", .Offset = 0x09, .Width = 2, .K = Kind::Number, .Label = "ID"},
    {.Name = "Slot Characteristics 1",
     .Offset = 0x0B,
     .Width = 1,
     .K = Kind::Bits,
     .Label = "Characteristics",
     .Values = mSlotCharacteristic1Bits},
    {.Name = "Slot Characteristics 2", .Offset = 0x0C, .Width = 1, .K = Kind::Bits, .Values = mSlotCharacteristic2Bits},
    {"Segment Group Number", 0x0D, 2, Kind::Number},
    {"Bus Number", 0x0F, 1, Kind::Number},
    {"Device/Function Number", 0x10, 1, Kind::Number},
    {"Data Bus Width", 0x11, 1, Kind::Number},
    {.Name = "Peer Grouping Count", .Offset = 0x12, .Width = 1, .K = Kind::Number, .Label = "Peer Devices"},
    {.Name = "PCI Express Generation", .Offset = 0x00, .Width = 1, .K = Kind::Number, .Follows = "Peer Groups"},
    {.Name = "Slot Physical Width",
     .Offset = 0x01,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mSlotWidthNames,
     .Follows = "Peer Groups"},
    {.Name = "Slot Pitch", .Offset = 0x02, .Width = 2, .K = Kind::Number, .Label = "Pitch", .Follows = "Peer Groups"},
    {.Name = "Slot Height",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Height",
     .Values = mSlotHeightNames,
     .Allowed = {{{0, 4}}},
     .Follows = "Peer Groups"},
};
constexpr Field mType11Fields[] = {
    {.Name = "Count", .Offset = 0x04, .Width = 1, .K = Kind::Number, .Label = "String"},
};
constexpr Field mType12Fields[] = {
    {.Name = "Count", .Offset = 0x04, .Width = 1, .K = Kind::Number, .Label = "Option"},
};
constexpr Field mType13Fields[] = {
    {"Installable Languages", 0x04, 1, Kind::Number},
    {.Name = "Flags",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Bits,
     .Label = "Language Description Format",
     .Reserved = 0xFE},
    {"Reserved", 0x06, 15, Kind::Reserved},
    {"Currently Installed Language", 0x15, 1, Kind::String},
};
constexpr LengthStep mType13Lengths[] = {{200, 0x16}};
constexpr Field mType14Fields[] = {
    {.Name = "Group Name", .Offset = 0x04, .Width = 1, .K = Kind::String, .Label = "Name"},
};
constexpr Field mType15Fields[] = {
    {.Name = "Log Area Length", .Offset = 0x04, .Width = 2, .K = Kind::Number, .Label = "Area Length"},
    {.Name = "Log Header Start Offset", .Offset = 0x06, .Width = 2, .K = Kind::Number, .Label = "Header Start Offset"},
    {.Name = "Log Data Start Offset", .Offset = 0x08, .Width = 2, .K = Kind::Number, .Label = "Data Start Offset"},
    {.Name = "Access Method",
     .Offset = 0x0A,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mLogMethodNames,
     .Allowed = {{{0, 4}, {0x80, 0xFF}}}},
    {.Name = "Log Status", .Offset = 0x0B, .Width = 1, .K = Kind::Bits, .Label = "Status", .Reserved = 0xFC},
    {.Name = "Log Change Token", .Offset = 0x0C, .Width = 4, .K = Kind::Number, .Label = "Change Token"},
    {.Name = "Access Method Address", .Offset = 0x10, .Width = 4, .K = Kind::Number, .Label = "Access Address"},
    {.Name = "Log Header Format",
     .Offset = 0x14,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Header Format",
     .Values = mLogHeaderFormatNames,
     .Allowed = {{{0, 1}, {0x80, 0xFF}}}},
    {.Name = "Number of Supported Log Type Descriptors",
     .Offset = 0x15,
     .Width = 1,
     .K = Kind::Number,
     .Label = "Supported Log Type Descriptors"},
    {"Length of each Log Type Descriptor", 0x16, 1, Kind::Number},
};
constexpr LengthStep mType15Lengths[] = {{200, 0x14}};
constexpr Field mType16Fields[] = {
    {.Name = "Location",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mArrayLocationNames,
     .Allowed = {{{1, 0x0A}, {0xA0, 0xA4}}}},
    {.Name = "Use", .Offset = 0x05, .Width = 1, .K = Kind::Enum, .Values = mArrayUseNames, .Allowed = {{{1, 7}}}},
    {.Name = "Memory Error Correction",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Error Correction Type",
     .Values = mErrorCorrectionNames,
     .Allowed = {{{1, 7}}}},
    {.Name = "Maximum Capacity",
     .Offset = 0x07,
     .Width = 4,
     .K = Kind::Size,
     .Allowed = {{{0, 0x80000000}}},
     .Extended = "Extended Maximum Capacity",
     .ExtendedWhen = 0x80000000},
    {.Name = "Memory Error Information Handle",
     .Offset = 0x0B,
     .Width = 2,
     .K = Kind::Handle,
     .Label = "Error Information Handle",
     .To = {18, 33},
     .None = NoneFFFE | NoneFFFF},
    {.Name = "Number of Memory Devices", .Offset = 0x0D, .Width = 2, .K = Kind::Number, .Label = "Number Of Devices"},
    {"Extended Maximum Capacity", 0x0F, 8, Kind::Size},
};
constexpr LengthStep mType16Lengths[] = {{201, 0x0F}, {207, 0x17}};
constexpr Field mType17Fields[] = {
    {.Name = "Physical Memory Array Handle",
     .Offset = 0x04,
     .Width = 2,
     .K = Kind::Handle,
     .Label = "Array Handle",
     .To = {16, -1}},
    {.Name = "Memory Error Information Handle",
     .Offset = 0x06,
     .Width = 2,
     .K = Kind::Handle,
     .Label = "Error Information Handle",
     .To = {18, 33},
     .None = NoneFFFE | NoneFFFF},
    {"Total Width", 0x08, 2, Kind::Number},
    {"Data Width", 0x0A, 2, Kind::Number},
    {.Name = "Size", .Offset = 0x0C, .Width = 2, .K = Kind::Size, .Extended = "Extended Size", .ExtendedWhen = 0x7FFF},
    {.Name = "Form Factor",
     .Offset = 0x0E,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mFormFactorNames,
     .Allowed = {{{1, 0x11}}}},
    {.Name = "Device Set", .Offset = 0x0F, .Width = 1, .K = Kind::Number, .Label = "Set"},
    {.Name = "Device Locator", .Offset = 0x10, .Width = 1, .K = Kind::String, .Label = "Locator"},
    {"Bank Locator", 0x11, 1, Kind::String},
    {.Name = "Memory Type",
     .Offset = 0x12,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mMemoryTypeNames,
     .Allowed = {{{1, 0x14}, {0x18, 0x24}}}},
    {.Name = "Type Detail", .Offset = 0x13, .Width = 2, .K = Kind::Bits, .Values = mTypeDetailBits, .Reserved = 0x0001},
    {.Name = "Speed",
     .Offset = 0x15,
     .Width = 2,
     .K = Kind::Number,
     .Extended = "Extended Speed",
     .ExtendedWhen = 0xFFFF},
    {"Manufacturer", 0x17, 1, Kind::String},
    {"Serial Number", 0x18, 1, Kind::String},
    {"Asset Tag", 0x19, 1, Kind::String},
    {"Part Number", 0x1A, 1, Kind::String},
    {.Name = "Attributes", .Offset = 0x1B, .Width = 1, .K = Kind::Bits, .Label = "Rank", .Reserved = 0xF0},
    {.Name = "Extended Size", .Offset = 0x1C, .Width = 4, .K = Kind::Size, .Reserved = 0x80000000},
    {.Name = "Configured Memory Speed",
     .Offset = 0x20,
     .Width = 2,
     .K = Kind::Number,
     .Extended = "Extended Configured Memory Speed",
     .ExtendedWhen = 0xFFFF},
    {"Minimum Voltage", 0x22, 2, Kind::Number},
    {"Maximum Voltage", 0x24, 2, Kind::Number},
    {"Configured Voltage", 0x26, 2, Kind::Number},
    {.Name = "Memory Technology",
     .Offset = 0x28,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mMemoryTechnologyNames,
     .Allowed = {{{1, 8}}}},
    {.Name = "Memory Operating Mode Capability",
     .Offset = 0x29,
     .Width = 2,
     .K = Kind::Bits,
     .Values = mOperatingModeBits,
     .Reserved = 0xFFC1},
    {"Firmware Version", 0x2B, 1, Kind::String},
    {"Module Manufacturer ID", 0x2C, 2, Kind::Number},
    {"Module Product ID", 0x2E, 2, Kind::Number},
    {"Memory Subsystem Controller Manufacturer ID", 0x30, 2, Kind::Number},
    {"Memory Subsystem Controller Product ID", 0x32, 2, Kind::Number},
    {.Name = "Non-volatile Size", .Offset = 0x34, .Width = 8, .K = Kind::Size, .Label = "Non-Volatile Size"},
    {"Volatile Size", 0x3C, 8, Kind::Size},
    {"Cache Size", 0x44, 8, Kind::Size},
    {"Logical Size", 0x4C, 8, Kind::Size},
    {.Name = "Extended Speed", .Offset = 0x54, .Width = 4, .K = Kind::Number, .Reserved = 0x80000000},
    {.Name = "Extended Configured Memory Speed", .Offset = 0x58, .Width = 4, .K = Kind::Number, .Reserved = 0x80000000},
};
constexpr LengthStep mType17Lengths[] = {{201, 0x15}, {203, 0x1B}, {206, 0x1C}, {207, 0x22},
                                         {208, 0x28}, {302, 0x54}, {303, 0x5C}, {307, 0x64}};
constexpr Field mType18Fields[] = {
    {.Name = "Error Type",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mMemoryErrorTypeNames,
     .Allowed = {{{1, 0x0E}}}},
    {.Name = "Error Granularity",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Granularity",
     .Values = mMemoryErrorGranularityNames,
     .Allowed = {{{1, 4}}}},
    {.Name = "Error Operation",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Operation",
     .Values = mMemoryErrorOperationNames,
     .Allowed = {{{1, 5}}}},
    {"Vendor Syndrome", 0x07, 4, Kind::Number},
    {.Name = "Memory Array Error Address",
     .Offset = 0x0B,
     .Width = 4,
     .K = Kind::Address,
     .Label = "Memory Array Address"},
    {.Name = "Device Error Address", .Offset = 0x0F, .Width = 4, .K = Kind::Address, .Label = "Device Address"},
    {.Name = "Error Resolution", .Offset = 0x13, .Width = 4, .K = Kind::Number, .Label = "Resolution"},
};
constexpr LengthStep mType18Lengths[] = {{201, 0x17}};
constexpr Field mType19Fields[] = {
    {.Name = "Starting Address",
     .Offset = 0x04,
     .Width = 4,
     .K = Kind::Address,
     .Extended = "Extended Starting Address",
     .ExtendedWhen = 0xFFFFFFFF},
    {.Name = "Ending Address", .Offset = 0x08, .Width = 4, .K = Kind::Address, .Extended = "Extended Ending Address"},
    {.Name = "Memory Array Handle",
     .Offset = 0x0C,
     .Width = 2,
     .K = Kind::Handle,
     .Label = "Physical Array Handle",
     .To = {16, -1}},
    {"Partition Width", 0x0E, 1, Kind::Number},
    {"Extended Starting Address", 0x0F, 8, Kind::Address},
    {"Extended Ending Address", 0x17, 8, Kind::Address},
};
constexpr LengthStep mType19Lengths[] = {{201, 0x0F}, {207, 0x1F}};
constexpr Field mType20Fields[] = {
    {.Name = "Starting Address",
     .Offset = 0x04,
     .Width = 4,
     .K = Kind::Address,
     .Extended = "Extended Starting Address",
     .ExtendedWhen = 0xFFFFFFFF},
    {.Name = "Ending Address", .Offset = 0x08, .Width = 4, .K = Kind::Address, .Extended = "Extended Ending Address"},
    {.Name = "Memory Device Handle",
     .Offset = 0x0C,
     .Width = 2,
     .K = Kind::Handle,
     .Label = "Physical Device Handle",
     .To = {17, -1}},
    {.Name = "Memory Array Mapped Address Handle", .Offset = 0x0E, .Width = 2, .K = Kind::Handle, .To = {19, -1}},
    {.Name = "Partition Row Position", .Offset = 0x10, .Width = 1, .K = Kind::Number, .Allowed = {{{1, 0xFF}}}},
    {"Interleave Position", 0x11, 1, Kind::Number},
    {"Interleaved Data Depth", 0x12, 1, Kind::Number},
    {"Extended Starting Address", 0x13, 8, Kind::Address},
    {"Extended Ending Address", 0x1B, 8, Kind::Address},
};
constexpr LengthStep mType20Lengths[] = {{201, 0x13}, {207, 0x23}};
constexpr Field mType21Fields[] = {
    {.Name = "Type",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mPointingDeviceTypeNames,
     .Allowed = {{{1, 9}}}},
    {.Name = "Interface",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mPointingInterfaceNames,
     .Allowed = {{{1, 8}, {0xA0, 0xA4}}}},
    {.Name = "Number of Buttons", .Offset = 0x06, .Width = 1, .K = Kind::Number, .Label = "Buttons"},
};
constexpr LengthStep mType21Lengths[] = {{201, 0x07}};
constexpr Field mType22Fields[] = {
    {"Location", 0x04, 1, Kind::String},
    {"Manufacturer", 0x05, 1, Kind::String},
    {"Manufacture Date", 0x06, 1, Kind::String},
    {"Serial Number", 0x07, 1, Kind::String},
    {.Name = "Device Name", .Offset = 0x08, .Width = 1, .K = Kind::String, .Label = "Name"},
    {.Name = "Device Chemistry",
     .Offset = 0x09,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Chemistry",
     .Values = mBatteryChemistryNames,
     .Allowed = {{{1, 8}}}},
    {"Design Capacity", 0x0A, 2, Kind::Number},
    {"Design Voltage", 0x0C, 2, Kind::Number},
    {.Name = "SBDS Version Number", .Offset = 0x0E, .Width = 1, .K = Kind::String, .Label = "SBDS Version"},
    {.Name = "Maximum Error in Battery Data",
     .Offset = 0x0F,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Maximum Error",
     .Allowed = {{{0, 100}, {0xFF, 0xFF}}}},
    {"SBDS Serial Number", 0x10, 2, Kind::Number},
    {"SBDS Manufacture Date", 0x12, 2, Kind::Number},
    {.Name = "SBDS Device Chemistry", .Offset = 0x14, .Width = 1, .K = Kind::String, .Label = "SBDS Chemistry"},
    {"Design Capacity Multiplier", 0x15, 1, Kind::Number},
    {.Name = "OEM-specific", .Offset = 0x16, .Width = 4, .K = Kind::Number, .Label = "OEM-specific Information"},
};
constexpr LengthStep mType22Lengths[] = {{201, 0x1A}};
constexpr Field mType24Fields[] = {
    {.Name = "Front Panel Reset Status",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mSecurityStateNames,
     .Mask = 0x03},
    {.Name = "Administrator Password Status",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mSecurityStateNames,
     .Shift = 2,
     .Mask = 0x03},
    {.Name = "Keyboard Password Status",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mSecurityStateNames,
     .Shift = 4,
     .Mask = 0x03},
    {.Name = "Power-on Password Status",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Power-On Password Status",
     .Values = mSecurityStateNames,
     .Shift = 6,
     .Mask = 0x03},
};
constexpr Field mType25Fields[] = {
    {"Next Scheduled Power-on Month", 0x04, 1, Kind::Number},
    {"Next Scheduled Power-on Day-of-month", 0x05, 1, Kind::Number},
    {"Next Scheduled Power-on Hour", 0x06, 1, Kind::Number},
    {"Next Scheduled Power-on Minute", 0x07, 1, Kind::Number},
    {"Next Scheduled Power-on Second", 0x08, 1, Kind::Number},
};
constexpr Field mType31Fields[] = {
    {"Checksum", 0x04, 1, Kind::Number},
    {.Name = "BIS Entry Point Address 16",
     .Offset = 0x08,
     .Width = 4,
     .K = Kind::Address,
     .Label = "16-bit Entry Point Address"},
    {.Name = "BIS Entry Point Address 32",
     .Offset = 0x0C,
     .Width = 4,
     .K = Kind::Address,
     .Label = "32-bit Entry Point Address"},
    {"Reserved (last)", 0x18, 4, Kind::Number},
};
constexpr Field mType40Fields[] = {
    {"Number of Additional Information entries", 0x04, 1, Kind::Number},
};
constexpr Field mType26Fields[] = {
    {"Description", 0x04, 1, Kind::String},
    {.Name = "Location",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mVoltageProbeLocationNames,
     .Mask = 0x1F,
     .Allowed = {{{1, 0x0B}}}},
    {.Name = "Status",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mProbeStateNames,
     .Shift = 5,
     .Mask = 0x07,
     .Allowed = {{{1, 6}}}},
    {.Name = "Maximum Value", .Offset = 0x06, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Minimum Value", .Offset = 0x08, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Resolution", .Offset = 0x0A, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "Tolerance", .Offset = 0x0C, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Accuracy", .Offset = 0x0E, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "OEM-defined", .Offset = 0x10, .Width = 4, .K = Kind::Number, .Label = "OEM-specific Information"},
    {.Name = "Nominal Value", .Offset = 0x14, .Width = 2, .K = Kind::Number},  // signed
};
constexpr Field mType27Fields[] = {
    {.Name = "Temperature Probe Handle",
     .Offset = 0x04,
     .Width = 2,
     .K = Kind::Handle,
     .To = {28, -1},
     .None = NoneFFFF},
    {.Name = "Device Type",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mCoolingDeviceTypeNames,
     .Mask = 0x1F,
     .Allowed = {{{1, 9}, {0x10, 0x11}}}},
    {.Name = "Status",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mProbeStateNames,
     .Shift = 5,
     .Mask = 0x07,
     .Allowed = {{{1, 6}}}},
    {"Cooling Unit Group", 0x07, 1, Kind::Number},
    {.Name = "OEM-defined", .Offset = 0x08, .Width = 4, .K = Kind::Number, .Label = "OEM-specific Information"},
    {.Name = "Nominal Speed", .Offset = 0x0C, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {"Description", 0x0E, 1, Kind::String},
};
constexpr Field mType28Fields[] = {
    {"Description", 0x04, 1, Kind::String},
    {.Name = "Location",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mTemperatureProbeLocationNames,
     .Mask = 0x1F,
     .Allowed = {{{1, 0x0F}}}},
    {.Name = "Status",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mProbeStateNames,
     .Shift = 5,
     .Mask = 0x07,
     .Allowed = {{{1, 6}}}},
    {.Name = "Maximum Value", .Offset = 0x06, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Minimum Value", .Offset = 0x08, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Resolution", .Offset = 0x0A, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "Tolerance", .Offset = 0x0C, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Accuracy", .Offset = 0x0E, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "OEM-defined", .Offset = 0x10, .Width = 4, .K = Kind::Number, .Label = "OEM-specific Information"},
    {.Name = "Nominal Value", .Offset = 0x14, .Width = 2, .K = Kind::Number},  // signed
};
constexpr Field mType29Fields[] = {
    {"Description", 0x04, 1, Kind::String},
    {.Name = "Location",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mVoltageProbeLocationNames,
     .Mask = 0x1F,
     .Allowed = {{{1, 0x0B}}}},
    {.Name = "Status",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mProbeStateNames,
     .Shift = 5,
     .Mask = 0x07,
     .Allowed = {{{1, 6}}}},
    {.Name = "Maximum Value", .Offset = 0x06, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Minimum Value", .Offset = 0x08, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Resolution", .Offset = 0x0A, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "Tolerance", .Offset = 0x0C, .Width = 2, .K = Kind::Number},  // signed
    {.Name = "Accuracy", .Offset = 0x0E, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "OEM-defined", .Offset = 0x10, .Width = 4, .K = Kind::Number, .Label = "OEM-specific Information"},
    {.Name = "Nominal Value", .Offset = 0x14, .Width = 2, .K = Kind::Number},  // signed
};
constexpr Field mType30Fields[] = {
    {"Manufacturer Name", 0x04, 1, Kind::String},
    {.Name = "Connections", .Offset = 0x05, .Width = 1, .K = Kind::Bits, .Reserved = 0xFC},
};
constexpr LengthStep mType30Lengths[] = {{201, 0x06}};
constexpr Field mType32Fields[] = {
    {"Reserved", 0x04, 6, Kind::Reserved},
    {.Name = "Boot Status",
     .Offset = 0x0A,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Status",
     .Values = mBootStatusNames,
     .Allowed = {{{0, 8}, {0x80, 0xFF}}}},
};
constexpr LengthStep mType32Lengths[] = {{200, 0x0B}};
constexpr Field mType33Fields[] = {
    {.Name = "Error Type",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mMemoryErrorTypeNames,
     .Allowed = {{{1, 0x0E}}}},
    {.Name = "Error Granularity",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Granularity",
     .Values = mMemoryErrorGranularityNames,
     .Allowed = {{{1, 4}}}},
    {.Name = "Error Operation",
     .Offset = 0x06,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Operation",
     .Values = mMemoryErrorOperationNames,
     .Allowed = {{{1, 5}}}},
    {"Vendor Syndrome", 0x07, 4, Kind::Number},
    {.Name = "Memory Array Error Address",
     .Offset = 0x0B,
     .Width = 8,
     .K = Kind::Address,
     .Label = "Memory Array Address"},
    {.Name = "Device Error Address", .Offset = 0x13, .Width = 8, .K = Kind::Address, .Label = "Device Address"},
    {.Name = "Error Resolution", .Offset = 0x1B, .Width = 4, .K = Kind::Number, .Label = "Resolution"},
};
constexpr LengthStep mType33Lengths[] = {{201, 0x1F}};
constexpr Field mType34Fields[] = {
    {"Description", 0x04, 1, Kind::String},
    {.Name = "Type",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mManagementDeviceTypeNames,
     .Allowed = {{{1, 0x0D}}}},
    {"Address", 0x06, 4, Kind::Address},
    {.Name = "Address Type",
     .Offset = 0x0A,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mManagementAddressTypeNames,
     .Allowed = {{{1, 5}}}},
};
constexpr LengthStep mType34Lengths[] = {{201, 0x0B}};
constexpr Field mType35Fields[] = {
    {"Description", 0x04, 1, Kind::String},
    {.Name = "Management Device Handle", .Offset = 0x05, .Width = 2, .K = Kind::Handle, .To = {34, -1}},
    {.Name = "Component Handle", .Offset = 0x07, .Width = 2, .K = Kind::Handle, .To = {mAnyType, -1}},
    {.Name = "Threshold Handle", .Offset = 0x09, .Width = 2, .K = Kind::Handle, .To = {36, -1}, .None = NoneFFFF},
};
constexpr LengthStep mType35Lengths[] = {{201, 0x0B}};
constexpr Field mType36Fields[] = {
    {.Name = "Lower Threshold - Non-critical",
     .Offset = 0x04,
     .Width = 2,
     .K = Kind::Number,
     .Label = "Lower Non-critical Threshold",
     .Allowed = {{{0, 0x8000}}}},
    {.Name = "Upper Threshold - Non-critical",
     .Offset = 0x06,
     .Width = 2,
     .K = Kind::Number,
     .Label = "Upper Non-critical Threshold",
     .Allowed = {{{0, 0x8000}}}},
    {.Name = "Lower Threshold - Critical",
     .Offset = 0x08,
     .Width = 2,
     .K = Kind::Number,
     .Label = "Lower Critical Threshold",
     .Allowed = {{{0, 0x8000}}}},
    {.Name = "Upper Threshold - Critical",
     .Offset = 0x0A,
     .Width = 2,
     .K = Kind::Number,
     .Label = "Upper Critical Threshold",
     .Allowed = {{{0, 0x8000}}}},
    {.Name = "Lower Threshold - Non-recoverable",
     .Offset = 0x0C,
     .Width = 2,
     .K = Kind::Number,
     .Label = "Lower Non-recoverable Threshold",
     .Allowed = {{{0, 0x8000}}}},
    {.Name = "Upper Threshold - Non-recoverable",
     .Offset = 0x0E,
     .Width = 2,
     .K = Kind::Number,
     .Label = "Upper Non-recoverable Threshold",
     .Allowed = {{{0, 0x8000}}}},
};
constexpr LengthStep mType36Lengths[] = {{201, 0x10}};
constexpr Field mType37Fields[] = {
    {.Name = "Channel Type",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mMemoryChannelTypeNames,
     .Allowed = {{{1, 4}}}},
    {.Name = "Maximum Channel Load", .Offset = 0x05, .Width = 1, .K = Kind::Number, .Label = "Maximal Load"},
    {.Name = "Memory Device Count", .Offset = 0x06, .Width = 1, .K = Kind::Number, .Label = "Devices"},
};
constexpr Field mType38Fields[] = {
    {.Name = "Interface Type",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mIpmiInterfaceNames,
     .Allowed = {{{0, 4}}}},
    {.Name = "IPMI Specification Revision",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Number,
     .Label = "Specification Version"},
    {.Name = "I2C Target Address", .Offset = 0x06, .Width = 1, .K = Kind::Number, .Label = "I2C Slave Address"},
    {"NV Storage Device Address", 0x07, 1, Kind::Number},
    {"Base Address", 0x08, 8, Kind::Address},
    {.Name = "Base Address Modifier (Register Spacing)",
     .Offset = 0x10,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Register Spacing",
     .Values = mRegisterSpacingNames,
     .Shift = 6,
     .Mask = 0x03,
     .Allowed = {{{0, 2}}}},
    {.Name = "Base Address Modifier / Interrupt Info", .Offset = 0x10, .Width = 1, .K = Kind::Bits, .Reserved = 0x24},
    {"Interrupt Number", 0x11, 1, Kind::Number},
};
constexpr LengthStep mType38Lengths[] = {{200, 0x10}};
constexpr Field mType39Fields[] = {
    {"Power Unit Group", 0x04, 1, Kind::Number},
    {"Location", 0x05, 1, Kind::String},
    {.Name = "Device Name", .Offset = 0x06, .Width = 1, .K = Kind::String, .Label = "Name"},
    {"Manufacturer", 0x07, 1, Kind::String},
    {"Serial Number", 0x08, 1, Kind::String},
    {.Name = "Asset Tag Number", .Offset = 0x09, .Width = 1, .K = Kind::String, .Label = "Asset Tag"},
    {"Model Part Number", 0x0A, 1, Kind::String},
    {.Name = "Revision Level", .Offset = 0x0B, .Width = 1, .K = Kind::String, .Label = "Revision"},
    {.Name = "Max Power Capacity", .Offset = 0x0C, .Width = 2, .K = Kind::Number, .Allowed = {{{0, 0x8000}}}},
    {.Name = "Power Supply Characteristics", .Offset = 0x0E, .Width = 2, .K = Kind::Bits, .Reserved = 0xC000},
    {.Name = "Power Supply Characteristics (Input Voltage Range Switching)",
     .Offset = 0x0E,
     .Width = 2,
     .K = Kind::Enum,
     .Label = "Input Voltage Range Switching",
     .Values = mPowerSupplySwitchingNames,
     .Shift = 3,
     .Mask = 0x0F},
    {.Name = "Power Supply Characteristics (Status)",
     .Offset = 0x0E,
     .Width = 2,
     .K = Kind::Enum,
     .Label = "Status",
     .Values = mPowerSupplyStateNames,
     .Shift = 7,
     .Mask = 0x07},
    {.Name = "Power Supply Characteristics (Type)",
     .Offset = 0x0E,
     .Width = 2,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mPowerSupplyTypeNames,
     .Shift = 10,
     .Mask = 0x0F},
    {.Name = "Input Voltage Probe Handle",
     .Offset = 0x10,
     .Width = 2,
     .K = Kind::Handle,
     .To = {26, -1},
     .None = NoneFFFF},
    {.Name = "Cooling Device Handle", .Offset = 0x12, .Width = 2, .K = Kind::Handle, .To = {27, -1}, .None = NoneFFFF},
    {.Name = "Input Current Probe Handle",
     .Offset = 0x14,
     .Width = 2,
     .K = Kind::Handle,
     .To = {29, -1},
     .None = NoneFFFF},
};
constexpr Field mType41Fields[] = {
    {"Reference Designation", 0x04, 1, Kind::String},
    {.Name = "Device Type",
     .Offset = 0x05,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Type",
     .Values = mOnBoardDeviceTypeNames,
     .Mask = 0x7F,
     .Allowed = {{{1, 0x10}}}},
    {.Name = "Device Status", .Offset = 0x05, .Width = 1, .K = Kind::Bits, .Label = "Status", .Shift = 7, .Mask = 0x01},
    {.Name = "Device Type Instance", .Offset = 0x06, .Width = 1, .K = Kind::Number, .Label = "Type Instance"},
    {"Segment Group Number", 0x07, 2, Kind::Number},
    {"Bus Number", 0x09, 1, Kind::Number},
    {"Device/Function Number", 0x0A, 1, Kind::Number},
};
constexpr LengthStep mType41Lengths[] = {{201, 0x0B}};
constexpr Field mType42Fields[] = {
    {.Name = "Interface Type",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mHostInterfaceTypeNames,
     .Allowed = {{{0, 0x40}, {0xF0, 0xF0}}}},
    // Before 3.2 the interface's data followed the type without a length; an OEM's begins
    // with its IANA number.
    {.Name = "OEM Vendor IANA (before 3.2)", .Offset = 0x05, .Width = 4, .K = Kind::Number, .Label = "Vendor ID"},
    {"Interface Type Specific Data Length", 0x05, 1, Kind::Number},
    {.Name = "Number of Protocol Records",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Number,
     .Follows = "Interface Type Specific Data"},
};
constexpr Field mType43Fields[] = {
    {"Vendor ID", 0x04, 4, Kind::Number},
    {"Major Spec Version", 0x08, 1, Kind::Number},
    {"Minor Spec Version", 0x09, 1, Kind::Number},
    {"Firmware Version 1", 0x0A, 4, Kind::Number},
    {"Firmware Version 2", 0x0E, 4, Kind::Number},
    {"Description", 0x12, 1, Kind::String},
    {.Name = "Characteristics",
     .Offset = 0x13,
     .Width = 8,
     .K = Kind::Bits,
     .Values = mTpmCharacteristicBits,
     .Reserved = 0xFFFFFFFFFFFFFFC3},
    {.Name = "OEM-defined", .Offset = 0x1B, .Width = 4, .K = Kind::Number, .Label = "OEM-specific Information"},
};
constexpr LengthStep mType43Lengths[] = {{201, 0x1F}};
constexpr Field mType44Fields[] = {
    {.Name = "Referenced Handle", .Offset = 0x04, .Width = 2, .K = Kind::Handle, .To = {4, -1}},
    {.Name = "Processor Architecture Type", .Offset = 0x07, .Width = 1, .K = Kind::Enum, .Allowed = {{{0, 0x0A}}}},
};
constexpr Field mType45Fields[] = {
    {"Firmware Component Name", 0x04, 1, Kind::String},
    {"Firmware Version", 0x05, 1, Kind::String},
    {"Firmware ID", 0x07, 1, Kind::String},
    {"Release Date", 0x09, 1, Kind::String},
    {"Manufacturer", 0x0A, 1, Kind::String},
    {"Lowest Supported Firmware Version", 0x0B, 1, Kind::String},
    {"Image Size", 0x0C, 8, Kind::Size},
    {.Name = "Characteristics", .Offset = 0x14, .Width = 2, .K = Kind::Bits, .Reserved = 0xFFFC},
    {.Name = "State",
     .Offset = 0x16,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mFirmwareStateNames,
     .Allowed = {{{1, 8}}}},
    {"Number of Associated Components", 0x17, 1, Kind::Number},
};
constexpr Field mType46Fields[] = {
    {"String Property Value", 0x06, 1, Kind::String},
};
constexpr LengthStep mType46Lengths[] = {{201, 0x09}};

// ---------------------------------------------------------------------------------------------
// Counted arrays and their records.

constexpr Field mContainedHandle[] = {
    {.Name = "Contained Object Handle", .Offset = 0x00, .Width = 2, .K = Kind::Handle, .To = {mAnyType, -1}},
};
constexpr Array mType2Arrays[] = {
    {"Contained Object Handles", 0x0F, "Number of Contained Object Handles", 2, nullptr, mContainedHandle},
};
// Bit 7 of an element's type selects a structure type (set) or a board type.
constexpr Field mContainedElement[] = {
    {.Name = "Contained Element Type Select", .Offset = 0x00, .Width = 1, .K = Kind::Bits, .Shift = 7, .Mask = 0x01},
    {.Name = "Contained Element Type (structure type)",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mStructureTypeNames,
     .Mask = 0x7F,
     .Allowed = {{{0, 0x42}}}},
    {.Name = "Contained Element Type (board type)",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mBoardTypeNames,
     .Mask = 0x7F,
     .Allowed = {{{1, 0x0D}}}},
    {"Contained Element Minimum", 0x01, 1, Kind::Number},
    {"Contained Element Maximum", 0x02, 1, Kind::Number},
};
constexpr Array mType3Arrays[] = {
    {"Contained Elements", 0x15, "Contained Element Count", 0, "Contained Element Record Length", mContainedElement},
};
constexpr Field mPeerGroup[] = {
    {"Segment Group Number", 0x00, 2, Kind::Number},
    {"Bus Number", 0x02, 1, Kind::Number},
    {"Device/Function Number", 0x03, 1, Kind::Number},
    {"Data Bus Width", 0x04, 1, Kind::Number},
};
constexpr Array mType9Arrays[] = {
    {"Peer Groups", 0x13, "Peer Grouping Count", 5, nullptr, mPeerGroup},
};
constexpr Field mOnBoardDevice[] = {
    {.Name = "Device Type",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mOnBoardDeviceTypeNames,
     .Mask = 0x7F,
     .Allowed = {{{1, 0x0A}}}},
    {.Name = "Device Status", .Offset = 0x00, .Width = 1, .K = Kind::Bits, .Shift = 7, .Mask = 0x01},
    {"Description", 0x01, 1, Kind::String},
};
// As many device entries as Length holds.
constexpr Array mType10Arrays[] = {
    {"Devices", 0x04, nullptr, 2, nullptr, mOnBoardDevice},
};
constexpr Field mLogTypeDescriptor[] = {
    {.Name = "Log Type Descriptor",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mLogDescriptorTypeNames,
     .Allowed = {{{1, 0x0E}, {0x10, 0x17}, {0x80, 0xFF}}}},
    {.Name = "Variable Data Format Type",
     .Offset = 0x01,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mLogDataFormatNames,
     .Allowed = {{{0, 6}, {0x80, 0xFF}}}},
};
constexpr Array mType15Arrays[] = {
    {"Log Type Descriptors", 0x17, "Number of Supported Log Type Descriptors", 0, "Length of each Log Type Descriptor",
     mLogTypeDescriptor},
};
constexpr Field mChannelDevice[] = {
    {"Memory Device Load", 0x00, 1, Kind::Number},
    {.Name = "Memory Device Handle", .Offset = 0x01, .Width = 2, .K = Kind::Handle, .To = {17, -1}},
};
constexpr Array mType37Arrays[] = {
    {"Memory Devices", 0x07, "Memory Device Count", 3, nullptr, mChannelDevice},
};

constexpr Field mSlotHandle[] = {
    {"Memory Module Configuration Handle", 0x00, 2, Kind::Number},
};
constexpr Array mType5Arrays[] = {
    {"Associated Memory Slots", 0x0F, "Number of Associated Memory Slots", 2, nullptr, mSlotHandle},
};
constexpr Field mGroupItem[] = {
    {.Name = "Item Type", .Offset = 0x00, .Width = 1, .K = Kind::Enum, .Values = mStructureTypeNames},
    {"Item Handle", 0x01, 2, Kind::Number},
};
// As many items as Length holds.
constexpr Array mType14Arrays[] = {
    {"Items", 0x05, nullptr, 3, nullptr, mGroupItem},
};
// Entries differ in size (each gives its own Entry Length; Size is the fixed part). Offsets
// inside an entry.
constexpr Field mAdditionalEntry[] = {
    {"Entry Length", 0x00, 1, Kind::Number},
    {"Referenced Handle", 0x01, 2, Kind::Number},
    {"Referenced Offset", 0x03, 1, Kind::Number},
    {"String", 0x04, 1, Kind::String},
    {"Value", 0x05, 1, Kind::Number},
};
constexpr Array mType40Arrays[] = {
    {"Additional Information Entries", 0x05, "Number of Additional Information entries", 5, nullptr, mAdditionalEntry},
};
// The interface-specific data, as one record of Length bytes: the device descriptors of a
// network host interface (offsets inside the data).
constexpr Field mHostInterfaceData[] = {
    {.Name = "Device Type", .Offset = 0x00, .Width = 1, .K = Kind::Enum, .Values = mHostDeviceTypeNames},
    {.Name = "USB idVendor", .Offset = 0x01, .Width = 2, .K = Kind::Number, .Label = "idVendor"},
    {.Name = "USB idProduct", .Offset = 0x03, .Width = 2, .K = Kind::Number, .Label = "idProduct"},
    {.Name = "PCI Vendor ID", .Offset = 0x01, .Width = 2, .K = Kind::Number, .Label = "VendorID"},
    {.Name = "PCI Device ID", .Offset = 0x03, .Width = 2, .K = Kind::Number, .Label = "DeviceID"},
    {.Name = "PCI Subsystem Vendor ID", .Offset = 0x05, .Width = 2, .K = Kind::Number, .Label = "SubVendorID"},
    {.Name = "PCI Subsystem ID", .Offset = 0x07, .Width = 2, .K = Kind::Number, .Label = "SubDeviceID"},
    {.Name = "OEM Vendor IANA", .Offset = 0x01, .Width = 4, .K = Kind::Number, .Label = "Vendor ID"},
};
// Protocol records differ in size (each gives its own Record Length; Size is the fixed
// part). Offsets inside a record; the Redfish over IP fields are its data's.
constexpr Field mProtocolRecord[] = {
    {.Name = "Protocol Type",
     .Offset = 0x00,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Protocol ID",
     .Values = mProtocolNames},
    {"Record Length", 0x01, 1, Kind::Number},
    {"Service UUID", 0x02, 16, Kind::Uuid},
    {.Name = "Host IP Assignment Type", .Offset = 0x12, .Width = 1, .K = Kind::Enum, .Values = mIpAssignmentNames},
    {.Name = "Host IP Address Format", .Offset = 0x13, .Width = 1, .K = Kind::Enum, .Values = mIpFormatNames},
    {.Name = "Host IP Address", .Offset = 0x14, .Width = 16, .K = Kind::Address, .Label = "Address"},
    {.Name = "Host IP Mask", .Offset = 0x24, .Width = 16, .K = Kind::Address, .Label = "Mask"},
    {.Name = "Redfish Service IP Discovery Type",
     .Offset = 0x34,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mIpAssignmentNames},
    {.Name = "Redfish Service IP Address Format",
     .Offset = 0x35,
     .Width = 1,
     .K = Kind::Enum,
     .Values = mIpFormatNames},
    {.Name = "Redfish Service IP Address",
     .Offset = 0x36,
     .Width = 16,
     .K = Kind::Address,
     .Label = "Redfish Service Address"},
    {.Name = "Redfish Service IP Mask",
     .Offset = 0x46,
     .Width = 16,
     .K = Kind::Address,
     .Label = "Redfish Service Mask"},
    {"Redfish Service Port", 0x56, 2, Kind::Number},
    {"Redfish Service Vlan", 0x58, 4, Kind::Number},
    {"Redfish Service Hostname Length", 0x5C, 1, Kind::Number},
    {"Redfish Service Hostname", 0x5D, 1, Kind::Number},
};
constexpr Array mType42Arrays[] = {
    {"Interface Type Specific Data", 0x06, "Interface Type Specific Data Length", 1, nullptr, mHostInterfaceData},
    {"Protocol Records", 0x01, "Number of Protocol Records", 2, nullptr, mProtocolRecord,
     "Interface Type Specific Data"},
};
constexpr Field mComponentHandle[] = {
    {"Associated Component Handle", 0x00, 2, Kind::Number},
};
constexpr Array mType45Arrays[] = {
    {"Associated Components", 0x18, "Number of Associated Components", 2, nullptr, mComponentHandle},
};

// ---------------------------------------------------------------------------------------------
// Minimum lengths that depend on the structure's own fields.

std::optional<size_t> NeededType2(const View &V, unsigned) {
  if (V.Value("Number of Contained Object Handles")) {
    return V.End(V.DescribeArray("Contained Object Handles"));
  }
  return 0x08;
}

// From 2.3 the contained elements sit in the formatted area; 2.7 adds the SKU byte.
std::optional<size_t> NeededType3(const View &V, unsigned Version) {
  if (Version < 201) {
    return 0x09;
  }
  if (Version < 203) {
    return 0x0D;
  }
  const size_t Sku = Version >= 207 ? 1 : 0;
  if (auto Offset = V.OffsetOf("SKU Number")) {
    return *Offset + Sku;
  }
  return V.DescribeArray("Contained Elements").Offset + Sku;
}

// 3.2 adds the peer groups, 3.4 the generation, physical width and pitch behind them, 3.5
// the height.
std::optional<size_t> NeededType9(const View &V, unsigned Version) {
  if (Version < 201) {
    return 0x0C;
  }
  if (Version < 206) {
    return 0x0D;
  }
  if (Version < 302) {
    return 0x11;
  }
  const Array &Peers = V.DescribeArray("Peer Groups");
  const size_t Groups = Peers.Size * size_t{V.Value("Peer Grouping Count").value_or(0)};
  const Field &Last = V.Describe(Version < 305 ? "Slot Pitch" : "Slot Height");
  return Peers.Offset + Groups + (Version < 304 ? 0 : Last.Offset + Last.Width);
}

std::optional<size_t> NeededType15(const View &V, unsigned Version) {
  if (Version >= 201 && V.Value("Length of each Log Type Descriptor")) {
    return V.End(V.DescribeArray("Log Type Descriptors"));
  }
  return std::nullopt;
}

}  // namespace

namespace {

constexpr Field mType23Fields[] = {
    {.Name = "Capabilities (Status)",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Bits,
     .Label = "Status",
     .Mask = 0x01,
     .Reserved = 0xC0},  // bits 7:6 of the Capabilities byte
    {.Name = "Capabilities (Boot Option)",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Boot Option",
     .Values = mResetBootOptionNames,
     .Shift = 1,
     .Mask = 0x03,
     .Allowed = {{{1, 3}}}},
    {.Name = "Capabilities (Boot Option on Limit)",
     .Offset = 0x04,
     .Width = 1,
     .K = Kind::Enum,
     .Label = "Boot Option On Limit",
     .Values = mResetBootOptionNames,
     .Shift = 3,
     .Mask = 0x03,
     .Allowed = {{{1, 3}}}},
    {.Name = "Capabilities (Watchdog Timer)", .Offset = 0x04, .Width = 1, .K = Kind::Bits, .Shift = 5, .Mask = 0x01},
    {"Reset Count", 0x05, 2, Kind::Number},
    {"Reset Limit", 0x07, 2, Kind::Number},
    {"Timer Interval", 0x09, 2, Kind::Number},
    {"Timeout", 0x0B, 2, Kind::Number},
};
constexpr LengthStep mType23Lengths[] = {{201, 0x0D}};
constexpr LengthStep mType24Lengths[] = {{201, 0x05}};
constexpr LengthStep mType25Lengths[] = {{201, 0x09}};

// Every type, in type order: its number, dmidecode's title (nullptr: dmidecode 3.4 does not
// name it), the standard's name and clause, then its description.
constexpr TypeLayout mLayouts[] = {
    {0, "BIOS Information", "BIOS Information", "7.1", mType0Lengths, mType0Fields, {}, nullptr, PrintBios},
    {1, "System Information", "System Information", "7.2", mType1Lengths, mType1Fields, {}, nullptr, PrintSystem},
    {2, "Base Board Information", "Baseboard Information", "7.3", mType2Lengths, mType2Fields, mType2Arrays,
     NeededType2, PrintBaseboard},
    {3,
     "Chassis Information",
     "System Enclosure or Chassis",
     "7.4",
     {},
     mType3Fields,
     mType3Arrays,
     NeededType3,
     PrintChassis},
    {4,
     "Processor Information",
     "Processor Information",
     "7.5",
     mType4Lengths,
     mType4Fields,
     {},
     nullptr,
     PrintProcessor},
    {5,
     "Memory Controller Information",
     "Memory Controller Information",
     "7.6",
     {},
     mType5Fields,
     mType5Arrays,
     nullptr,
     PrintMemoryController},
    {6,
     "Memory Module Information",
     "Memory Module Information",
     "7.7",
     {},
     mType6Fields,
     {},
     nullptr,
     PrintMemoryModule},
    {7, "Cache Information", "Cache Information", "7.8", mType7Lengths, mType7Fields, {}, nullptr, PrintCache},
    {8,
     "Port Connector Information",
     "Port Connector Information",
     "7.9",
     mType8Lengths,
     mType8Fields,
     {},
     nullptr,
     PrintPortConnector},
    {9, "System Slot Information", "System Slots", "7.10", {}, mType9Fields, mType9Arrays, NeededType9, PrintSlot},
    {10,
     "On Board Device Information",
     "On Board Devices Information",
     "7.11",
     {},
     {},
     mType10Arrays,
     nullptr,
     PrintOnBoardDevices},
    {11, "OEM Strings", "OEM Strings", "7.12", {}, mType11Fields, {}, nullptr, PrintOemStrings},
    {12,
     "System Configuration Options",
     "System Configuration Options",
     "7.13",
     {},
     mType12Fields,
     {},
     nullptr,
     PrintConfigurationOptions},
    {13,
     "BIOS Language Information",
     "BIOS Language Information",
     "7.14",
     mType13Lengths,
     mType13Fields,
     {},
     nullptr,
     PrintBiosLanguage},
    {14,
     "Group Associations",
     "Group Associations",
     "7.15",
     {},
     mType14Fields,
     mType14Arrays,
     nullptr,
     PrintGroupAssociations},
    {15, "System Event Log", "System Event Log", "7.16", mType15Lengths, mType15Fields, mType15Arrays, NeededType15,
     PrintEventLog},
    {16,
     "Physical Memory Array",
     "Physical Memory Array",
     "7.17",
     mType16Lengths,
     mType16Fields,
     {},
     nullptr,
     PrintMemoryArray},
    {17, "Memory Device", "Memory Device", "7.18", mType17Lengths, mType17Fields, {}, nullptr, PrintMemoryDevice},
    {18,
     "32-bit Memory Error Information",
     "32-Bit Memory Error Information",
     "7.19",
     mType18Lengths,
     mType18Fields,
     {},
     nullptr,
     PrintMemoryError32},
    {19,
     "Memory Array Mapped Address",
     "Memory Array Mapped Address",
     "7.20",
     mType19Lengths,
     mType19Fields,
     {},
     nullptr,
     PrintArrayMappedAddress},
    {20,
     "Memory Device Mapped Address",
     "Memory Device Mapped Address",
     "7.21",
     mType20Lengths,
     mType20Fields,
     {},
     nullptr,
     PrintDeviceMappedAddress},
    {21,
     "Built-in Pointing Device",
     "Built-in Pointing Device",
     "7.22",
     mType21Lengths,
     mType21Fields,
     {},
     nullptr,
     PrintPointingDevice},
    {22, "Portable Battery", "Portable Battery", "7.23", mType22Lengths, mType22Fields, {}, nullptr, PrintBattery},
    {23, "System Reset", "System Reset", "7.24", mType23Lengths, mType23Fields, {}, nullptr, PrintSystemReset},
    {24,
     "Hardware Security",
     "Hardware Security",
     "7.25",
     mType24Lengths,
     mType24Fields,
     {},
     nullptr,
     PrintHardwareSecurity},
    {25,
     "System Power Controls",
     "System Power Controls",
     "7.26",
     mType25Lengths,
     mType25Fields,
     {},
     nullptr,
     PrintPowerControls},
    {26, "Voltage Probe", "Voltage Probe", "7.27", {}, mType26Fields, {}, nullptr, PrintVoltageProbe},
    {27, "Cooling Device", "Cooling Device", "7.28", {}, mType27Fields, {}, nullptr, PrintCoolingDevice},
    {28, "Temperature Probe", "Temperature Probe", "7.29", {}, mType28Fields, {}, nullptr, PrintTemperatureProbe},
    {29,
     "Electrical Current Probe",
     "Electrical Current Probe",
     "7.30",
     {},
     mType29Fields,
     {},
     nullptr,
     PrintCurrentProbe},
    {30,
     "Out-of-band Remote Access",
     "Out-of-Band Remote Access",
     "7.31",
     mType30Lengths,
     mType30Fields,
     {},
     nullptr,
     PrintRemoteAccess},
    {31,
     "Boot Integrity Services Entry Point",
     "Boot Integrity Services (BIS) Entry Point",
     "7.32",
     {},
     mType31Fields,
     {},
     nullptr,
     PrintBootIntegrity},
    {32,
     "System Boot Information",
     "System Boot Information",
     "7.33",
     mType32Lengths,
     mType32Fields,
     {},
     nullptr,
     PrintBoot},
    {33,
     "64-bit Memory Error Information",
     "64-Bit Memory Error Information",
     "7.34",
     mType33Lengths,
     mType33Fields,
     {},
     nullptr,
     PrintMemoryError64},
    {34,
     "Management Device",
     "Management Device",
     "7.35",
     mType34Lengths,
     mType34Fields,
     {},
     nullptr,
     PrintManagementDevice},
    {35,
     "Management Device Component",
     "Management Device Component",
     "7.36",
     mType35Lengths,
     mType35Fields,
     {},
     nullptr,
     PrintManagementComponent},
    {36,
     "Management Device Threshold Data",
     "Management Device Threshold Data",
     "7.37",
     mType36Lengths,
     mType36Fields,
     {},
     nullptr,
     PrintThresholds},
    {37, "Memory Channel", "Memory Channel", "7.38", {}, mType37Fields, mType37Arrays, nullptr, PrintMemoryChannel},
    {38,
     "IPMI Device Information",
     "IPMI Device Information",
     "7.39",
     mType38Lengths,
     mType38Fields,
     {},
     nullptr,
     PrintIpmi},
    {39, "System Power Supply", "System Power Supply", "7.40", {}, mType39Fields, {}, nullptr, PrintPowerSupply},
    {40,
     "Additional Information 1",
     "Additional Information",
     "7.41",
     {},
     mType40Fields,
     mType40Arrays,
     nullptr,
     PrintAdditionalInformation},
    {41,
     "Onboard Device",
     "Onboard Devices Extended Information",
     "7.42",
     mType41Lengths,
     mType41Fields,
     {},
     nullptr,
     PrintOnboardDeviceExtended},
    {42,
     "Management Controller Host Interface",
     "Management Controller Host Interface",
     "7.43",
     {},
     mType42Fields,
     mType42Arrays,
     nullptr,
     PrintHostInterface},
    {43, "TPM Device", "TPM Device", "7.44", mType43Lengths, mType43Fields, {}, nullptr, PrintTpm},
    {44, nullptr, "Processor Additional Information", "7.45", {}, mType44Fields},
    {45,
     "Firmware Inventory Information",
     "Firmware Inventory Information",
     "7.46",
     {},
     mType45Fields,
     mType45Arrays,
     nullptr,
     PrintFirmwareInventory},
    {46, nullptr, "String Property", "7.47", mType46Lengths, mType46Fields},
    {126, "Inactive", "Inactive", "7.48", {}, {}, {}, nullptr, PrintInactive},
    {127, "End Of Table", "End-of-Table", "7.49", {}, {}, {}, nullptr, PrintEnd},
};

bool Same(const char *A, std::string_view B) { return A && B == A; }

const Field *FindIn(std::span<const Field> Fields, std::string_view Name) {
  for (const Field &F : Fields) {
    if (Same(F.Name, Name)) {
      return &F;
    }
  }
  return nullptr;
}

struct VersionFix {
  unsigned Announced, Meant;
};
constexpr VersionFix mVersionFixes[] = {{231, 203}, {233, 203}, {251, 206}};

}  // namespace

const char *NameOf(ValueTable Values, unsigned Code) {
  for (const NameRange &R : Values) {
    if (Code >= R.First && Code - R.First < R.Names.size() && R.Names[Code - R.First]) {
      return R.Names[Code - R.First];
    }
  }
  return nullptr;
}

const TypeLayout *Of(uint8_t Type) {
  for (const TypeLayout &T : mLayouts) {
    if (T.Type == Type) {
      return &T;
    }
  }
  return nullptr;
}

std::span<const TypeLayout> All() { return mLayouts; }

namespace {

// Every layout's fields by type and name, built by the compiler: a lookup by name hashes the
// name once instead of comparing it with each field's (decode and check look fields up by
// name on every line).
struct FieldSlot {
  const TypeLayout *T = nullptr;
  std::string_view Name;
  const Field *F = nullptr;
};

constexpr size_t CountFields() {
  size_t Count = 0;
  for (const TypeLayout &T : mLayouts) {
    Count += T.Fields.size();
    for (const Array &A : T.Arrays) {
      Count += A.Record.size();
    }
  }
  return Count;
}

constexpr unsigned mIndexBits = std::bit_width(2 * CountFields() - 1);
constexpr size_t mIndexSize = size_t{1} << mIndexBits;

// From the type, the length and three of the name's bytes: names of one type differ there
// often enough, and a probe compares the length first. The product's top bits mix all of it.
constexpr size_t FieldHash(uint8_t Type, std::string_view Name) {
  if (Name.empty()) {
    return 0;
  }
  const uint64_t Bytes = uint64_t{static_cast<uint8_t>(Name.front())} |
                         uint64_t{static_cast<uint8_t>(Name[Name.size() / 2])} << 8 |
                         uint64_t{static_cast<uint8_t>(Name.back())} << 16;
  const uint64_t H = (Bytes | uint64_t{Type} << 24 | uint64_t{Name.size()} << 32) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(H >> (64 - mIndexBits));
}

constexpr std::array<FieldSlot, mIndexSize> BuildFieldIndex() {
  std::array<FieldSlot, mIndexSize> Slots{};
  const auto Insert = [&Slots](const TypeLayout &T, const Field &F) {
    if (!F.Name) {
      return;
    }
    const std::string_view Name = F.Name;
    size_t I = FieldHash(T.Type, Name);
    for (; Slots[I].F; I = (I + 1) & (mIndexSize - 1)) {
      if (Slots[I].T == &T && Slots[I].Name == Name) {
        return;  // the first of a name is the one found
      }
    }
    Slots[I] = {&T, Name, &F};
  };
  // In the order a search would meet them: the type's own fields, then its arrays' records.
  for (const TypeLayout &T : mLayouts) {
    for (const Field &F : T.Fields) {
      Insert(T, F);
    }
    for (const Array &A : T.Arrays) {
      for (const Field &F : A.Record) {
        Insert(T, F);
      }
    }
  }
  return Slots;
}

constexpr std::array<FieldSlot, mIndexSize> mFieldIndex = BuildFieldIndex();

}  // namespace

const Field *FieldOf(const TypeLayout &T, std::string_view Name) {
  for (size_t I = FieldHash(T.Type, Name);; I = (I + 1) & (mIndexSize - 1)) {
    const FieldSlot &S = mFieldIndex[I];
    if (!S.F) {
      return nullptr;
    }
    // The linker merges equal string literals, so a name written in a printer is most often
    // the layout's own text: the pointers say so before the bytes are compared.
    if (S.T == &T && S.Name.size() == Name.size() && (S.Name.data() == Name.data() || S.Name.compare(Name) == 0)) {
      return S.F;
    }
  }
}

const Array *ArrayOf(const TypeLayout &T, std::string_view Name) {
  for (const Array &A : T.Arrays) {
    if (Same(A.Name, Name)) {
      return &A;
    }
  }
  return nullptr;
}

std::optional<size_t> MinimumLength(const TypeLayout &T, const View &V, unsigned Version) {
  if (T.Needed) {
    if (auto Needed = T.Needed(V, Version)) {
      return Needed;
    }
  }
  if (T.MinLength.empty()) {
    return std::nullopt;
  }
  uint8_t Length = 0;
  for (const LengthStep &Step : T.MinLength) {
    if (Step.Version <= Version) {
      Length = Step.Length;
    }
  }
  return Length == 0 ? T.MinLength.front().Length : Length;
}

unsigned TableVersion(uint8_t Major, uint8_t Minor) {
  const unsigned Announced = Major * 100u + Minor;
  if (Major != 2) {
    return Announced;
  }
  for (const VersionFix &Fix : mVersionFixes) {
    if (Fix.Announced == Announced) {
      return Fix.Meant;
    }
  }
  return Announced;
}

// ---------------------------------------------------------------------------------------------
// View

View::View(const Structure &S)
    : S(S), Layout(Of(S.Type())), Limit(S.Bytes.size() < S.Length() ? S.Bytes.size() : S.Length()) {}

std::optional<uint64_t> View::At(size_t Offset, size_t Width) const {
  if (!Has(Offset, Width) || Width > 8) {
    return std::nullopt;
  }
  uint64_t Value = 0;
  for (size_t I = 0; I < Width; ++I) {
    Value |= uint64_t{S.Bytes[Offset + I]} << (8 * I);
  }
  return Value;
}

const Field &View::Describe(std::string_view Name) const {
  if (Layout) {
    if (const Field *F = FieldOf(*Layout, Name)) {
      return *F;
    }
  }
  throw std::logic_error("no field \"" + std::string(Name) + "\" in the layout of Type " + std::to_string(S.Type()));
}

const Array &View::DescribeArray(std::string_view Name) const {
  if (Layout) {
    if (const Array *A = ArrayOf(*Layout, Name)) {
      return *A;
    }
  }
  throw std::logic_error("no array \"" + std::string(Name) + "\" in the layout of Type " + std::to_string(S.Type()));
}

std::optional<size_t> View::OffsetOf(const Field &F) const {
  if (!F.Follows) {
    return F.Offset;
  }
  auto Base = End(DescribeArray(F.Follows));
  if (!Base) {
    return std::nullopt;
  }
  return *Base + F.Offset;
}

std::optional<size_t> View::OffsetOf(std::string_view Name) const { return OffsetOf(Describe(Name)); }

std::optional<uint64_t> View::Value(const Field &F) const {
  auto Offset = OffsetOf(F);
  if (!Offset) {
    return std::nullopt;
  }
  auto Raw = At(*Offset, F.Width);
  if (!Raw) {
    return std::nullopt;
  }
  return *Raw >> F.Shift & F.Mask;
}

std::optional<uint64_t> View::Value(std::string_view Name) const { return Value(Describe(Name)); }

std::optional<std::string_view> View::Text(std::string_view Name) const {
  auto Number = Value(Name);
  if (!Number || *Number == 0) {
    return std::nullopt;
  }
  return StringAt(S, static_cast<unsigned>(*Number));
}

const char *View::ValueName(std::string_view Name) const {
  const Field &F = Describe(Name);
  auto Code = Value(F);
  return Code ? NameOf(F.Values, static_cast<unsigned>(*Code)) : nullptr;
}

std::optional<size_t> View::Count(const Array &A) const {
  if (!A.Count) {
    if (Limit < A.Offset) {
      return 0;
    }
    return (Limit - A.Offset) / A.Size;
  }
  auto Count = Value(A.Count);
  if (!Count) {
    return std::nullopt;
  }
  return static_cast<size_t>(*Count);
}

std::optional<size_t> View::RecordSize(const Array &A) const {
  if (!A.SizeField) {
    return A.Size;
  }
  auto Size = Value(A.SizeField);
  if (!Size) {
    return std::nullopt;
  }
  return static_cast<size_t>(*Size);
}

std::optional<size_t> View::RecordOffset(const Array &A, size_t I) const {
  auto Size = RecordSize(A);
  if (!Size) {
    return std::nullopt;
  }
  size_t Base = A.Offset;
  if (A.Follows) {
    auto After = End(DescribeArray(A.Follows));
    if (!After) {
      return std::nullopt;
    }
    Base += *After;
  }
  return Base + I * *Size;
}

std::optional<size_t> View::End(const Array &A) const {
  auto Count = this->Count(A);
  if (!Count) {
    return std::nullopt;
  }
  return RecordOffset(A, *Count);
}

std::optional<uint64_t> View::RecordValue(const Array &A, size_t I, const Field &F) const {
  if (auto Records = Count(A); !Records || I >= *Records) {
    return std::nullopt;
  }
  auto Offset = RecordOffset(A, I);
  if (!Offset) {
    return std::nullopt;
  }
  auto Raw = At(*Offset + F.Offset, F.Width);
  if (!Raw) {
    return std::nullopt;
  }
  return *Raw >> F.Shift & F.Mask;
}

std::optional<uint64_t> View::RecordValue(std::string_view ArrayName, size_t I, std::string_view FieldName) const {
  const Array &A = DescribeArray(ArrayName);
  const Field *F = FindIn(A.Record, FieldName);
  if (!F) {
    throw std::logic_error("no field \"" + std::string(FieldName) + "\" in array " + std::string(ArrayName));
  }
  return RecordValue(A, I, *F);
}

std::optional<std::string_view> StringAt(const Structure &S, unsigned Number) { return S.StringAt(Number); }

// ---------------------------------------------------------------------------------------------
// Shared facts

std::optional<AddressRange> RangeOf(const View &V) {
  const Field &StartField = V.Describe("Starting Address");
  auto Start = V.Value(StartField), End = V.Value("Ending Address");
  if (!Start || !End) {
    return std::nullopt;
  }
  AddressRange R;
  uint64_t First = *Start, Last = *End;
  // The kB start says when the byte-granular pair holds the range.
  if (V.UsesExtended(StartField.Name)) {
    auto ExtStart = V.Value(StartField.Extended), ExtEnd = V.Value(V.Describe("Ending Address").Extended);
    if (!ExtStart || !ExtEnd) {
      return std::nullopt;
    }
    First = *ExtStart;
    Last = *ExtEnd;
    R.Extended = true;
  }
  R.State = Last >= First ? AddressRange::Sound : Last + 1 == First ? AddressRange::Empty : AddressRange::Inverted;
  R.First = R.Extended ? First : First * 1024;
  R.Last = R.Extended ? Last : Last * 1024 + 1023;
  return R;
}

std::optional<uint64_t> DeviceBytes(const View &V) {
  const Field &SizeField = V.Describe("Size");
  auto Size = V.Value(SizeField);
  if (!Size || *Size == 0xFFFF) {
    return std::nullopt;  // unknown
  }
  if (*Size == SizeField.ExtendedWhen) {  // the extended size, in MB, holds it
    auto Extended = V.Value(SizeField.Extended);
    if (!Extended) {
      return std::nullopt;
    }
    return (*Extended & 0x7FFFFFFF) << 20;
  }
  return (*Size & 0x7FFF) << (*Size & 0x8000 ? 10 : 20);  // bit 15: kB, else MB
}

std::optional<uint64_t> ArrayCapacity(const View &V) {
  auto Kb = V.Value("Maximum Capacity");
  if (!Kb) {
    return std::nullopt;
  }
  if (V.UsesExtended("Maximum Capacity")) {
    return V.Value("Extended Maximum Capacity");  // in bytes
  }
  return *Kb << 10;
}

bool IsPciExpressSlot(uint8_t Type) {
  return (Type >= 0x1F && Type <= 0x23) || (Type >= 0xA5 && Type <= 0xC4 && Type != 0xB7);
}

bool HasSlotNumber(uint8_t Type) {
  return Type == 0x04 || Type == 0x05 || Type == 0x06 || (Type >= 0x0E && Type <= 0x13) || IsPciExpressSlot(Type);
}

bool IsPciFamilySlot(uint8_t Type) {
  return Type == 0x06 || (Type >= 0x0E && Type <= 0x28) || (Type >= 0xA0 && Type <= 0xC6);
}

}  // namespace smbios::layout
