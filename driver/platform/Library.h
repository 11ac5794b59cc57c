// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware library the driver is built on: service-table pointers, memory
// and ASCII string operations, bounded formatted printing, debug output over
// the 16550 debug UART, pool allocation, HOB lookup and PCD access.
#pragma once

#include "driver/platform/Hob.h"
#include "driver/platform/SystemTable.h"
#include "driver/platform/Uefi.h"

// Service tables, recorded by the library start-up.
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Debug levels and the build's level mask. The mask is a patchable image
// value, so a loader may override it without a rebuild.
#define DEBUG_INFO 0x00000040U
#define DEBUG_ERROR 0x80000000U
#define DEBUG_PRINT_ERROR_LEVEL_DEFAULT 0x80000004U
#define DEBUG_MESSAGE_BUFFER_SIZE 256
extern UINT32 gDebugPrintErrorLevel;

// Port I/O: each host supplies these two.
UINT8 IoRead8(UINT16 Port);
VOID IoWrite8(UINT16 Port, UINT8 Value);

// 16550 debug UART.
#define SERIAL_PORT_BASE 0x2F8
#define SERIAL_PORT_BAUD_RATE 115200U
#define SERIAL_PORT_CLOCK 1843200U
EFI_STATUS SerialPortInitialize(VOID);
UINTN SerialPortWrite(const UINT8 *Buffer, UINTN Length);

// Memory.
VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
INTN CompareMem(const VOID *A, const VOID *B, UINTN Length);
BOOLEAN CompareGuid(const EFI_GUID *A, const EFI_GUID *B);

// ASCII strings.
UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize);
INTN AsciiStrCmp(const CHAR8 *A, const CHAR8 *B);
INTN AsciiStrnCmp(const CHAR8 *A, const CHAR8 *B, UINTN Length);
// Copies Source with its NUL into Destination of DestMax bytes; fails without
// writing past DestMax when it does not fit.
EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
// Copies at most Length characters of Source, then a NUL.
EFI_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);

// Bit fields, bits StartBit..EndBit inclusive.
UINT8 BitFieldRead8(UINT8 Operand, UINTN StartBit, UINTN EndBit);
UINT16 BitFieldRead16(UINT16 Operand, UINTN StartBit, UINTN EndBit);
UINT32 BitFieldRead32(UINT32 Operand, UINTN StartBit, UINTN EndBit);

// Formatted printing into a bounded buffer of BufferSize bytes (NUL included).
// Conversions: %a (CHAR8 *), %c, %d, %u, %x, %X, %r (EFI_STATUS), %%; the l
// modifier for 64-bit values; a width and the 0 and - flags. Hex digits are
// upper case. The output is always NUL-terminated; the result is the number
// of characters written, NUL not counted.
UINTN AsciiSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);
UINTN AsciiVSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, va_list Marker);
const CHAR8 *StatusName(EFI_STATUS Status);

// Debug output.
VOID DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...);
BOOLEAN DebugPrintLevelEnabled(UINTN ErrorLevel);
VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
#define ASSERT_EFI_ERROR(Status)                                   \
  do {                                                             \
    if (EFI_ERROR(Status)) {                                       \
      DebugAssert(__FILE__, __LINE__, "!EFI_ERROR (" #Status ")"); \
    }                                                              \
  } while (0)

// Pool memory (boot-services data).
VOID *AllocatePool(UINTN Size);
VOID *AllocateZeroPool(UINTN Size);
VOID FreePool(VOID *Buffer);

// Protocols and events: the driver above platform/ reaches the boot services
// only through these, so one place says which services it uses.
EFI_STATUS LocateProtocolInterface(EFI_GUID *Protocol, VOID **Interface);
// Every handle that carries Protocol, in a pool array the caller frees.
EFI_STATUS LocateProtocolHandles(EFI_GUID *Protocol, UINTN *HandleCount, EFI_HANDLE **Handles);
EFI_STATUS GetProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
// A notify-signal event at TPL_CALLBACK in the event group Group.
EFI_STATUS CreateGroupNotifyEvent(EFI_GUID *Group, EFI_EVENT_NOTIFY Notify, EFI_EVENT *Event);
EFI_STATUS CloseEvent(EFI_EVENT Event);

// HOB list.
extern VOID *gHobList;
EFI_STATUS HobLibConstructor(VOID);
VOID *GetHobList(VOID);
VOID *GetNextGuidHob(const EFI_GUID *Guid, const VOID *HobStart);
VOID *GetFirstGuidHob(const EFI_GUID *Guid);

// PCD access through the PCD protocol, located on first use.
UINT32 PcdGet32(UINTN TokenNumber);
BOOLEAN PcdGetBool(UINTN TokenNumber);

// Library start-up and shut-down run by the image entry.
VOID ProcessLibraryConstructorList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID ProcessLibraryDestructorList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

template <typename T, UINTN N>
constexpr UINTN ARRAY_SIZE(T (&)[N]) {
  return N;
}
