#pragma once
// One line on standard error per event, whole lines only (the journal takes each line as
// one entry). Bytes that would break the line (controls, line ends) are written as \xNN.

#include <string>
#include <string_view>

namespace relaybridge {

void Log(std::string_view line);
// Text from outside (payloads, topics) made safe for one log line, cut at 200 bytes.
std::string Quote(std::string_view text);

}  // namespace relaybridge
