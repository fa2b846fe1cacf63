#pragma once
// Medians and the one-line verdict every benchmark ends with. The machine is noisy: every
// figure is a median, and every target a ratio against a baseline from the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[i];
}

// "NAME: ratio X (target <= Y) ok" or "... over", alone on its line.
inline bool VerdictAtMost(const std::string& name, double ratio, double target) {
  const bool ok = ratio <= target;
  std::printf("%s: ratio %.2f (target <= %.2f) %s\n", name.c_str(), ratio, target,
              ok ? "ok" : "over");
  return ok;
}

// The verdicts of one benchmark program, and its exit status: 0 when every target holds,
// 1 when one is over, 3 when none is over but a run was rejected.
class Outcome {
 public:
  // "NAME: ratio X (target <= Y) ok" or "... over", alone on its line. For a program that
  // does strictly more than its baseline, a ratio under 0.9 means the baseline was slowed
  // by something else during the run: "... bad run", neither ok nor over.
  void MoreWorkThanBaseline(const std::string& name, double ratio, double target) {
    if (ratio < kLowestBelievable) {
      std::printf(
          "%s: ratio %.2f (target <= %.2f) bad run: below %.2f for a program that does more "
          "than its baseline, so the baseline was disturbed; not counted, run again\n",
          name.c_str(), ratio, target, kLowestBelievable);
      bad_ = true;
      return;
    }
    const bool ok = ratio <= target;
    std::printf("%s: ratio %.2f (target <= %.2f) %s\n", name.c_str(), ratio, target,
                ok ? "ok" : "over");
    over_ = over_ || !ok;
  }
  // The same verdict for a baseline that is not strictly less work: no floor.
  void AtMost(const std::string& name, double ratio, double target) {
    over_ = !VerdictAtMost(name, ratio, target) || over_;
  }
  void Failed() { over_ = true; }
  int ExitStatus() const { return over_ ? 1 : bad_ ? 3 : 0; }

  static constexpr double kLowestBelievable = 0.9;

 private:
  bool over_ = false;
  bool bad_ = false;
};

// For "at least N times faster": the ratio is how many times faster we are.
inline bool VerdictAtLeast(const std::string& name, double ratio, double target) {
  const bool ok = ratio >= target;
  std::printf("%s: ratio %.2f (target >= %.2f) %s\n", name.c_str(), ratio, target,
              ok ? "ok" : "over");
  return ok;
}

}  // namespace bench
