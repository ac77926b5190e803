// Checks the field rules' decimal conversion, console::decimal_to_double, against the C
// library's strtod, bit for bit, on random numbers: any digits and powers over the whole
// double range, numbers next to the halfway points between neighbouring doubles (normal and
// subnormal), and next to the largest double and the smallest subnormal. Then whole entries:
// random decimal entries (long digit strings, points, E and D exponents, blanks, halves)
// through parse_integer_field, against the value worked out from the parts the entry was made
// of with strtod. Prints the first disagreements and a summary; exits with 1 if any disagreed.
//
//   verify_decimal [--count N] [--seed S] [--threads N]
//
// N numbers and N entries (default 4,000,000 of each).

#include <atomic>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/exact_decimal.h"
#include "console/field_rules.h"

namespace {

constexpr std::uint64_t kBlock = 10000;
constexpr std::size_t kShown = 10;

struct Run {
  std::uint64_t count = 4000000;
  std::uint64_t seed = 1;
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<std::uint64_t> blocks_done{0};
  std::atomic<std::uint64_t> disagreed{0};
  std::atomic<std::uint64_t> entries_accepted{0};
  std::mutex shown_mutex;
  std::vector<std::string> shown;

  void disagree(std::string what) {
    ++disagreed;
    const std::lock_guard lock(shown_mutex);
    if (shown.size() < kShown) shown.push_back(std::move(what));
  }
};

double reference(std::uint64_t digits, std::int64_t power) {
  const std::string text = std::to_string(digits) + "e" + std::to_string(power);
  return std::strtod(text.c_str(), nullptr);
}

// Digits and a power such that digits * 10^power is near `target` (a decimal text with 18
// significant digits, from printf), moved by a few units in the last digit.
void near(const char* target, std::mt19937_64& random, std::uint64_t& digits, std::int64_t& power) {
  // target: d.ddddddddddddddddde[+-]x
  std::uint64_t d = 0;
  const char* p = target;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d = d * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  const std::int64_t exponent = std::strtoll(p + 1, nullptr, 10);
  const auto step = static_cast<std::int64_t>(random() % 7) - 3;
  digits = static_cast<std::uint64_t>(static_cast<std::int64_t>(d) + step);
  power = exponent - 17;
}

// One random number, of one of five kinds.
void random_number(std::mt19937_64& random, std::uint64_t& digits, std::int64_t& power) {
  char text[64];
  switch (random() % 5) {
    case 0: {  // any digits, up to 19 of them, and any power that could matter
      const int length = 1 + static_cast<int>(random() % 19);
      std::uint64_t limit = 1;
      for (int i = 0; i < length; ++i) limit *= 10;
      digits = random() % limit;
      power = static_cast<std::int64_t>(random() % 700) - 360;
      return;
    }
    case 1: {  // next to the halfway point between a double and the next one up
      if (LDBL_MANT_DIG < 64) break;  // the midpoint needs a wider type to be printed exactly
      double x = 0.0;
      do {
        x = std::bit_cast<double>(random() & 0x7FFFFFFFFFFFFFFFULL);
      } while (!std::isfinite(x) || x == DBL_MAX);
      const long double middle =
          (static_cast<long double>(x) + static_cast<long double>(std::nextafter(x, DBL_MAX))) / 2;
      std::snprintf(text, sizeof text, "%.17Le", middle);
      near(text, random, digits, power);
      return;
    }
    case 2: {  // next to a subnormal's halfway point, or the smallest normal's
      const double x = std::bit_cast<double>(random() % 0x0010000000000001ULL);
      const long double middle =
          (static_cast<long double>(x) + static_cast<long double>(std::nextafter(x, 1.0))) / 2;
      std::snprintf(text, sizeof text, "%.17Le", middle);
      near(text, random, digits, power);
      return;
    }
    case 3: {  // next to the largest double, and halfway past it
      std::snprintf(text, sizeof text, "%.17e", DBL_MAX);
      near(text, random, digits, power);
      if (random() % 2 == 0) digits += 9;  // 1.79769313486231580793e308 is the tie
      return;
    }
    default:  // whole numbers and short fractions, as typed
      digits = random() % 100000000;
      power = static_cast<std::int64_t>(random() % 12) - 9;
      return;
  }
  digits = random();
  power = 0;
}

void check_numbers(Run& run, std::uint64_t block) {
  std::mt19937_64 random(run.seed * 1000003 + block);
  for (std::uint64_t i = 0; i < kBlock; ++i) {
    std::uint64_t digits = 0;
    std::int64_t power = 0;
    random_number(random, digits, power);
    const double ours = console::decimal_to_double(digits, power);
    const double theirs = reference(digits, power);
    if (std::bit_cast<std::uint64_t>(ours) != std::bit_cast<std::uint64_t>(theirs)) {
      char text[160];
      std::snprintf(text, sizeof text, "%" PRIu64 "e%" PRId64 ": %a, strtod %a", digits, power,
                    ours, theirs);
      run.disagree(text);
    }
  }
}

// A random decimal entry and what the field rules make of it, worked out from its parts: the
// significant digits (the first 18 count), the point's place and the exponent.
struct Entry {
  std::string text;
  console::IntegerField expected;
};

// 0 to n - 1.
int below(std::mt19937_64& random, int n) {
  return static_cast<int>(random() % static_cast<unsigned>(n));
}

std::string random_digits(std::mt19937_64& random, int length) {
  std::string digits;
  for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

Entry random_entry(std::mt19937_64& random) {
  const bool negative = random() % 2 == 0;
  std::string whole;
  switch (random() % 4) {
    case 0:
      whole = "";
      break;
    case 1:
      whole = std::string(random() % 25, '0') + random_digits(random, 1 + below(random, 5));
      break;
    case 2:
      whole = std::to_string(32760 + random() % 10);
      break;
    default:
      whole = random_digits(random, 1 + below(random, 30));
      break;
  }
  const bool point = random() % 3 != 0;
  std::string fraction;
  if (point) {
    switch (random() % 3) {
      case 0:  // a half, then zeros, and perhaps one more digit far out
        fraction = (random() % 2 == 0 ? "5" : "4") +
                   std::string(random() % 25, random() % 2 == 0 ? '0' : '9');
        if (random() % 2 == 0) fraction += static_cast<char>('1' + random() % 9);
        break;
      case 1:
        fraction = std::string(random() % 30, '0') + random_digits(random, below(random, 5));
        break;
      default:
        fraction = random_digits(random, below(random, 30));
        break;
    }
  }
  const bool exponent_letter = random() % 3 == 0;
  std::int64_t exponent = 0;
  std::string exponent_text;
  if (exponent_letter) {
    exponent_text = "EeDd"[random() % 4];
    const int sign = static_cast<int>(random() % 3);
    exponent = static_cast<std::int64_t>(random() % (random() % 4 == 0 ? 400 : 8));
    if (sign == 1) exponent_text += '+';
    if (sign == 2) {
      exponent_text += '-';
      exponent = -exponent;
    }
    exponent_text += std::to_string(std::abs(exponent));
  }
  const std::string suffix = std::string(" !#").substr(random() % 3, 1);

  Entry entry;
  entry.text = (negative ? "-" : "") + whole + (point ? "." : "") + fraction + exponent_text +
               (suffix == " " ? "" : suffix);
  // Blanks anywhere after the sign: inside a decimal number they count for nothing.
  for (int i = static_cast<int>(random() % 3); i > 0 && !entry.text.empty(); --i) {
    entry.text.insert(1 + random() % entry.text.size(), " ");
  }

  // The value from the parts.
  std::string significant = whole + fraction;
  std::int64_t power = -static_cast<std::int64_t>(fraction.size()) + exponent;
  const std::size_t first = significant.find_first_not_of('0');
  significant = first == std::string::npos ? "" : significant.substr(first);
  if (significant.size() > 18) {
    power += static_cast<std::int64_t>(significant.size() - 18);
    significant.resize(18);
  }
  const bool any_digit = !whole.empty() || !fraction.empty();
  std::int64_t integer = 0;
  bool fits = false;
  if (any_digit && !point && !exponent_letter && whole.size() <= 6) {
    integer = std::strtoll(whole.c_str(), nullptr, 10) * (negative ? -1 : 1);
    fits = integer >= -32768 && integer <= 32767;
  } else if (any_digit && !point && !exponent_letter) {
    fits = whole.find_first_not_of('0') == std::string::npos;  // all zeros
  }
  if (!fits) {
    const double magnitude =
        significant.empty()
            ? 0.0
            : std::strtod((significant + "e" + std::to_string(power)).c_str(), nullptr);
    if (std::isinf(magnitude) || !(magnitude < 1e6)) {
      entry.expected = {0, console::FieldFailure::kOverflow};
      return entry;
    }
    const double floor = std::floor(magnitude);
    auto rounded = static_cast<std::int64_t>(floor);
    const double rest = magnitude - floor;
    if (rest > 0.5 || (rest == 0.5 && rounded % 2 != 0)) ++rounded;
    integer = negative ? -rounded : rounded;
    if (integer < -32768 || integer > 32767) {
      entry.expected = {0, console::FieldFailure::kOverflow};
      return entry;
    }
  }
  entry.expected = {static_cast<std::int16_t>(integer), console::FieldFailure::kNone};
  return entry;
}

void check_entries(Run& run, std::uint64_t block) {
  std::mt19937_64 random(run.seed * 2000003 + block);
  for (std::uint64_t i = 0; i < kBlock; ++i) {
    const Entry entry = random_entry(random);
    const console::IntegerField got = console::parse_integer_field(entry.text);
    if (got.accepted()) ++run.entries_accepted;
    if (!(got == entry.expected)) {
      char text[200];
      std::snprintf(text, sizeof text, "entry [%s]: %d (failure %d), expected %d (failure %d)",
                    entry.text.c_str(), got.value, static_cast<int>(got.failure),
                    entry.expected.value, static_cast<int>(entry.expected.failure));
      run.disagree(text);
    }
  }
}

void work(Run& run, std::uint64_t blocks) {
  for (;;) {
    const std::uint64_t block = run.next_block.fetch_add(1);
    if (block >= 2 * blocks) return;
    if (block < blocks) {
      check_numbers(run, block);
    } else {
      check_entries(run, block - blocks);
    }
    ++run.blocks_done;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--count") == 0) {
      run.count = value;
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      run.seed = value;
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = static_cast<unsigned>(std::max<std::uint64_t>(value, 1));
    } else {
      std::fprintf(stderr, "usage: %s [--count N] [--seed S] [--threads N]\n", argv[0]);
      return 2;
    }
  }
  const std::uint64_t blocks = (run.count + kBlock - 1) / kBlock;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work, std::ref(run), blocks);
  std::uint64_t reported = 0;
  while (run.blocks_done < 2 * blocks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t percent = run.blocks_done * 100 / (2 * blocks);
    if (percent >= reported + 10) {
      reported = percent - percent % 10;
      std::fprintf(stderr, "  %3" PRIu64 "%% checked, %" PRIu64 " disagreed so far\n", reported,
                   run.disagreed.load());
    }
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const std::string& line : run.shown) std::printf("disagrees: %s\n", line.c_str());
  std::printf("%" PRIu64 " numbers and %" PRIu64 " entries (%" PRIu64
              " of them whole numbers the rules accept) checked against strtod (seed %" PRIu64
              ", %u threads, %.1f s): %" PRIu64 " disagreed\n",
              blocks * kBlock, blocks * kBlock, run.entries_accepted.load(), run.seed, threads,
              seconds, run.disagreed.load());
  return run.disagreed == 0 ? 0 : 1;
}
