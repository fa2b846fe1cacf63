#include "Exposition.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace bridgetest {

namespace {

[[noreturn]] void Bad(const std::string& line) {
  throw std::runtime_error("not a sample line: " + line);
}

// name{key="value",...} value [timestamp]
Sample ReadLine(const std::string& line) {
  Sample sample;
  std::size_t at = line.find_first_of("{ ");
  if (at == std::string::npos) Bad(line);
  sample.name = line.substr(0, at);
  if (line[at] == '{') {
    ++at;
    while (at < line.size() && line[at] != '}') {
      const std::size_t equals = line.find("=\"", at);
      if (equals == std::string::npos) Bad(line);
      const std::string key = line.substr(at, equals - at);
      std::string value;
      at = equals + 2;
      for (; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\') {
          value += line[at];
          continue;
        }
        if (++at >= line.size()) Bad(line);
        value += line[at] == 'n' ? '\n' : line[at];
      }
      if (at >= line.size()) Bad(line);
      // An empty label is no label, to Prometheus.
      if (!value.empty()) sample.labels[key] = value;
      ++at;  // the closing quote
      if (at < line.size() && line[at] == ',') ++at;
    }
    if (at >= line.size()) Bad(line);
    ++at;  // the closing brace
  }
  std::istringstream rest(line.substr(at));
  std::string number;
  if (!(rest >> number)) Bad(line);
  try {
    sample.value = std::stod(number);
  } catch (const std::exception&) {
    Bad(line);
  }
  return sample;
}

Labels WithoutEmpty(Labels labels) {
  std::erase_if(labels, [](const auto& label) { return label.second.empty(); });
  return labels;
}

bool Includes(const Labels& all, const Labels& some) {
  for (const auto& [key, value] : some) {
    const auto it = all.find(key);
    if (value.empty() ? it != all.end() : it == all.end() || it->second != value) return false;
  }
  return true;
}

}  // namespace

std::vector<Sample> ReadExposition(const std::string& text) {
  std::vector<Sample> samples;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    samples.push_back(ReadLine(line));
  }
  return samples;
}

std::vector<Sample> Matching(const std::vector<Sample>& samples, const std::string& name,
                             const Labels& labels) {
  std::vector<Sample> found;
  for (const Sample& sample : samples) {
    if (sample.name == name && Includes(sample.labels, labels)) {
      found.push_back(sample);
    }
  }
  return found;
}

std::optional<double> Value(const std::vector<Sample>& samples, const std::string& name,
                            const Labels& labels) {
  std::optional<double> value;
  int found = 0;
  const Labels wanted = WithoutEmpty(labels);
  for (const Sample& sample : samples) {
    if (sample.name == name && sample.labels == wanted) {
      value = sample.value;
      ++found;
    }
  }
  EXPECT_LE(found, 1) << "several samples of " << name;
  return value;
}

testsupport::RunResult Promtool(const std::string& text) {
  testsupport::ProcessSetup setup;
  setup.argv = {PROMTOOL, "check", "metrics"};
  testsupport::Process promtool(setup);
  promtool.WriteStdin(text);
  promtool.CloseStdin();
  testsupport::RunResult result;
  result.exitCode = promtool.Wait(std::chrono::seconds(30)).value_or(-1);
  result.out = promtool.RestOfStdout();
  result.err = promtool.Stderr();
  return result;
}

}  // namespace bridgetest
