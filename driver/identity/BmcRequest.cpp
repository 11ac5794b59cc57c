// SPDX-License-Identifier: BSD-2-Clause-Patent
// The request/answer exchange the identity records make with the BMC.
#include "driver/identity/Identity.h"

namespace {

constexpr UINTN mCompletionCodeByte = 2;

}  // namespace

EFI_STATUS SendBmcRequest(IPMI_PROTOCOL *Ipmi, UINT8 *Request, UINT32 RequestSize, UINT8 *Response,
                          UINT32 ResponseSize) {
  UINT32 ResponseLength = ResponseSize;
  UINT64 Reserved = 0;
  EFI_STATUS Status = Ipmi->SendCommand(Ipmi, Request, RequestSize, 0, 0, Response, &ResponseLength, 0, &Reserved);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ResponseLength != ResponseSize || ResponseSize <= mCompletionCodeByte ||
      Response[mCompletionCodeByte] != IPMI_COMPLETION_CODE_NORMAL) {
    return EFI_ABORTED;
  }
  return EFI_SUCCESS;
}
