// relayctl: read and switch the controller's relays from scripts.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fleet/ControllersFile.h"
#include "fleet/Engine.h"
#include "tools/relayctl/Commands.h"
#include "tools/relayctl/DefaultHost.h"
#include "tools/relayctl/Format.h"
#include "tools/relayctl/Options.h"
#include "tools/relayctl/Sink.h"
#include "tools/relayctl/Targets.h"
#include "tools/relayctl/Watch.h"

using namespace relayctl;

namespace {

int UsageError(const std::string& message) {
  FileSink(stderr) << "relayctl: " + message + "\nTry 'relayctl --help'.\n";
  return kUsage;
}

// Output that could not be written is a failure, never a silent success.
int Finish(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "relayctl: cannot write the output: %s\n", std::strerror(errno));
    return kFailed;
  }
  return code;
}

// names: the configured controllers, or one controller's channel names.
int ListNames(const Options& options, const fleet::ControllersFile& file) {
  FileSink out(stdout);
  if (options.controllerName.empty()) {
    for (const fleet::ControllerEntry& entry : file.controllers) out << entry.name << '\n';
    return kOk;
  }
  const fleet::ControllerEntry* entry = file.Find(options.controllerName);
  if (!entry) {
    return UsageError("names: no controller named '" + options.controllerName + "'" +
                      (file.path.empty() ? std::string() : " in " + file.path));
  }
  for (std::size_t i = 0; i < entry->channelNames.size(); ++i) {
    if (!entry->channelNames[i].empty()) {
      out << std::to_string(i + 1) << ' ' << entry->channelNames[i] << '\n';
    }
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedCommandLine parsed =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) return UsageError(parsed.error);
  Options options = parsed.options;
  if (options.help) {
    FileSink(stdout) << UsageText();
    return Finish(kOk);
  }
  if (options.version) {
    FileSink(stdout) << VersionText();
    return Finish(kOk);
  }

  const bool configGiven = !options.configPath.empty();
  const fleet::ControllersLoad config = fleet::LoadControllers(
      configGiven ? options.configPath : fleet::DefaultControllersPath(), configGiven);
  if (!config.ok()) return UsageError(config.error);
  if (options.command == "names") return Finish(ListNames(options, config.file));

  int defaultPort = options.port;
  if (!options.portGiven) {
    const char* envPort = std::getenv("RELAYCTL_PORT");
    if (envPort && *envPort) {
      const std::optional<int> port = ParsePort(envPort);
      if (!port) return UsageError(std::string("bad RELAYCTL_PORT '") + envPort + "' (1 to 65535)");
      defaultPort = *port;
    }
  }
  if (options.hosts.empty()) {
    const DefaultHost found = FindDefaultHost(std::getenv("RELAYCTL_HOST"), "relaypanel.ini");
    if (!found.error.empty()) return UsageError(found.error);
    options.hosts.push_back(found.host);
  }
  TargetList list = ResolveTargets(options, config.file, defaultPort);
  if (!list.error.empty()) return UsageError(list.error);
  LookUpAddresses(list.targets);

  const fleet::Engine engine(fleet::Limits{options.timeoutMs, options.retries});
  FileSink out(stdout);
  FileSink err(stderr);
  Printer printer(out, options.json, options.quiet, list.targets.size() > 1);
  if (options.command == "watch") {
    return Finish(RunWatch(options, list.targets, engine, printer, out, err));
  }
  return Finish(RunCommand(options, list.targets, engine, printer, err));
}
