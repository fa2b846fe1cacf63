// The top-level error display: an error that escapes one event is shown in a message box
// captioned with the application title, and the program goes on. Once the close has been
// accepted it also goes to stderr; while the system ends the program, only there.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/MainForm.h"

namespace app {

namespace {

// Shown when something that is not a std::exception escapes a handler.
constexpr const char* kUnknownError = "Unknown error";

}  // namespace

std::string TForm1::DisplayText(const std::string& message) {
  // A message already ending in "." or a lower code (such as "!", "," or a space) is
  // shown as it is; anything else gets a full stop.
  if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + ".";
}

std::optional<std::string> TForm1::Catch(const std::function<void()>& event) {
  try {
    event();
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (...) {
    return std::string(kUnknownError);
  }
}

void TForm1::Report(const std::string& message) {
  const std::string text = DisplayText(message);
  // After the close was accepted the program is about to end: a script or a service that
  // started it must find the failure too, not only whoever sits at the screen.
  if (closing_ || systemEnding_) {
    std::fprintf(stderr, "%s: %s\n", kApplicationTitle, text.c_str());
    std::fflush(stderr);
  }
  // The system is ending the program: nobody may be there to close a box.
  if (systemEnding_) return;
  platform.ShowMessage(kApplicationTitle, MessageIcon::Stop, text);
}

void TForm1::Deliver(const std::function<void()>& event) {
  if (const std::optional<std::string> message = Catch(event)) Report(*message);
}

}  // namespace app
