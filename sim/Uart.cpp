// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/Uart.h"

#include "host/Format.h"

namespace sim {

using host::Format;

namespace {

// 115200 baud from the 1.8432 MHz clock.
constexpr uint16_t mDivisor115200 = 1;

}  // namespace

uint8_t Uart::Read(uint16_t Port) {
  if (!Decodes(Port)) {
    mReport.Violation(Format("port read of 0x%X", Port));
    return 0xFF;
  }
  unsigned Register = Port - mBase;
  switch (Register) {
  case UART_THR:
    return Dlab() ? static_cast<uint8_t>(mDivisor & 0xFF) : 0;
  case UART_IER:
    return Dlab() ? static_cast<uint8_t>(mDivisor >> 8) : mRegisters[UART_IER];
  case UART_FCR:
    return UART_IIR_FIFOS_NO_INTERRUPT;
  case UART_LSR:
    return UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY;  // the model sends at once
  case UART_MSR:
    return UART_MSR_CTS_DSR_DCD;
  default:
    return mRegisters[Register];
  }
}

void Uart::Write(uint16_t Port, uint8_t Value) {
  if (!Decodes(Port)) {
    mReport.Violation(Format("port write of 0x%X to 0x%X", Value, Port));
    return;
  }
  unsigned Register = Port - mBase;
  if (Register == UART_THR && Dlab()) {
    mDivisor = static_cast<uint16_t>((mDivisor & 0xFF00) | Value);
    return;
  }
  if (Register == UART_IER && Dlab()) {
    mDivisor = static_cast<uint16_t>((mDivisor & 0x00FF) | (Value << 8));
    return;
  }
  if (Register == UART_THR) {
    if (!mReady) {
      if (mDivisor != mDivisor115200 || (mRegisters[UART_LCR] & UART_LCR_FORMAT_MASK) != UART_LCR_8N1) {
        mReport.Violation("serial byte sent before the UART was set to 115200 8N1");
      }
      mReady = true;
    }
    mOutput.push_back(static_cast<char>(Value));
    return;
  }
  mRegisters[Register] = Value;
}

}  // namespace sim
