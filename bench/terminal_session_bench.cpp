// The built program on a pseudo-terminal: time from start to the finished title screen beside
// a program that only writes the same bytes, and the CPU time it uses while it waits for a key
// at the title screen and in the line editor. The bench plays the terminal: it answers the
// keyboard's query as a terminal without the kitty protocol would.
//
// Needs the built statcalc next to this benchmark's binary.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string program_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "statcalc").string();
}

// One program on a new 80 x 25 pseudo-terminal.
class Session {
 public:
  explicit Session(const std::vector<std::string>& argv) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  // Reads until `enough` says so or nothing came for `quiet_ms`. Answers the device
  // attributes query on the way.
  template <typename Enough>
  void read(Enough enough, int quiet_ms) {
    char buffer[65536];
    while (!enough(output_)) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, quiet_ms) <= 0) return;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<std::size_t>(n));
      if (output_.find("\x1b[c", answered_) != std::string::npos) {
        answered_ = output_.size();
        type("\x1b[?62;22c");
      }
    }
  }
  void read_until_quiet(int quiet_ms) {
    read([](const std::string&) { return false; }, quiet_ms);
  }
  void type(std::string_view keys) {
    [[maybe_unused]] const ssize_t n = ::write(master_, keys.data(), keys.size());
  }
  // User and system CPU time so far, in seconds.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string field;
    std::vector<std::string> fields;
    while (stat >> field) fields.push_back(field);
    if (fields.size() < 15) return -1;
    const double ticks = std::stod(fields[13]) + std::stod(fields[14]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  bool alive() const { return kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::size_t answered_ = 0;
};

// What the program writes up to its first key wait: the title screen.
const std::string& title_screen_bytes() {
  static const std::string bytes = [] {
    Session session({program_path()});
    session.read_until_quiet(500);
    return session.output();
  }();
  return bytes;
}

void BM_StartToTitleScreen(benchmark::State& state) {
  const std::size_t size = title_screen_bytes().size();
  for (auto _ : state) {
    const auto start = Clock::now();
    Session session({program_path()});
    session.read([size](const std::string& out) { return out.size() >= size; }, 2000);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (session.output().size() < size) state.SkipWithError("the title screen did not finish");
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_StartToTitleScreen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgramWritingTheSameBytes(benchmark::State& state) {
  const std::string path = "/tmp/statcalc-title-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << title_screen_bytes();
  const std::size_t size = title_screen_bytes().size();
  for (auto _ : state) {
    const auto start = Clock::now();
    Session session({"/bin/cat", path});
    session.read([size](const std::string& out) { return out.size() >= size; }, 2000);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ProgramWritingTheSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

// CPU time over ten seconds of waiting: at the title screen's key wait (arg 0), and in the line
// editor after a key has left the title screen (arg 1).
void BM_CpuWhileWaiting(benchmark::State& state) {
  for (auto _ : state) {
    Session session({program_path()});
    session.read_until_quiet(500);
    if (state.range(0) == 1) {
      session.type("x");
      session.read_until_quiet(500);
    }
    if (!session.alive()) {
      state.SkipWithError("the program ended instead of waiting");
      break;
    }
    const double before = session.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    state.counters["cpu_seconds_in_10s"] = session.cpu_seconds() - before;
  }
}
BENCHMARK(BM_CpuWhileWaiting)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
