// relaysim: a stand-in for the power controller on UDP, for demos and tests.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/relaysim/Console.h"
#include "tools/relaysim/Options.h"
#include "tools/relaysim/Server.h"

namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "relaysim: %s\nTry 'relaysim --help'.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const relaysim::ParsedCommandLine parsed =
      relaysim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) return UsageError(parsed.error);
  if (parsed.options.help) {
    std::fputs(relaysim::UsageText().c_str(), stdout);
    // Output that could not be written is a failure, never a silent success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "relaysim: cannot write the output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }

  // Before any socket: see StartConsole.
  std::string error;
  if (!relaysim::StartConsole(error)) {
    std::fprintf(stderr, "relaysim: %s\n", error.c_str());
    return 1;
  }
  relaysim::Server server(parsed.options);
  bool usage = false;
  if (!server.Open(error, usage)) {
    if (usage) return UsageError(error);
    std::fprintf(stderr, "relaysim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.ListeningLine().c_str());
  std::fflush(stdout);
  return server.Run();
}
