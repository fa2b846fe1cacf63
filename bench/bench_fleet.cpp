// relayctl on many controllers, served by one relaysim each run:
//   status on 128 controllers with 13 silent against 128 with 1 silent (<= 1.2);
//   status on 128 controllers with a 2 ms reply delay against one controller (<= 3) and
//   against a plain C program with one poll loop (<= 1.3);
//   watch on 32 controllers, 3 silent, --interval 1: the period against the interval (<= 1.1).
// Every figure is a median of interleaved rounds. All traffic stays on loopback.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/Spawn.h"
#include "support/SimProcess.h"

namespace {

// One relaysim serving count controllers from 127.0.1.1 on a free port.
struct Sim {
  std::unique_ptr<testsupport::SimProcess> process;
  std::string port;
};

Sim StartSim(int count, int silent, int delayMs) {
  std::vector<std::string> extra = {"--quiet", "--controllers", std::to_string(count)};
  if (silent > 0) {
    extra.push_back("--silent-fraction");
    extra.push_back(std::to_string(static_cast<double>(silent) / count));
  }
  if (delayMs > 0) {
    extra.push_back("--delay");
    extra.push_back(std::to_string(delayMs));
  }
  Sim sim;
  try {
    sim.process = std::make_unique<testsupport::SimProcess>(extra, "127.0.1.1");
  } catch (const std::exception& e) {
    std::printf("relaysim did not start: %s\n", e.what());
    std::exit(2);
  }
  sim.port = std::to_string(sim.process->port());
  return sim;
}

std::vector<std::string> Relayctl(const Sim& sim, int hosts, std::vector<std::string> rest) {
  std::vector<std::string> argv = {RELAYCTL, "-p", sim.port, "-q"};
  for (int i = 1; i <= hosts; ++i) {
    argv.push_back("-H");
    argv.push_back("127.0.1." + std::to_string(i));
  }
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

double Millis(const std::vector<std::string>& argv) {
  return bench::Run(argv).micros / 1000.0;
}

}  // namespace

int main() {
  bench::Outcome outcome;

  {
    const Sim many = StartSim(128, 13, 0);
    const Sim one = StartSim(128, 1, 0);
    std::vector<double> ratios, tMany, tOne;
    for (int round = 0; round < 5; ++round) {
      const bool manyFirst = round % 2 == 0;
      const double a = manyFirst ? Millis(Relayctl(many, 128, {"status"})) : 0;
      const double b = Millis(Relayctl(one, 128, {"status"}));
      const double c = manyFirst ? a : Millis(Relayctl(many, 128, {"status"}));
      tMany.push_back(c);
      tOne.push_back(b);
      ratios.push_back(c / b);
    }
    std::printf("status, 128 controllers: 13 silent %.0f ms, 1 silent %.0f ms\n",
                bench::Median(tMany), bench::Median(tOne));
    bench::VerdictAtMost("fleet status 128, 13 silent vs 1 silent", bench::Median(ratios), 1.2) ||
        (outcome.Failed(), false);
  }

  {
    const Sim delayed = StartSim(128, 0, 2);
    const std::vector<std::string> baseline = {FLEET_BASELINE, "127.0.1.1", "128", delayed.port,
                                               "1000"};
    std::vector<double> vsOne, vsC, tAll, tOne, tC;
    // A round takes about 20 ms; 101 of them keep five consecutive runs within +-10 %.
    for (int round = 0; round < 101; ++round) {
      double all = 0, single = 0, plain = 0;
      // The order turns every round, so drift in the machine's load hits all three alike.
      for (int k = 0; k < 3; ++k) {
        switch ((round + k) % 3) {
          case 0:
            all = Millis(Relayctl(delayed, 128, {"status"}));
            break;
          case 1:
            single = Millis(Relayctl(delayed, 1, {"status"}));
            break;
          default:
            plain = Millis(baseline);
        }
      }
      tAll.push_back(all);
      tOne.push_back(single);
      tC.push_back(plain);
      vsOne.push_back(all / single);
      vsC.push_back(all / plain);
    }
    std::printf(
        "status with a 2 ms reply delay: 128 controllers %.1f ms, 1 controller %.1f ms, "
        "plain C poll loop on 128 %.1f ms\n",
        bench::Median(tAll), bench::Median(tOne), bench::Median(tC));
    bench::VerdictAtMost("fleet status 128 delayed vs 1", bench::Median(vsOne), 3.0) ||
        (outcome.Failed(), false);
    outcome.MoreWorkThanBaseline("fleet status 128 delayed vs plain C", bench::Median(vsC), 1.3);
  }

  {
    const Sim watched = StartSim(32, 3, 0);
    std::vector<double> periods;
    for (int round = 0; round < 2; ++round) {
      const double once =
          Millis(Relayctl(watched, 32, {"watch", "--interval", "1", "--count", "1"}));
      const double four =
          Millis(Relayctl(watched, 32, {"watch", "--interval", "1", "--count", "4"}));
      periods.push_back((four - once) / 3.0);
    }
    std::printf("watch, 32 controllers, 3 silent, --interval 1: period %.0f ms\n",
                bench::Median(periods));
    bench::VerdictAtMost("fleet watch 32, 3 silent: period vs interval",
                         bench::Median(periods) / 1000.0, 1.1) ||
        (outcome.Failed(), false);
  }
  return outcome.ExitStatus();
}
