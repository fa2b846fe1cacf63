// The number and mask forms: one parser, and relaysim and relayctl accept the same texts.

#include "tools/common/Numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/relayctl/Options.h"
#include "tools/relaysim/Options.h"

namespace {

struct MaskCase {
  const char* text;
  std::optional<int> value;
};

const MaskCase kMasks[] = {
    {"0", 0},
    {"129", 129},
    {"255", 255},
    {"007", 7},
    {"0x81", 0x81},
    {"0XfF", 255},
    {"0x00", 0},
    {"0b101", 5},
    {"0B11111111", 255},
    {"0b0", 0},
    {"256", {}},
    {"0x100", {}},
    {"0b111111111", {}},
    {"", {}},
    {"0x", {}},
    {"0b", {}},
    {"-1", {}},
    {"+5", {}},
    {" 5", {}},
    {"5 ", {}},
    {"0b102", {}},
    {"0x1g", {}},
    {"12a", {}},
    {"1.0", {}},
    {"0o17", {}},
    {"99999999999999999999", {}},
};

TEST(Numbers, MaskForms) {
  for (const MaskCase& c : kMasks) {
    const auto got = cli::ParseMask(c.text);
    if (c.value) {
      ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
      EXPECT_EQ(*got, *c.value) << '"' << c.text << '"';
    } else {
      EXPECT_FALSE(got.has_value()) << '"' << c.text << '"';
    }
  }
}

TEST(Numbers, RelaysimAndRelayctlTakeTheSameMasks) {
  for (const MaskCase& c : kMasks) {
    const auto sim = relaysim::ParseCommandLine({"--outputs", c.text});
    const auto ctl = relayctl::ParseCommandLine({"set", c.text});
    EXPECT_EQ(sim.ok(), c.value.has_value()) << "relaysim --outputs '" << c.text << "'";
    EXPECT_EQ(ctl.ok(), c.value.has_value()) << "relayctl set '" << c.text << "'";
    if (c.value && sim.ok() && ctl.ok()) {
      EXPECT_EQ(sim.options.initial.outputs, *c.value) << c.text;
      EXPECT_EQ(ctl.options.mask, *c.value) << c.text;
    }
  }
}

TEST(Numbers, WholeNumbers) {
  struct Case {
    const char* text;
    long long lo, hi;
    std::optional<long long> value;
  };
  const Case cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"11", 0, 10, {}},
      {"0070", 0, 100, 70},
      {"4294967295", 0, 4294967295LL, 4294967295LL},
      {"4294967296", 0, 4294967295LL, {}},
      {"-1", -5, 5, {}},
      {"", 0, 10, {}},
      {"1e3", 0, 10000, {}},
      {"0x10", 0, 100, {}},
      {"5 ", 0, 10, {}},
      {"99999999999999999999999", 0, 100, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::ParseWhole(c.text, c.lo, c.hi), c.value) << '"' << c.text << '"';
  }
}

TEST(Numbers, DecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"0", 0.0},    {"1", 1.0},  {"0.25", 0.25}, {".5", 0.5},  {"1.", 1.0},
      {"1.5", {}},   {"", {}},    {".", {}},      {"-0.1", {}}, {"1e-3", {}},
      {"0.1.2", {}}, {"nan", {}}, {"inf", {}},    {" 0.5", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::ParseDecimal(c.text, 0.0, 1.0), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
