#include "tools/relaybridge/Options.h"

#include <string_view>

namespace relaybridge {

namespace {

constexpr cli::Syntax kSyntax{
    "relaybridge", "[--config FILE]",
    "Bridges the power controllers named in FILE to an MQTT broker, with Home Assistant\n"
    "discovery. FILE is relayctl's controllers file (default: $XDG_CONFIG_HOME/relayctl/\n"
    "controllers.ini): one section per controller ([rack1] with address=, port=, name1=\n"
    "... name8=) and an [mqtt] section with host, port, bridge_id, client_id, base_topic,\n"
    "discovery_prefix, ha_status_topic, username, password_file, ca_file and interval\n"
    "(seconds). Several bridges share a broker, each with its own bridge_id (default: the\n"
    "host name); a controller served by another bridge that is online stops it (exit 2).\n"
    "An [http] section (listen, users_file, anonymous_read, read_only, cert_file,\n"
    "key_file, timeout) serves them over HTTP too; with it and no [mqtt], no broker.\n",
    "Exit status: 0 after SIGTERM or SIGINT, 2 for a bad command line or configuration\n"
    "or a controller that another online bridge serves, 1 for any other failure.\n"
    "See relaybridge(1) for the topics.\n"};

const cli::Option<Options> kOptions[] = {
    {{"--config", "FILE", "the configuration file", cli::Complete::File},
     [](Options& o, std::string_view value) {
       o.configPath = std::string(value);
       return std::string();
     }},
    {{"--help", "", "this text", cli::Complete::Nothing, "Options", true},
     [](Options& o, std::string_view) {
       o.help = true;
       return std::string();
     }},
    {{"--version", "", "the version", cli::Complete::Nothing, "Options", true},
     [](Options& o, std::string_view) {
       o.version = true;
       return std::string();
     }},
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  return cli::Parse(kSyntax, kOptions, args);
}

std::vector<cli::OptionRow> OptionTable() {
  return cli::RowsOf(kOptions);
}

std::string UsageText() {
  return cli::HelpText(kSyntax, OptionTable());
}

}  // namespace relaybridge
