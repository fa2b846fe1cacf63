#pragma once
// The controllers one relayctl run talks to: -H values, configured names, host:port.

#include <cstdint>
#include <string>
#include <vector>

#include "fleet/ControllersFile.h"
#include "fleet/Engine.h"
#include "tools/relayctl/Options.h"

namespace relayctl {

struct Target {
  std::string label;                              // as the user named it, for output
  fleet::Endpoint where;                          // address as given, port
  const fleet::ControllerEntry* entry = nullptr;  // when named in the controllers file
  std::string address;        // numeric IPv4 after the lookup; empty when it failed
  std::string lookupError;    // why the lookup failed
  std::uint8_t channels = 0;  // the command's channels on this controller

  fleet::Endpoint Numeric() const { return {address.empty() ? where.host : address, where.port}; }
  // "10.0.0.5:7070", or "rack1 (10.0.0.5:7070)" for a configured name.
  std::string Where() const;
};

// The JSON members that say which controller a record is about (after "host"):
// "address":"10.0.0.5","port":7070.
std::string TargetFields(const Target& target);

struct TargetList {
  std::vector<Target> targets;
  std::string error;  // a usage error; empty when good
};

// One target per -H value in order ("all" stands for every configured controller);
// defaultPort for hosts given without one. Names and channels are checked, nothing is sent.
TargetList ResolveTargets(const Options& options, const fleet::ControllersFile& controllers,
                          int defaultPort);

// Looks up every target's address once (names through the system resolver).
void LookUpAddresses(std::vector<Target>& targets);

}  // namespace relayctl
