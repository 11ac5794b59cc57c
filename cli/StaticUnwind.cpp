// SPDX-License-Identifier: BSD-2-Clause-Patent
// The static link's start files register the program's unwind tables with the
// unwinder at start-up; the first exception then sorts every frame description
// of the program (about 20 M instructions, more than a whole decode). The link
// wraps the registration into these no-ops (cli/CMakeLists.txt), so the
// unwinder finds frames through the binary-search index the linker writes
// (PT_GNU_EH_FRAME), as it does in a dynamically linked program.
extern "C" {
void __wrap___register_frame_info(const void *, void *) {}
void *__wrap___deregister_frame_info(const void *) { return nullptr; }
}
