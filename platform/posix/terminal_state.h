// The controlling terminal's settings for the run, and their undoing on every way out.
//
// TerminalState is the one owner of changes to the terminal: whoever changes it (raw mode, the
// drawing settings, the keyboard's protocol push) does so through change(), which writes the
// change and registers its undo in one step that no handled signal can cut in two, and ends it
// early through undo(). Every change still in place is undone in reverse order when the
// program ends: normally, from atexit, from std::terminate, and from the signals that end the
// process (sent from outside or raised by a crash, a stack overflow included), which then
// re-raise with their default action. A stop (SIGTSTP, and SIGTTIN or SIGTTOU sent from
// outside) undoes them and stops; SIGCONT makes them again. A stop the kernel drops, in a
// process group that no shell can continue, takes the terminal back at once.
//
// No write keeps those signals waiting on a terminal that has stopped reading (a console's
// Hold key, tcflow()): writes go through a non-blocking descriptor of our own, the signals are
// taken between the pieces, and a handler that comes in the middle of a write first finishes
// it, so that nothing lands inside a frame while the terminal reads. A handler gives the
// terminal the rest of the frame and the undoing bytes for at most kGiveBackMs, and the
// settings, which need no write, right after them. The orderly end gives the settings back
// once the terminal has also read the bytes: a signal key typed with the terminal's signals on
// throws away what it has not read.
//
// Only one TerminalState exists at a time, since the signal handlers need to find it: the
// constructor of a second one throws std::logic_error.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace platform {

// Raw mode from the settings found: no line editing, no echo, no signals from keys (Ctrl+C
// arrives as byte 3) unless `signal_keys` (and then without the flush they make), no flow control
// (Ctrl+S and Ctrl+Q are keys), Enter kept as 13; one byte is enough for a read. Output processing
// stays as it was.
termios raw_mode(const termios& found, bool signal_keys = false);

class TerminalState {
 public:
  // Events the signal handlers leave on the wake pipe.
  static constexpr char kResized = 'W';
  static constexpr char kContinued = 'C';
  static constexpr char kInterrupted = 'I';

  // Takes the terminal settings of `fd` once and installs the handlers. `fd` -1: no terminal;
  // only the wake pipe and the handlers of SIGWINCH and SIGCONT are of any use then. Throws
  // std::logic_error while another TerminalState is alive.
  // `screen_fd`: where the changes and the frames are written, when that is another terminal
  // than `fd`'s (standard output on a terminal of its own); -1 for `fd`'s.
  // `signal_keys`: keep_signal_keys() from the start, with no handler set twice.
  explicit TerminalState(int fd, int screen_fd = -1, bool signal_keys = false);
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;

  // The terminal's signal keys keep their meaning in raw mode, for a run whose input comes from
  // elsewhere: interrupt, quit and suspend. Its interrupt (SIGINT, also from outside) then
  // ends the run in order: an event on the wake pipe, which the run's waits turn into
  // Interrupted; a second one ends it at once. Before enter_raw_mode().
  void keep_signal_keys();
  bool signal_keys() const { return signal_keys_; }
  // Raw mode, undone by the settings taken at construction.
  void enter_raw_mode();
  // How many bytes were waiting to be read when raw mode was set: typed before it, through the
  // terminal's own settings, where an Enter arrives as a line feed (ICRNL). Taken once.
  std::size_t take_typed_ahead() { return std::exchange(typed_ahead_, 0); }
  // A run continued in the background (`bg`) is given the terminal back by `fg` without a
  // signal, since it is running: a wait that finds the run in the foreground again with its
  // changes undone makes them again, as after a stop. Does nothing while they are in place.
  void take_back_in_foreground();
  // Writes `bytes` to the terminal, now and whenever the run continues after a stop, and
  // registers `undo`, to be written when the terminal is given back. A signal arrives before
  // both or after both. Returns an id for undo(), or -1 when nothing was changed (no terminal,
  // no room left).
  int change(std::string_view bytes, std::string_view undo);
  // Ends one change before the run ends, written and forgotten in one step.
  void undo(int id);
  // Writes one frame of drawing whole. It waits for as long as the terminal does not read, the
  // signals coming in meanwhile; their handlers finish the frame before they undo anything.
  void draw(std::string_view frame);
  // The run is ending: from now on a write waits at most kGiveBackMs in all for a terminal
  // that does not read, and what it could not write is given up, as the way out gives it up.
  void end_soon();
  // Undoes every change, latest first, once; later calls do nothing. Once the terminal has
  // read the undoing bytes (it answers a status query written behind them, when it answered
  // the keyboard's queries), its settings go back; from then on, the signals of its keys no
  // longer end the process, which is ending anyway with a status of its own.
  void restore();
  // Told by the keyboard when it has asked the terminal, whose answers end with the attributes'
  // answer: a way out by a signal takes them first, while they are still due, so that none is
  // left for whoever reads the terminal next.
  void note_asked() { answers_due_.store(true, std::memory_order_release); }
  // Told by the keyboard when the terminal answers its queries (the attributes' answer): the
  // end then asks it too, as many times as it answered (a terminal behind another may answer
  // twice).
  void note_answers();
  bool answers_due() const { return answers_due_.load(std::memory_order_acquire); }
  // Told by the keyboard when it has waited for the answers as long as they were due: a later
  // way out waits for them no more.
  void note_answers_given_up() { answers_due_.store(false, std::memory_order_release); }

  // How long a way out waits for a terminal that does not read the bytes that undo the
  // changes; the settings, which need no write, go back after that at the latest.
  static constexpr int kGiveBackMs = 500;
  // How long one write to a descriptor shared with the shell, which blocks, keeps the signals
  // waiting at most.
  static constexpr int kHeldWriteMs = 20;
  // The least time the undoing bytes of an interrupted run get, the bound since the interrupt
  // spent.
  static constexpr int kLastBytesMs = 100;
  // How long the orderly end waits for the terminal's answer to its status query, and a way
  // out for the answers still due (less the time it has spent already).
  static constexpr int kSettleMs = 1000;
  // How long a way out by a signal waits for answers still due, from its start.
  static constexpr int kDueAnswersMs = 900;

  int fd() const { return fd_; }
  // Whether the terminal has gone (a write failed for good, as after a hang-up).
  bool lost() const { return lost_; }
  // The read end of the self-pipe on which signal handlers leave their events.
  int wake_fd() const { return wake_read_; }
  // Reads what has arrived on the wake pipe without blocking.
  struct Events {
    bool resized = false;
    bool continued = false;
    bool interrupted = false;  // once interrupted, every later look says so
  };
  Events take_events();
  // Whether the run has been interrupted (see keep_signal_keys()). Async-signal-safe.
  bool interrupted() const { return interrupted_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kMaxChanges = 8;
  static constexpr std::size_t kMaxBytes = 96;
  // Fixed-size, so that a signal handler can replay and undo without allocating. An entry is
  // filled before change_count_ publishes it; `active` is cleared when its owner undoes it.
  // `shown`: its bytes (its settings) are in place on the terminal now.
  struct Change {
    std::atomic<bool> active = false;
    std::atomic<bool> shown = false;
    bool termios_change = false;
    std::array<char, kMaxBytes> bytes{};
    std::size_t bytes_size = 0;
    std::array<char, kMaxBytes> undo{};
    std::size_t undo_size = 0;
  };
  static_assert(std::atomic<bool>::is_always_lock_free);
  static_assert(std::atomic<std::size_t>::is_always_lock_free);

  // The signals whose handlers write to the terminal, held while the terminal is changed.
  class HeldSignals {
   public:
    explicit HeldSignals(const sigset_t& signals);
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    // The mask from before, for a wait that opens the signals while it waits.
    const sigset_t& previous() const { return previous_; }
    HeldSignals& operator=(const HeldSignals&) = delete;

   private:
    sigset_t previous_{};
  };

  // The write in progress in the main flow, which a handler finishes before it writes.
  // `change`: the entry it makes (`making`) or undoes when it is written whole, or -1.
  struct Pending {
    std::atomic<const char*> data = nullptr;
    std::atomic<std::size_t> size = 0;
    std::atomic<std::size_t> done = 0;
    std::atomic<int> change = -1;
    std::atomic<bool> making = false;
  };
  static_assert(std::atomic<const char*>::is_always_lock_free);
  static_assert(std::atomic<int>::is_always_lock_free);

  static void on_ending_signal(int signal);
  static void on_stop(int signal);
  static void on_continue(int signal);
  static void on_resize(int signal);
  static void on_exit();
  static void on_terminate();

  // Publishes a filled entry and starts writing it (with signals held); returns its id.
  int publish(std::size_t index);
  // In the main flow: starts a write (with signals held), then writes it through.
  void start_sending(std::string_view bytes, int change, bool making);
  void send_pending();
  void sent(std::size_t done);
  // Async-signal-safe, each writing for no longer than `deadline` (steady_ms()).
  void finish_pending(std::int64_t deadline);
  void make(std::size_t index, std::int64_t deadline);
  bool unmake(std::size_t index, std::int64_t deadline);
  bool raw_in_place() const;
  // Gives the settings back; true when raw mode was in place.
  bool unmake_settings();
  // Writes every undo, latest first; false when the terminal did not take them all.
  bool unmake_bytes(std::int64_t deadline);
  void redo_all(std::int64_t deadline);
  // A handler's giving back and taking again of the terminal.
  void give_back();
  void take_back();
  // Waits until the terminal answers a status query: it has read everything before it.
  void settle(std::int64_t deadline);
  // Reads the terminal until the attributes' answer still due has come, or `deadline`;
  // what else comes meanwhile (keys) is dropped. Async-signal-safe.
  void take_due_answers(std::int64_t deadline);
  void wake(char event) const;
  void install_handlers();
  void remove_handlers();
  void use_alternate_stack();
  void leave_alternate_stack();

  int fd_;
  // The terminal again, in a file description of our own, non-blocking (the flag belongs to
  // the description, and fd_'s is shared with the shell). fd_ where none could be opened.
  int out_fd_ = -1;
  termios found_{};
  termios raw_{};
  bool have_settings_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  sigset_t held_{};
  sigset_t handler_mask_{};
  std::array<Change, kMaxChanges> changes_{};
  std::atomic<std::size_t> change_count_ = 0;
  // Whether the changes are in place on the terminal: false from a stop until the continue.
  std::atomic<bool> applied_ = true;
  std::atomic<bool> restored_ = false;
  Pending pending_;
  // Whether out_fd_ is a description of our own (non-blocking, closed here); else it is a
  // descriptor shared with the shell, which blocks, and each write to it is bounded by a timer.
  bool own_out_ = false;
  bool bounded_ = false;
  bool lost_ = false;
  std::size_t typed_ahead_ = 0;
  bool signal_keys_ = false;
  std::atomic<bool> interrupted_ = false;
  bool answers_ = false;
  std::atomic<bool> answers_due_ = false;
  // How many attributes' answers one query got.
  int answers_per_query_ = 0;
  // When the writes of an ending run give up; 0 while the run goes on.
  std::int64_t give_up_at_ = 0;
  // The alternate stack the handlers run on, so that a stack overflow can still restore; null
  // where the process had one already (a sanitizer's).
  void* alternate_stack_ = nullptr;
  std::size_t alternate_stack_size_ = 0;
};

}  // namespace platform
