#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause-Patent
# A stand-in for qemu-system-x86_64 that fails the ways a real one does here,
# for the harness's own tests (FAKE_QEMU picks the way):
#   exit         an option QEMU refuses: a message and exit status 1 at once
#   cpu-stopped  KVM's internal error on OVMF's first instructions, as this
#                machine's QEMU prints it; then QEMU stays up with the CPU paused
case "$FAKE_QEMU" in
exit)
  echo "qemu-system-x86_64: -device isa-ipmi-kcs: Property 'isa-ipmi-kcs.bmc' can't find value 'bmc0'" >&2
  exit 1
  ;;
cpu-stopped)
  {
    echo "KVM internal error. Suberror: 1"
    echo "extra data[0]: 0x0000000000000001"
    echo "emulation failure"
    echo "EAX=00000000 EBX=00807000 ECX=00000001 EDX=00807154"
  } >&2
  exec sleep 600
  ;;
*)
  echo "fake-qemu.sh: FAKE_QEMU must be exit or cpu-stopped" >&2
  exit 2
  ;;
esac
