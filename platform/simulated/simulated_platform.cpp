/*
 * Plays the console, keyboard, clock and standard streams of a host from memory. A keyboard wait
 * sets the shared clock forward to the next scripted press or the deadline, so no real time
 * passes. Screen drawing goes through to the cell model, and a show snapshots it.
 */
#include "platform/simulated/simulated_platform.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace platform {
void SimulatedScreen::write_cells(int row, int column, std::span<const std::uint8_t> characters,
                                  std::uint8_t attribute) {
  // Column 79 takes two characters (78 + 2 = 80); a third trips this instead of being cut
  // silently.
  assert(column - 1 + static_cast<int>(characters.size()) <= kScreenColumns);
  CellScreen::write_cells(row, column, characters, attribute);
}

void SimulatedScreen::place_cursor(int row, int column) {
  assert(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
  CellScreen::place_cursor(row, column);
}

// Leaves out mark_drawn, which would zero the bell and scroll counts.
void SimulatedScreen::show() {
  shown_cells_ = model_.cells;
  shown_cursor_ = model_.cursor;
}

void SimulatedScreen::set_row_text(int r, std::string_view text) {
  model_.cells.blank_rows(r, r);
  const auto shown = text.substr(0, kScreenColumns);
  model_.cells.write(r, 1, {reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()},
                     kNormalAttribute);
}

Ticks SimulatedClock::now() const { return ticks_of_micros(micros_); }

void SimulatedKeyboard::press_at_micros(std::uint64_t micros, KeyPress key) {
  // Times must not decrease, since wait_presses looks only at the front of the script.
  assert(script_.empty() || script_.back().micros <= micros);
  script_.push_back({micros, key});
  last_micros_ = micros;
}

void SimulatedKeyboard::type(std::string_view text) {
  for (char c : text) press(KeyPress::character(static_cast<std::uint8_t>(c)));
}

void SimulatedKeyboard::type_at(std::uint64_t ms, std::string_view text) {
  last_micros_ = ms * 1000;
  type(text);
}

void SimulatedKeyboard::wait_presses(std::optional<Ticks> deadline,
                                     std::vector<KeyPress>& presses) {
  if (observer_) observer_(deadline);
  if (!script_.empty() && script_.front().micros > clock_.micros()) {
    // Nothing has been pressed yet: the wait lasts until the next press or the deadline.
    const std::uint64_t next = script_.front().micros;
    // A press exactly at the deadline is still delivered.
    if (deadline && micros_of_tick(*deadline) < next) {
      // The max keeps a deadline already past from turning the clock back.
      clock_.set_micros(std::max(clock_.micros(), micros_of_tick(*deadline)));
      return;
    }
    clock_.set_micros(next);
  }
  if (script_.empty()) {
    if (!deadline) throw ScriptExhausted();
    clock_.set_micros(std::max(clock_.micros(), micros_of_tick(*deadline)));
    return;
  }
  // Takes every press due by now: with presses at 0, 0 and 5000 and the clock at 0, the first two.
  while (!script_.empty() && script_.front().micros <= clock_.micros()) {
    presses.push_back(script_.front().key);
    script_.pop_front();
  }
}

std::size_t SimulatedStreams::read_input(std::span<std::uint8_t> buffer) {
  // Gives 0 only for an empty buffer or at the end of the input.
  const std::size_t n =
      std::min({buffer.size(), input_.size() - position_, std::max<std::size_t>(read_ahead_, 1)});
  std::memcpy(buffer.data(), input_.data() + position_, n);
  position_ += n;
  return n;
}

bool SimulatedStreams::write_output(std::span<const std::uint8_t> bytes) {
  if (output_lost_) return false;
  // room_ limits the total length: with 10 bytes held and room_ 15, a write of 8 keeps 5 and
  // fails, as do later writes.
  const std::size_t fits = std::min(bytes.size(), room_ - output_.size());
  output_.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(fits));
  if (fits < bytes.size()) lose_output();
  return !output_lost_;
}

void SimulatedStreams::redirect_input(std::string_view bytes) {
  input_is_console_ = false;
  input_.assign(bytes);
  position_ = 0;
}

}  // namespace platform
