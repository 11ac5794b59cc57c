// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated BMC served to QEMU's ipmi-bmc-extern over a Unix socket, in
// the OpenIPMI VM serial protocol.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/Config.h"

namespace cli {

// Ways the BMC can misbehave on the wire, to test the firmware's transport.
enum class BmcMisbehaviour {
  None,
  Garbage,          // answers with bytes that are no frame
  BadChecksum,      // answers with a wrong checksum
  LongFrame,        // answers with a frame longer than 300 bytes
  CloseMidMessage,  // sends half an answer and closes the socket
};

constexpr double mMaxBmcTimeoutSeconds = 3600;

struct BmcServeOptions {
  std::string SocketPath;
  double TimeoutSeconds = 300;  // the whole session, connection wait included; at most an hour
  BmcMisbehaviour Misbehave = BmcMisbehaviour::None;
  unsigned MisbehaveAfter = 0;  // requests answered normally first
  // Bytes of an unfinished frame followed by nothing for this long are
  // dropped (and recorded) when more come, so a stray fragment cannot take
  // the next request's place.
  unsigned FrameIdleMs = 1000;
  // A peer that sends nothing this long after connecting is dropped and the
  // next one awaited, so a silent client cannot hold the only session.
  unsigned SilentPeerMs = 10000;
  // A descriptor that turns readable (or hung up) when the session should
  // end at once: the harness closes it when its QEMU has gone. -1: none.
  int StopFd = -1;
};

bool ParseMisbehaviour(const std::string &Text, BmcMisbehaviour &Out);
// The names --misbehave takes, in the order of the kinds.
std::vector<std::string> MisbehaviourNames();

// Listens on the socket, serves one connection until the peer closes it, the
// time runs out or a stop is requested (SIGINT, SIGTERM, SIGHUP: see
// cli/Signals.h), and fills Record with what was asked. Returns false with
// Error for a timeout that is not a number of seconds in range, or a socket
// that cannot be set up (one a live server holds among them); a session that
// timed out is not an error (Record says so).
bool ServeBmc(const sim::IpmiConfig &Config, const BmcServeOptions &Options, nlohmann::ordered_json &Record,
              std::string &Error);

}  // namespace cli
