// The keyboard of a POSIX terminal: key presses read from the terminal and decoded, waits
// that block in poll() on the terminal and a wake-up pipe, costing no CPU while they wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/key_decoder.h"

namespace platform {

// How long attach() waits for the terminal to answer its queries.
inline constexpr int kQueryTimeoutMs = 150;

class PosixKeyboard final : public Keyboard {
 public:
  // `tty_fd`: the terminal, already open and in raw mode, or -1 for no terminal. It is not
  // owned and never made non-blocking. `wake_fd`: the read end of a self-pipe (or -1); a byte
  // there wakes a wait, which calls `on_wake`, and `on_wake` must read the pipe's bytes (with
  // no `on_wake` the wait reads them itself). `before_block`
  // shows output not yet shown; `beep` sounds the bell for a character with no code page 437
  // form; any of the three may be empty. `clock` gives the ticks of the deadlines and must run
  // in real time.
  PosixKeyboard(int tty_fd, int wake_fd, const Clock& clock, std::function<void()> before_block,
                std::function<void()> on_wake, std::function<void()> beep);

  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  // Reads the terminal's erase character, asks whether the terminal speaks the kitty
  // keyboard protocol and, if it does, pushes the flags that report Shift, Ctrl and Alt alone.
  // Keys typed while it waits for the answer are kept for the first wait.
  void attach() override;
  // Pops the flags attach() pushed. Not done on destruction: by then the terminal may be
  // closed and its descriptor reused.
  void detach() override;
  void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) override;

  // What undoes attach() on the terminal: empty, or the kitty protocol pop. For the signal
  // handlers that restore the terminal: async-signal-safe to call, a view of static bytes.
  std::string_view restore_sequence() const;
  // What redoes attach() after the terminal was restored for a stop, on SIGCONT.
  std::string_view resume_sequence() const;
  bool kitty_protocol() const { return pushed_.load(); }

 private:
  // One poll() of the terminal and the wake-up pipe for up to `timeout_ms` (-1: no limit),
  // then a read of what is ready, decoded into `presses` (replies noted, beeps sounded).
  void poll_once(int timeout_ms, std::vector<KeyPress>& presses);
  void read_terminal(std::vector<KeyPress>& presses);
  void take_events(std::vector<KeyPress>& presses);
  void woken();
  int decoder_timeout_ms() const;

  int tty_fd_;
  int wake_fd_;
  const Clock& clock_;
  std::function<void()> before_block_;
  std::function<void()> on_wake_;
  std::function<void()> beep_;

  KeyDecoder decoder_;
  std::vector<DecodedEvent> events_;
  std::vector<KeyPress> queued_;  // decoded while attach() waited for the terminal's answer
  bool lost_ = false;             // the terminal hung up
  bool flags_reply_ = false;
  bool attributes_reply_ = false;
  std::atomic<bool> pushed_ = false;
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace platform
