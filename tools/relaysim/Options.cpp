#include "tools/relaysim/Options.h"

#include <string_view>

#include "tools/common/Numbers.h"

namespace relaysim {

namespace {

// One option: its name, whether a value follows, and what it does with it. Returns a
// usage error, or nothing.
struct Rule {
  std::string_view name;
  bool takesValue;
  std::string (*apply)(Options& options, std::string_view value);
};

std::string SetMask(std::uint8_t& target, std::string_view name, std::string_view value) {
  const auto mask = cli::ParseMask(value);
  if (!mask) return std::string(name) + " must be a MASK " + cli::kMaskForms;
  target = *mask;
  return {};
}

std::string SetMilliseconds(int& target, std::string_view name, std::string_view value) {
  const auto ms = cli::ParseWhole(value, 0, 600000);
  if (!ms) return std::string(name) + " must be milliseconds 0 to 600000";
  target = static_cast<int>(*ms);
  return {};
}

std::string SetFraction(double& target, std::string_view name, std::string_view value) {
  const auto fraction = cli::ParseDecimal(value, 0.0, 1.0);
  if (!fraction) return std::string(name) + " must be a fraction 0 to 1";
  target = *fraction;
  return {};
}

std::string SetForm(Options& o, ReplyForm form) {
  if (o.initial.faults.form != ReplyForm::Normal && o.initial.faults.form != form) {
    return "give only one of --no-digits, --empty and --oversize";
  }
  o.initial.faults.form = form;
  return {};
}

const Rule kRules[] = {
    {"--help", false,
     [](Options& o, std::string_view) {
       o.help = true;
       return std::string();
     }},
    {"-h", false,
     [](Options& o, std::string_view) {
       o.help = true;
       return std::string();
     }},
    {"--bind", true,
     [](Options& o, std::string_view v) {
       o.bind = std::string(v);
       return std::string();
     }},
    {"--port", true,
     [](Options& o, std::string_view v) {
       const auto port = cli::ParseWhole(v, 0, 65535);
       if (!port) return std::string("--port must be 0 to 65535");
       o.port = static_cast<int>(*port);
       return std::string();
     }},
    {"--outputs", true,
     [](Options& o, std::string_view v) { return SetMask(o.initial.outputs, "--outputs", v); }},
    {"--inputs", true,
     [](Options& o, std::string_view v) { return SetMask(o.initial.inputs, "--inputs", v); }},
    {"--silent", false,
     [](Options& o, std::string_view) {
       o.initial.faults.silent = true;
       return std::string();
     }},
    {"--drop", true,
     [](Options& o, std::string_view v) {
       return SetFraction(o.initial.faults.drop, "--drop", v);
     }},
    {"--seed", true,
     [](Options& o, std::string_view v) {
       const auto seed = cli::ParseWhole(v, 0, 4294967295LL);
       if (!seed) return std::string("--seed must be a whole number 0 to 4294967295");
       o.seed = static_cast<unsigned long>(*seed);
       return std::string();
     }},
    {"--delay", true,
     [](Options& o, std::string_view v) {
       return SetMilliseconds(o.initial.faults.delayMs, "--delay", v);
     }},
    {"--late-duplicate", true,
     [](Options& o, std::string_view v) {
       return SetMilliseconds(o.initial.faults.lateDuplicateMs, "--late-duplicate", v);
     }},
    {"--no-digits", false,
     [](Options& o, std::string_view) { return SetForm(o, ReplyForm::NoDigits); }},
    {"--empty", false, [](Options& o, std::string_view) { return SetForm(o, ReplyForm::Empty); }},
    {"--oversize", false,
     [](Options& o, std::string_view) { return SetForm(o, ReplyForm::Oversize); }},
    {"--refuse-writes", false,
     [](Options& o, std::string_view) {
       o.initial.faults.refuseWrites = true;
       return std::string();
     }},
    {"--ignore-writes", false,
     [](Options& o, std::string_view) {
       o.initial.faults.ignoreWrites = true;
       return std::string();
     }},
    {"--wiggle", true,
     [](Options& o, std::string_view v) {
       const auto seconds = cli::ParseDecimal(v, 0.001, 86400.0);
       if (!seconds) return std::string("--wiggle must be seconds, more than 0 and at most 86400");
       o.initial.wiggleSeconds = *seconds;
       return std::string();
     }},
    {"--controllers", true,
     [](Options& o, std::string_view v) {
       const auto count = cli::ParseWhole(v, 1, 4096);
       if (!count) return std::string("--controllers must be 1 to 4096");
       o.controllers = static_cast<int>(*count);
       return std::string();
     }},
    {"--silent-fraction", true,
     [](Options& o, std::string_view v) {
       return SetFraction(o.silentFraction, "--silent-fraction", v);
     }},
    {"--delayed-fraction", true,
     [](Options& o, std::string_view v) {
       return SetFraction(o.delayedFraction, "--delayed-fraction", v);
     }},
    {"--quiet", false,
     [](Options& o, std::string_view) {
       o.quiet = true;
       return std::string();
     }},
};

const Rule* FindRule(std::string_view name) {
  for (const Rule& rule : kRules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const Rule* rule = FindRule(name);
    if (rule == nullptr) {
      parsed.error = "unknown argument '" + args[i] + "'";
      return parsed;
    }
    if (rule->takesValue && !hasValue) {
      if (i + 1 >= args.size()) {
        parsed.error = name + " needs a value";
        return parsed;
      }
      value = args[++i];
    } else if (!rule->takesValue && hasValue) {
      parsed.error = name + " takes no value";
      return parsed;
    }
    parsed.error = rule->apply(parsed.options, value);
    if (!parsed.ok()) return parsed;
    // --help wins over whatever follows, as it always did.
    if (parsed.options.help) return parsed;
  }
  return parsed;
}

}  // namespace relaysim
