#pragma once
// Waiting on files another process writes (its log, a record file, a settings file): the
// condition is checked again each time something in the files' folders changes, never on
// a timer.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace support {

// Waits until done() holds, checking it at once and again after every change (a write, a
// new, renamed, removed or closed file) in the folders of these paths; false when it still
// does not hold after limit. Throws when the folders cannot be watched.
bool WaitForFiles(const std::vector<std::string>& paths, const std::function<bool()>& done,
                  std::chrono::milliseconds limit);

// Waits until the file at path exists and its bytes contain text.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit);

}  // namespace support
