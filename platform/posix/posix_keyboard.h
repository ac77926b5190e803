// The keyboard of a POSIX terminal: key presses read from the terminal and decoded, waits
// that block in poll() on the terminal and a wake-up pipe, costing no CPU while they wait, and
// reads that never block.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/terminal_state.h"
#include "platform/terminal/key_decoder.h"

namespace platform {

// Until how long after the queries of attach() detach() waits for their answers still due, so
// that they do not reach whoever reads the terminal next (a shell, as typed text): a slow link
// answers a few hundred milliseconds late. The wait ends at the attributes' answer.
inline constexpr int kAnswersDueMs = 1000;

class PosixKeyboard final : public Keyboard {
 public:
  // Any of them may be empty.
  struct Hooks {
    // Called when a byte on the wake-up pipe wakes a wait; it must read the pipe's bytes
    // (without it the wait reads them itself).
    std::function<void()> on_wake;
    // Sounds the bell for a character with no code page 437 form; the wait then ends, so that
    // the bell is shown before it waits again.
    std::function<void()> beep;
    // The terminal has told the cursor's shape it had at start: a number of CSI N SP q.
    std::function<void(int)> cursor_shape;
  };

  // Reads the terminal of `terminal` (in raw mode, or -1 for no terminal), which is not owned
  // and never made non-blocking (the reads go through a descriptor of the keyboard's own), and
  // makes its protocol change there. `wake_fd`: the read end
  // of a self-pipe, or -1. `clock` gives the ticks of the deadlines, `time` the milliseconds
  // of the decoder and the waits; both run at the same pace. `screen_shown`: whether the
  // screen is drawn on the terminal. Only then does attach() ask the terminal what it can do,
  // and does a wait continued in the background stop for the terminal (see poll_once()).
  PosixKeyboard(TerminalState& terminal, int wake_fd, const Clock& clock, MillisecondClock& time,
                Hooks hooks, bool screen_shown = true);

  ~PosixKeyboard() override;
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  // Reads the terminal's erase character, asks the terminal for its cursor's shape and whether
  // it speaks the kitty keyboard protocol. It does not wait for the answers: the waits take it,
  // with the keys typed around it, until the attributes reply or detach(). Where the protocol is
  // spoken, the flags that report Shift, Ctrl and Alt alone are pushed then, as a change of the
  // terminal state, which pops them on every way out.
  void attach() override;
  // Takes the answers still due (at most kAnswersDueMs; keys typed meanwhile are dropped with
  // them), pops the flags pushed, if any, and takes no later answer. Not done on destruction:
  // by then the terminal may be closed and its descriptor reused.
  void detach() override;
  void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) override;

  // Whether the terminal has gone (a read found it hung up).
  bool lost() const { return lost_; }
  // Whether the flags are pushed now; it may turn true after attach(), when the answer is late.
  bool kitty_protocol() const { return push_ >= 0; }

 private:
  // Until the terminal has answered the queries, or kAnswersDueMs.
  void collect_answers();
  void on_flags_reply();
  // Whether the terminal's foreground is another process group's (a shell's, after `bg`).
  bool in_background() const;
  // One poll() of the terminal and the wake-up pipe for up to `timeout_ms` (-1: no limit),
  // then a read of what is ready, decoded into `presses` (replies noted, beeps sounded).
  void poll_once(int timeout_ms, std::vector<KeyPress>& presses);
  void sleep_once(int timeout_ms);
  void read_terminal(std::vector<KeyPress>& presses);
  void stop_if_in_background(std::vector<KeyPress>& presses);
  void take_events(std::vector<KeyPress>& presses);
  void woken();
  int decoder_timeout_ms() const;
  int read_fd() const { return reader_ >= 0 ? reader_ : tty_fd_; }

  TerminalState& terminal_;
  int tty_fd_;
  // The terminal opened again, non-blocking, for reading: bytes that poll() saw may be gone by
  // the read (taken by a shell while stopped and continued), and the wait must go on then.
  // -1 where it cannot be opened; the reads then use tty_fd_ after poll().
  int reader_ = -1;
  int wake_fd_;
  const Clock& clock_;
  MillisecondClock& time_;
  Hooks hooks_;
  bool screen_shown_;

  KeyDecoder decoder_;
  std::vector<DecodedEvent> events_;
  bool lost_ = false;  // the terminal hung up
  // From attach() until the attributes reply or detach(): a flags reply is taken.
  bool asking_ = false;
  bool ending_ = false;  // from detach() on
  bool beeped_ = false;  // during the wait in progress
  // Bytes still to come that were typed before raw mode (see read_terminal()).
  bool typed_ahead_taken_ = false;
  std::size_t typed_ahead_ = 0;
  // Until when the answers to attach()'s queries are waited for at the end (time_'s clock).
  std::uint64_t answers_due_at_ = 0;
  int push_ = -1;  // the terminal state's id of the protocol push
};

}  // namespace platform
