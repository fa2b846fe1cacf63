#pragma once
// The channel and mask arguments of relayctl.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/ControllersFile.h"
#include "tools/common/Numbers.h"

namespace relayctl {

struct ChannelList {
  std::uint8_t mask = 0;  // bit i-1 for channel i
  std::string error;      // set when the words are not a channel list
  bool ok() const { return error.empty(); }
};

// Words like "3", "1-4", "2,5-6" or "all"; channels 1 to 8. At least one channel.
// With a controller, its channel names stand for their channels too ("pump,3").
ChannelList ParseChannelList(const std::vector<std::string>& words,
                             const fleet::ControllerEntry* controller = nullptr);

// An output byte: the mask forms all the tools share.
using cli::ParseMask;

// The channels of a mask in ascending order.
std::vector<int> ChannelsOf(std::uint8_t mask);

}  // namespace relayctl
