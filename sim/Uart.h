// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 16550 debug UART: the driver's only port I/O. Bytes written to the
// transmit register, once the port is set to 115200 8N1, are the serial log.
#pragma once

#include <cstdint>
#include <string>

#include "driver/platform/Uart16550.h"
#include "sim/RunRecorder.h"

namespace sim {

class Uart {
 public:
  Uart(uint16_t Base, RunRecorder &Report) : mBase(Base), mReport(Report) {}

  uint8_t Read(uint16_t Port);
  void Write(uint16_t Port, uint8_t Value);
  const std::string &Output() const { return mOutput; }

 private:
  bool Decodes(uint16_t Port) const { return Port >= mBase && Port < mBase + UART_REGISTER_COUNT; }
  bool Dlab() const { return (mRegisters[UART_LCR] & UART_LCR_DLAB) != 0; }

  uint16_t mBase;
  RunRecorder &mReport;
  uint8_t mRegisters[UART_REGISTER_COUNT]{};
  uint16_t mDivisor = 0;
  bool mReady = false;
  std::string mOutput;
};

}  // namespace sim
