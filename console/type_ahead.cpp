/*
 * Feeds one queue of key presses from the keyboard through pump(); calls that block run
 * before_wait() first, while a look without waiting passes the current time as the deadline.
 */
#include "console/type_ahead.h"

namespace console {

void TypeAhead::before_wait() {
  output_.flush();
  if (output_.lost()) throw platform::OutputLost();
  screen_.show();
}

bool TypeAhead::pump(std::optional<platform::Ticks> deadline) {
  reported_.clear();
  keyboard_.wait_presses(deadline, reported_);
  for (const platform::KeyPress& press : reported_) {
    if (press.enters_type_ahead()) queue_.push_back(press);
  }
  // Presses kept out of the queue count too, so wait_press() can return true with the queue empty.
  return !reported_.empty();
}

platform::KeyPress TypeAhead::take() {
  while (queue_.empty()) {
    before_wait();
    pump(std::nullopt);
  }
  platform::KeyPress press = queue_.front();
  queue_.pop_front();
  return press;
}

bool TypeAhead::waiting() {
  if (queue_.empty()) pump(clock_.now());
  return !queue_.empty();
}

void TypeAhead::discard_all() {
  pump(clock_.now());
  queue_.clear();
}

bool TypeAhead::wait_press(std::optional<platform::Ticks> deadline) {
  // Presses made before the pause began do not end it: take them into the queue first.
  pump(clock_.now());
  while (true) {
    before_wait();
    if (pump(deadline)) return true;
    // An empty report before the deadline is no timeout: the loop waits again.
    if (deadline && clock_.now() >= *deadline) return false;
  }
}

}  // namespace console
