// Checks console::format_single on every finite single-precision value, both signs, against
// the exact decimal expansion of exact_display.h, on all cores. Prints the values that
// disagree (the first few) and a summary line; exits with 1 if any disagreed.
//
//   verify_format_single [--threads N]

#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/number_display.h"
#include "tools/exact_display.h"

namespace {

// Worker threads claim blocks of bit patterns from a shared counter until none are left, so a slow
// block never holds up the other threads. Each worker reinterprets a pattern as a float, formats
// it both ways and compares the two strings. Totals and sample disagreements gather in one Run,
// which main owns and which must outlive the workers. Main shows progress if stderr is a terminal,
// joins the workers, and only then prints the results.
constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;
constexpr std::uint64_t kBlocks = kPatterns / kBlock;
constexpr std::size_t kShown = 10;

struct Disagreement {
  std::uint32_t pattern;
  std::string ours;
  std::string exact;
};

struct Run {
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<std::uint64_t> blocks_done{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> disagreed{0};
  std::mutex shown_mutex;
  std::vector<Disagreement> shown;
};

void check_blocks(Run& run) {
  for (;;) {
    // Each fetch_add returns a different number, so no block is checked twice. The counter ends
    // above kBlocks, because every worker draws one number too many before it returns.
    const std::uint64_t block = run.next_block.fetch_add(1);
    if (block >= kBlocks) return;
    std::uint64_t checked = 0;
    std::uint64_t disagreed = 0;
    // The index needs 64 bits: the last block, 65535, ends at 4294967296, which would wrap to 0 in
    // 32 bits.
    for (std::uint64_t p = block * kBlock; p < (block + 1) * kBlock; ++p) {
      const auto pattern = static_cast<std::uint32_t>(p);
      const float value = std::bit_cast<float>(pattern);
      // Skips infinities and NaNs, the patterns whose exponent bits are all ones, such as
      // 7F800000.
      if (!std::isfinite(value)) continue;
      ++checked;
      console::DisplayText text;
      std::string ours(console::format_single(value, text));
      std::string exact = exact_display::display_text(value);
      if (ours == exact) continue;
      ++disagreed;
      // Taken only on a disagreement, so matching values cost no locking. Samples are kept in the
      // order threads find them, not in pattern order.
      const std::lock_guard lock(run.shown_mutex);
      if (run.shown.size() < kShown) run.shown.push_back({pattern, ours, exact});
    }
    run.checked += checked;
    run.disagreed += disagreed;
    ++run.blocks_done;
  }
}

unsigned thread_count(int argc, char** argv) {
  unsigned threads = std::thread::hardware_concurrency();
  if (argc == 3 && std::strcmp(argv[1], "--threads") == 0) {
    // Text that is not a number parses as 0, which the return below turns into one thread.
    threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--threads N]\n", argv[0]);
    std::exit(2);
  }
  return threads == 0 ? 1 : threads;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = thread_count(argc, argv);
  const auto start = std::chrono::steady_clock::now();
  const auto seconds_since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  Run run;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(check_blocks, std::ref(run));

  if (isatty(STDERR_FILENO) != 0) {
    while (run.blocks_done < kBlocks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double done = static_cast<double>(run.blocks_done.load()) / kBlocks;
      std::fprintf(stderr, "\r%5.1f%%  %" PRIu64 " disagreed  %.0f s", 100 * done,
                   run.disagreed.load(), seconds_since_start());
    }
    std::fputc('\n', stderr);
  }
  // After the joins no thread writes to run, so shown can be read without its mutex.
  for (std::thread& worker : workers) worker.join();

  for (const Disagreement& d : run.shown) {
    std::printf("%08" PRIX32 ": format_single \"%s\", exact \"%s\"\n", d.pattern, d.ours.c_str(),
                d.exact.c_str());
  }
  std::printf("checked %" PRIu64 " finite values on %u threads in %.1f s: %" PRIu64 " disagreed\n",
              run.checked.load(), threads, seconds_since_start(), run.disagreed.load());
  return run.disagreed == 0 ? 0 : 1;
}
