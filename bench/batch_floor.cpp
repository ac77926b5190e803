// The floor of a batch: the cheapest program we could write that puts out statcalc's exact
// bytes for a well-formed redirected input (a title key, then per calculation a count of 1 to
// 10, the numbers as plain decimals, and the run-again answer, each on a line ended by LF),
// with its output going to a file. No text screen, no line editor, no field rules: the input
// read whole, one pass over its lines, the output gathered in a buffer and written in large
// pieces. The statistics take the same single-precision steps, and the results the same
// display text, as statcalc's own.
//
//     batch_floor < input > output
//
// Anything else in the input (a refused entry, a count out of range, an early end) is not
// handled: the floor is a measuring stick, not a second program.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/number_display.h"

namespace {

class Output {
 public:
  ~Output() { flush(); }
  void put(std::string_view bytes) {
    if (size_ + bytes.size() > buffer_.size()) flush();
    std::memcpy(buffer_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void flush() {
    std::size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, size_ - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    size_ = 0;
  }

 private:
  std::array<char, 64 * 1024> buffer_{};
  std::size_t size_ = 0;
};

// The whole input, in storage that is not cleared first.
std::string_view read_all(std::unique_ptr<char[]>& storage) {
  std::size_t capacity = 1 << 20;
  std::size_t size = 0;
  storage.reset(new char[capacity]);
  while (true) {
    if (size == capacity) {
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::memcpy(larger.get(), storage.get(), size);
      storage = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = ::read(STDIN_FILENO, storage.get() + size, capacity - size);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  return {storage.get(), size};
}

// The next line, without its LF; empty at the end of the input.
std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

int to_int(std::string_view line) {
  bool negative = false;
  std::size_t i = 0;
  if (!line.empty() && (line[0] == '-' || line[0] == '+')) {
    negative = line[0] == '-';
    i = 1;
  }
  int value = 0;
  for (; i < line.size(); ++i) value = value * 10 + (line[i] - '0');
  return negative ? -value : value;
}

void put_line(Output& out, std::string_view prompt, std::string_view entry) {
  out.put(prompt);
  out.put(entry);
  out.put("\r\n");
}

void put_result(Output& out, std::string_view label, float value) {
  out.put(label);
  console::DisplayText text;
  out.put(console::format_single(value, text));
  out.put(" \r\n");
}

void put_title(Output& out) {
  const std::string full_bar(80, '*');
  out.put("\r\n\r\n");
  put_line(out, full_bar, "");
  put_line(out, std::string(29, '*') + "WELCOME TO STATISTICS", std::string(30, '*'));
  put_line(out, full_bar, "\r\n\r\n");
  for (int side = 0; side < 36; ++side) out.put("***\r\n");
  for (int bar = 0; bar < 3; ++bar) put_line(out, full_bar, "");
  for (const char* text : {
           "This program will find the mean, variance and standard deviation of ten",
           "numbres. When prompted enter how many numbers you are going to use.",
           "Then enter the value of the number and press enter to enter the next",
           "number.You will be given the option to run the program again after the",
           "answer are given. to exit while the program is runnig enter 0 at the",
           "'how many numbres:' prompt or -1 at the 'number:' prompt. Only enter",
           "possitive numbers expet for the exit command. If you enter any thing",
           "other than a number you will be propmted to re-enter the number.",
           "Press any key to continue",
       }) {
    put_line(out, text, "");
  }
}

}  // namespace

int main() {
  std::unique_ptr<char[]> input;
  std::string_view rest = read_all(input);
  Output out;
  put_title(out);
  if (rest.empty()) return 0;
  put_line(out, rest.substr(0, 1), "");  // the title key
  rest.remove_prefix(1);

  std::array<float, 11> values{};
  while (true) {
    const std::string_view count_entry = next_line(rest);
    put_line(out, "how many numbers? ", count_entry);
    const int n = to_int(count_entry);
    if (n <= 0) return 0;
    float sum = 0;
    float mean = 0;
    for (int i = 1; i <= n; ++i) {
      const std::string_view entry = next_line(rest);
      put_line(out, "number: ", entry);
      const int x = to_int(entry);
      values[static_cast<std::size_t>(i)] = static_cast<float>(x);
      sum = sum + static_cast<float>(x);
      mean = sum / static_cast<float>(n);
      if (x == -1) return 0;
    }
    float sum_of_squares = 0;
    float variance = 0;
    float std_dev = 0;
    for (int j = 1; j <= n; ++j) {
      const float deviation = values[static_cast<std::size_t>(j)] - mean;
      sum_of_squares = sum_of_squares + deviation * deviation;
      variance = sum_of_squares / static_cast<float>(n);
      std_dev = std::sqrt(variance);
    }
    out.put("\r\n");
    put_result(out, "mean = ", mean);
    put_result(out, "variation = ", variance);
    put_result(out, "standard deviatoin = ", std_dev);
    const std::string_view answer = next_line(rest);
    put_line(out, "run again(y/n)? ", answer);
    if (answer != "y" && answer != "Y") return 0;
  }
}
