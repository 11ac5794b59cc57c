// SPDX-License-Identifier: BSD-2-Clause-Patent
// Debug output: each message is formatted into one bounded buffer and sent to
// the 16550 debug UART.
#include "driver/platform/Library.h"
#include "driver/platform/Uart16550.h"

DRIVER_STATE UINT32 gDebugPrintErrorLevel = DEBUG_PRINT_ERROR_LEVEL_DEFAULT;

namespace {
constexpr UINT16 mUartThr = SERIAL_PORT_BASE + UART_THR;
constexpr UINT16 mUartIer = SERIAL_PORT_BASE + UART_IER;
constexpr UINT16 mUartFcr = SERIAL_PORT_BASE + UART_FCR;
constexpr UINT16 mUartLcr = SERIAL_PORT_BASE + UART_LCR;
constexpr UINT16 mUartMcr = SERIAL_PORT_BASE + UART_MCR;
constexpr UINT16 mUartLsr = SERIAL_PORT_BASE + UART_LSR;
// A UART that never drains must not hang the boot: give up on a byte after this many polls.
constexpr UINTN mTransmitPollLimit = 100000;
constexpr UINT16 mDivisor = SERIAL_PORT_CLOCK / (16 * SERIAL_PORT_BAUD_RATE);
static_assert(mDivisor == 1);
}  // namespace

EFI_STATUS SerialPortInitialize(VOID) {
  IoWrite8(mUartLcr, UART_LCR_DLAB);
  IoWrite8(mUartThr, (UINT8)(mDivisor & 0xFF));
  IoWrite8(mUartIer, (UINT8)(mDivisor >> 8));
  IoWrite8(mUartLcr, UART_LCR_8N1);
  IoWrite8(mUartIer, 0x00);
  IoWrite8(mUartFcr, UART_FCR_ENABLE_AND_CLEAR);
  IoWrite8(mUartMcr, UART_MCR_DTR_RTS);
  return EFI_SUCCESS;
}

UINTN SerialPortWrite(const UINT8 *Buffer, UINTN Length) {
  UINTN Written = 0;
  for (; Written < Length; Written++) {
    UINTN Polls = 0;
    while ((IoRead8(mUartLsr) & UART_LSR_THR_EMPTY) == 0) {
      if (++Polls >= mTransmitPollLimit) {
        return Written;
      }
    }
    IoWrite8(mUartThr, Buffer[Written]);
  }
  return Written;
}

BOOLEAN DebugPrintLevelEnabled(UINTN ErrorLevel) { return (ErrorLevel & gDebugPrintErrorLevel) != 0; }

VOID DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  if (!DebugPrintLevelEnabled(ErrorLevel)) {
    return;
  }
  CHAR8 Buffer[DEBUG_MESSAGE_BUFFER_SIZE];
  UINTN Prefix = 0;
  if ((ErrorLevel & DEBUG_ERROR) != 0) {
    Buffer[0] = 'E';
    Buffer[1] = ':';
    Prefix = 2;
  }
  va_list Marker;
  va_start(Marker, Format);
  UINTN Length = AsciiVSPrint(Buffer + Prefix, sizeof(Buffer) - Prefix, Format, Marker);
  va_end(Marker);
  SerialPortWrite((const UINT8 *)Buffer, Prefix + Length);
}

VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  DebugPrint(DEBUG_ERROR, "ASSERT %a(%d): %a\n", FileName, (int)LineNumber, Description);
}
