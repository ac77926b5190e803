/*
 * Connects the console program's screen, printer, keyboard and clock to functions supplied by the
 * page's script. Screen cells and printer text collect in memory until show() hands them over
 * together, while the bell goes out at once. Input is pulled: wait_presses() empties the page's
 * queue through the key translation and gives up the thread only while no press has come of it.
 */
#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

#include "platform/ticks.h"

// The page's side of the host (web_host.js).
extern "C" {
// Rows count from 1. The text must be read or copied during the call, as show() passes the buffer
// of a temporary string.
void statcalc_page_set_row(int row, const char* text);
// The text window scrolled up `count` rows before the rows that follow were set.
void statcalc_page_scrolled(int count);
void statcalc_page_set_cursor(int row, int column, int shape);  // shape -1: hidden
void statcalc_page_bell();
void statcalc_page_print(const char* text);
void statcalc_page_printer_copy(int on);
void statcalc_page_attach(int on);
// Writes the next queued key event; returns 0 when there is none.
int statcalc_page_next_key(char* key, int key_size, char* code, int code_size, int* flags);
// Gives the thread back to the browser until a key event arrives or `timeout_ms` have passed
// (negative: no limit).
void statcalc_page_wait(double timeout_ms);
void statcalc_page_ended(int exit_code);
}

namespace platform {
namespace {

// The bits of a key event's flags, as the page packs them.
constexpr int kFlagModifiers = 0x07;  // kShift, kCtrl, kAlt
// The flags are independent bits above the three modifier bits: 0x28 is a release (0x20) with
// AltGraph on (0x08).
constexpr int kFlagAltGraph = 0x08;
constexpr int kFlagRepeat = 0x10;
constexpr int kFlagKeyUp = 0x20;
constexpr int kFlagText = 0x40;  // one character of text, not a key

}  // namespace

Ticks WebClock::now() const {
  // The browser's clock gives fractional milliseconds, so 12.5 becomes 12500 microseconds before
  // the conversion to ticks.
  return ticks_of_micros(static_cast<std::uint64_t>(emscripten_get_now() * 1000.0));
}

// The floor of 0 matters: a deadline just past would give a negative number, which
// statcalc_page_wait() takes as no limit.
double WebClock::ms_until(Ticks deadline) const {
  return std::max(0.0,
                  static_cast<double>(micros_of_tick(deadline)) / 1000.0 - emscripten_get_now());
}

void WebScreen::bell() { statcalc_page_bell(); }

void WebScreen::type_bytes(std::span<const std::uint8_t> bytes) {
  CursorState& cursor = model_.cursor;
  for (const std::uint8_t code : bytes) {
    if (code == 7) {
      bell();
    } else if (code == 13) {
      cursor.column = 1;
    } else if (code == 10) {
      if (cursor.row >= kWindowBottom) {
        scroll_window_up();
      } else {
        ++cursor.row;
      }
    } else {
      // Wrapping is put off until the next printable byte. A line that exactly fills the row
      // leaves the column one past the end, so a CR LF after it moves down one row, not two.
      if (cursor.column > kScreenColumns) {
        cursor.column = 1;
        if (cursor.row >= kWindowBottom) {
          scroll_window_up();
        } else {
          ++cursor.row;
        }
      }
      write_cells(cursor.row, cursor.column, std::span(&code, 1), kNormalAttribute);
      ++cursor.column;
    }
  }
  // The loop moves the model's cursor directly, and show() passes the cursor on only when this is
  // set.
  model_.cursor_changed = true;
}

void WebScreen::show() {
  if (model_.scrolls > 0) statcalc_page_scrolled(model_.scrolls);
  for (int r = 1; r <= kScreenRows; ++r) {
    if (!model_.row_changed(r)) continue;
    std::array<char, kScreenColumns> characters;
    for (int c = 1; c <= kScreenColumns; ++c) {
      characters[static_cast<std::size_t>(c - 1)] =
          static_cast<char>(model_.cells.at(r, c).character);
    }
    statcalc_page_set_row(r, row_text({characters.data(), characters.size()}).c_str());
  }
  // Copied before mark_drawn() so that the test below sees the state from before that call.
  const bool cursor_changed = model_.cursor_changed;
  mark_drawn();
  if (cursor_changed) {
    const CursorState& cursor = model_.cursor;
    // type_bytes() can leave the column one past the last; the page gets the last column while the
    // model keeps the pending wrap.
    const int column = std::min(cursor.column, kScreenColumns);
    const int shape = !cursor.visible ? -1 : cursor.shape == CursorShape::kUnderline ? 0 : 1;
    statcalc_page_set_cursor(cursor.row, column, shape);
  }
  // Outside the cursor test, so printer text goes out even when nothing on the screen changed.
  printer_.present();
}

bool WebPrinter::copy_switched(bool on) {
  statcalc_page_printer_copy(on ? 1 : 0);
  return true;
}

void WebPrinter::present() {
  if (pending_.empty()) return;
  statcalc_page_print(pending_.c_str());
  pending_.clear();
}

void WebKeyboard::attach() { statcalc_page_attach(1); }

void WebKeyboard::detach() { statcalc_page_attach(0); }

// The event's strings are views of these two local buffers, which the next round overwrites, so
// each event must be fully translated before another is fetched.
void WebKeyboard::take_events(std::vector<KeyPress>& presses) {
  std::array<char, 64> key{};
  std::array<char, 64> code{};
  int flags = 0;
  while (statcalc_page_next_key(key.data(), static_cast<int>(key.size()), code.data(),
                                static_cast<int>(code.size()), &flags) != 0) {
    BrowserKeyEvent event;
    event.type = (flags & kFlagText)    ? BrowserKeyEvent::Type::kText
                 : (flags & kFlagKeyUp) ? BrowserKeyEvent::Type::kUp
                                        : BrowserKeyEvent::Type::kDown;
    event.key = key.data();
    event.code = code.data();
    event.modifiers = static_cast<std::uint8_t>(flags & kFlagModifiers);
    event.alt_graph = (flags & kFlagAltGraph) != 0;
    event.repeat = (flags & kFlagRepeat) != 0;
    const KeyOutcome outcome = keys_.translate(event);
    if (outcome.kind == KeyOutcome::Kind::kPress) {
      presses.push_back(outcome.press);
    } else if (outcome.kind == KeyOutcome::Kind::kUnmappable) {
      // Calling an empty std::function would throw, hence the test.
      if (beep_) beep_();
    }
  }
}

void WebKeyboard::wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) {
  const std::size_t first = presses.size();
  for (;;) {
    // The queue is read before the deadline is checked, so waiting keys are delivered even when
    // the deadline has already passed.
    take_events(presses);
    if (presses.size() > first) return;
    if (deadline && clock_.now() >= *deadline) return;
    // A wake-up need not bring a press, since a key release often yields none, so the loop goes
    // round again. Without a deadline only a press ends it.
    statcalc_page_wait(deadline ? clock_.ms_until(*deadline) : -1.0);
  }
}

void WebPlatform::finish(int exit_code) {
  // Shown first, so the last rows and any pending printer text reach the page before it learns of
  // the end.
  screen_.show();
  statcalc_page_ended(exit_code);
}

}  // namespace platform
