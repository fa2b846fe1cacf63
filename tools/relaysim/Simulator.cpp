#include "tools/relaysim/Simulator.h"

#include "tools/common/Numbers.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace relaysim {

namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<bool> OnOff(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

std::string Hex(std::uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(v));
  return text;
}

const char* FormName(ReplyForm form) {
  switch (form) {
    case ReplyForm::NoDigits:
      return "no-digits";
    case ReplyForm::Empty:
      return "empty";
    case ReplyForm::Oversize:
      return "oversize";
    case ReplyForm::Normal:
      break;
  }
  return "normal";
}

}  // namespace

const char* const kCommandHelp =
    "Commands on standard input, one per line; each is answered with one line on standard\n"
    "output, \"ok ...\" or \"error: ...\":\n"
    "  status                       show inputs, outputs and faults\n"
    "  inputs MASK                  set the input byte (a clear bit is an active input)\n"
    "  outputs MASK                 set the output byte (a set bit is a relay on)\n"
    "  input N on|off               make input channel N (1-8) active or inactive\n"
    "  output N on|off              switch output channel N (1-8)\n"
    "  fault silent on|off          answer nothing\n"
    "  fault no-digits on|off       reply \"OK\" instead of the number\n"
    "  fault empty on|off           reply with an empty datagram\n"
    "  fault oversize on|off        reply with 9000 bytes\n"
    "  fault refuse-writes on|off   writes reply \"1\" and leave the outputs alone\n"
    "  fault ignore-writes on|off   writes reply \"0\" (taken) and leave the outputs alone\n"
    "  fault drop FRACTION          leave this fraction of requests unanswered (0-1)\n"
    "  fault delay MS               delay every reply (0 = off)\n"
    "  fault late-duplicate MS      send each reply again MS later (0 = off)\n"
    "  fault clear                  all faults off\n"
    "  wiggle SECONDS               walk the inputs every SECONDS (0 = stop)\n"
    "  help                         this list\n"
    "  quit                         end the simulator\n"
    "MASK is decimal (129), hexadecimal (0x81) or binary (0b10000001), 0 to 255.\n";

std::string Printable(std::string_view bytes) {
  std::string out = "\"";
  const std::size_t shown = bytes.size() > 40 ? 40 : bytes.size();
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(c));
      out += esc;
    }
  }
  out += "\"";
  if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string Simulator::Answer(const device::ParsedRequest& request) {
  std::string reply;
  switch (request.request) {
    case device::Request::ReadInputs:
      reply = device::ByteReplyBytes(inputs);
      break;
    case device::Request::ReadOutputs:
      reply = device::ByteReplyBytes(outputs);
      break;
    case device::Request::WriteOutputs:
      if (faults.refuseWrites) {
        reply = device::WriteReplyBytes(false);
      } else {
        if (!faults.ignoreWrites) outputs = request.value;
        reply = device::WriteReplyBytes(true);
      }
      break;
  }
  switch (faults.form) {
    case ReplyForm::NoDigits:
      return "OK";
    case ReplyForm::Empty:
      return {};
    case ReplyForm::Oversize:
      reply.resize(kOversizeBytes, ' ');
      return reply;
    case ReplyForm::Normal:
      break;
  }
  return reply;
}

void Simulator::WiggleStep() {
  inputs = static_cast<std::uint8_t>(inputs ^ (1u << wiggleChannel_));
  wiggleChannel_ = (wiggleChannel_ + 1) % 8;
}

std::string Simulator::Status() const {
  std::ostringstream s;
  s << "inputs " << Hex(inputs) << " outputs " << Hex(outputs) << " silent "
    << (faults.silent ? "on" : "off") << " reply " << FormName(faults.form) << " refuse-writes "
    << (faults.refuseWrites ? "on" : "off") << " ignore-writes "
    << (faults.ignoreWrites ? "on" : "off") << " drop " << faults.drop << " delay "
    << faults.delayMs << " late-duplicate " << faults.lateDuplicateMs << " wiggle "
    << wiggleSeconds;
  return s.str();
}

std::string Simulator::Command(std::string_view line) {
  const auto w = Words(line);
  if (w.empty()) return "error: empty command (try help)";
  const std::string_view verb = w[0];
  if (verb == "help" && w.size() == 1) {
    std::string text = kCommandHelp;
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    return "ok " + text;
  }
  if (verb == "status" && w.size() == 1) return "ok " + Status();
  if (verb == "quit" && w.size() == 1) {
    quitRequested = true;
    return "ok quitting";
  }
  if ((verb == "inputs" || verb == "outputs") && w.size() == 2) {
    const auto mask = cli::ParseMask(w[1]);
    if (!mask) return "error: MASK must be 0 to 255 (129, 0x81 or 0b10000001)";
    (verb == "inputs" ? inputs : outputs) = *mask;
    return "ok " + Status();
  }
  if ((verb == "input" || verb == "output") && w.size() == 3) {
    const auto channel = cli::ParseWhole(w[1], 1, 8);
    const auto on = OnOff(w[2]);
    if (!channel || !on) return "error: usage: " + std::string(verb) + " N on|off, N 1 to 8";
    const auto bit = static_cast<std::uint8_t>(1u << (*channel - 1));
    if (verb == "input") {
      // An active input reads as a clear bit.
      inputs =
          *on ? static_cast<std::uint8_t>(inputs & ~bit) : static_cast<std::uint8_t>(inputs | bit);
    } else {
      outputs = *on ? static_cast<std::uint8_t>(outputs | bit)
                    : static_cast<std::uint8_t>(outputs & ~bit);
    }
    return "ok " + Status();
  }
  if (verb == "wiggle" && w.size() == 2) {
    const auto seconds = cli::ParseDecimal(w[1], 0.0, 86400.0);
    if (!seconds) return "error: wiggle SECONDS, 0 to 86400";
    wiggleSeconds = *seconds;
    return "ok " + Status();
  }
  if (verb == "fault" && w.size() == 2 && w[1] == "clear") {
    faults = Faults{};
    return "ok " + Status();
  }
  if (verb == "fault" && w.size() == 3) {
    const std::string_view name = w[1];
    if (name == "drop") {
      const auto fraction = cli::ParseDecimal(w[2], 0.0, 1.0);
      if (!fraction) return "error: fault drop FRACTION, 0 to 1";
      faults.drop = *fraction;
      return "ok " + Status();
    }
    if (name == "delay" || name == "late-duplicate") {
      const auto ms = cli::ParseWhole(w[2], 0, 600000);
      if (!ms) return "error: fault " + std::string(name) + " MS, 0 to 600000";
      (name == "delay" ? faults.delayMs : faults.lateDuplicateMs) = static_cast<int>(*ms);
      return "ok " + Status();
    }
    const auto on = OnOff(w[2]);
    if (!on) return "error: fault " + std::string(name) + " on|off";
    if (name == "silent") {
      faults.silent = *on;
    } else if (name == "refuse-writes") {
      faults.refuseWrites = *on;
    } else if (name == "ignore-writes") {
      faults.ignoreWrites = *on;
    } else if (name == "no-digits" || name == "empty" || name == "oversize") {
      const ReplyForm form = name == "no-digits" ? ReplyForm::NoDigits
                             : name == "empty"   ? ReplyForm::Empty
                                                 : ReplyForm::Oversize;
      if (*on) {
        faults.form = form;
      } else if (faults.form == form) {
        faults.form = ReplyForm::Normal;
      }
    } else {
      return "error: unknown fault " + std::string(name) + " (try help)";
    }
    return "ok " + Status();
  }
  return "error: unknown command (try help)";
}

}  // namespace relaysim
