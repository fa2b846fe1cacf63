#pragma once
// Prometheus's text format read back into samples, so a test asks for a value by its name
// and labels the way a query would, whatever order and escaping the writer chose.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"

namespace bridgetest {

using Labels = std::map<std::string, std::string>;

struct Sample {
  std::string name;
  Labels labels;
  double value = 0;
};

// Every sample line of the text (comments and blank lines skipped), a label with an empty
// value left out as Prometheus leaves it out. Throws std::runtime_error naming the line
// when one cannot be read.
std::vector<Sample> ReadExposition(const std::string& text);

// The samples named name whose labels include these (the others may be anything). Here and
// in Value, a label asked for with an empty value is one the sample does not have.
std::vector<Sample> Matching(const std::vector<Sample>& samples, const std::string& name,
                             const Labels& labels = {});

// The value of the one sample with this name and exactly these labels; nothing when there
// is none (and a test failure when there are several).
std::optional<double> Value(const std::vector<Sample>& samples, const std::string& name,
                            const Labels& labels = {});

// promtool check metrics on the text, given on its standard input: exit status 0 and
// nothing said when the exposition is well formed and follows the naming rules it lints.
testsupport::RunResult Promtool(const std::string& text);

}  // namespace bridgetest
