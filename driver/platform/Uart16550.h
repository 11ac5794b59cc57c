// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 16550 UART's registers, as offsets from its I/O base, and the bits the
// debug port and the simulator's model of it use.
#pragma once

#include "driver/platform/Uefi.h"

enum UART_REGISTER : UINT8 {
  UART_THR = 0,  // transmit holding / receive buffer; divisor low with DLAB
  UART_IER = 1,  // interrupt enable; divisor high with DLAB
  UART_FCR = 2,  // FIFO control (write) / interrupt identification (read)
  UART_LCR = 3,  // line control
  UART_MCR = 4,  // modem control
  UART_LSR = 5,  // line status
  UART_MSR = 6,  // modem status
  UART_SCR = 7,  // scratch
  UART_REGISTER_COUNT = 8,
};

#define UART_LCR_DLAB 0x80         // divisor latch access
#define UART_LCR_8N1 0x03          // 8 data bits, no parity, 1 stop bit
#define UART_LCR_FORMAT_MASK 0x3F  // word length, stop bits, parity
#define UART_FCR_ENABLE_AND_CLEAR 0x07
#define UART_MCR_DTR_RTS 0x03
#define UART_LSR_THR_EMPTY 0x20
#define UART_LSR_TRANSMITTER_EMPTY 0x40
#define UART_IIR_FIFOS_NO_INTERRUPT 0xC1  // FIFOs enabled, no interrupt pending
#define UART_MSR_CTS_DSR_DCD 0xB0         // clear to send, data set ready, carrier detect
