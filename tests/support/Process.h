#pragma once
// Child processes for the tests and the benchmarks: a program started with its console on
// pipes, its output read with bounded waits, and a one-shot run that collects everything.
// Every wait wakes on the event itself: output on a pipe, or the child's end.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct pollfd;

namespace testsupport {

struct ProcessSetup {
  std::vector<std::string> argv;           // argv[0] is the program's path
  std::string cwd;                         // empty: the test's own
  std::map<std::string, std::string> env;  // set on top of the test's environment
  std::vector<std::string> unsetEnv = {"RELAYCTL_HOST"};
  std::string stderrFile;    // empty: a pipe
  bool closedStdin = false;  // standard input at its end from the start
  // When the test runs as root: the child runs as the "nobody" user (and group), so a
  // test can have callers of different users. Without root it runs as the test's user.
  bool unprivileged = false;
  bool stderrOnStdout = false;  // standard error into standard output's pipe
  bool discardOutput = false;   // standard output and error to /dev/null, not pipes
  // More descriptors for the child: its number, and the parent's descriptor it is a copy of.
  std::map<int, int> passFds;
};

// The user an unprivileged child runs as.
inline constexpr unsigned kNobodyUid = 65534;

class Process {
 public:
  explicit Process(const ProcessSetup& setup);
  ~Process();  // kills and reaps a child still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // One line of standard output (without the line end), or nothing within the wait.
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait);
  void WriteStdin(const std::string& text);
  // Ends the child's standard input, as at the end of a file.
  void CloseStdin();
  void Signal(int signal);
  // The exit code (128 + signal when killed), or nothing within the wait.
  std::optional<int> Wait(std::chrono::milliseconds wait);
  // Everything left on standard output and standard error until the child closes them.
  std::string RestOfStdout() { return outBuffer_; }
  std::string Stderr() const { return errBuffer_; }
  // Waits until the child's main thread sleeps in its event loop's poll (it has done
  // everything its start-up had to do, or sits in a modal box); false when it did not
  // within the wait or has ended.
  bool WaitUntilIdle(std::chrono::milliseconds wait);
  // Waits until standard error holds text; false when it did not within the wait.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds wait);
  // Reads what is available on both pipes for up to wait; false when both are closed.
  bool Pump(std::chrono::milliseconds wait);
  pid_t Pid() const { return pid_; }

  // The moments just before the start and at the reaping (once Wait returned its status),
  // and the child's peak resident size in KiB then.
  std::chrono::steady_clock::time_point Started() const { return started_; }
  std::chrono::steady_clock::time_point Ended() const { return ended_; }
  long PeakRssKiB() const { return peakRssKiB_; }

 private:
  // Reaps the child when it has ended; true once it is reaped.
  bool Reaped();
  // Waits up to wait for output or the child's end, and reads the output that came.
  void Await(std::chrono::milliseconds wait);
  // Reads from the pipes poll found ready (out_, err_); a pipe at its end is closed.
  void TakeOutput(const pollfd ready[2]);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int pidfd_ = -1;  // readable once the child has ended
  std::string outBuffer_, errBuffer_;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point started_, ended_;
  long peakRssKiB_ = 0;
};

// Whether the process sleeps in a poll of its event loop (its start-up done, or a modal
// box open), as the kernel says where it waits.
bool AsleepInPoll(pid_t pid);

struct RunResult {
  int exitCode = -1;  // -1: still running after the limit (then killed)
  std::string out, err;
  std::chrono::milliseconds elapsed{0};
};

// Runs to the end (at most limit) and returns its exit code and output.
RunResult Run(const ProcessSetup& setup,
              std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// The built programs.
std::string RelayctlPath();
std::string RelaysimPath();

}  // namespace testsupport
