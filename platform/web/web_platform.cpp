/*
 * Connects the program's screen, keys, clock and printer copy to functions of the page. Screen
 * changes and printed text collect in memory; the keyboard's wait hands both over before it
 * sleeps, and so does the end of the run. Key events come the other way: queued ones are drained,
 * translated and appended as presses until a new press exists or the deadline has passed. Rows and
 * columns count from 1, while the array of changed rows counts from 0.
 */
#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

#include "platform/ticks.h"

// The page's side of the host (web_host.js).
extern "C" {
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
constexpr int kFlagAltGraph = 0x08;
constexpr int kFlagRepeat = 0x10;
constexpr int kFlagKeyUp = 0x20;
constexpr int kFlagText = 0x40;  // one character of text, not a key

}  // namespace

Ticks WebClock::now() const {
  // The browser's clock gives fractional milliseconds; scaling before the cast keeps the
  // microseconds, so 2.5 ms becomes 2500.
  return ticks_of_micros(static_cast<std::uint64_t>(emscripten_get_now() * 1000.0));
}

double WebClock::ms_until(Ticks deadline) const {
  // A deadline at 480 ms seen at 500 ms gives 0, not -20: the page's wait takes a negative time as
  // no limit.
  return std::max(0.0,
                  static_cast<double>(micros_of_tick(deadline)) / 1000.0 - emscripten_get_now());
}

// With every row marked, the first present() sends the whole screen, blank rows included.
WebScreen::WebScreen() { dirty_.fill(true); }

void WebScreen::write_cells(int row, int column, std::span<const std::uint8_t> characters,
                            std::uint8_t attribute) {
  // Every write of this program has attribute 7, which the page shows as light grey on black.
  cells_.write(row, column, characters, attribute);
  touch(row);
}

void WebScreen::scroll_window_up() {
  cells_.scroll_window_up();
  ++scrolls_;
  // A scroll moves the content of every window row, so rows 1 to kWindowBottom (indexes 0 to
  // kWindowBottom - 1) are all sent again; rows below the window keep their marks.
  std::fill(dirty_.begin(), dirty_.begin() + kWindowBottom, true);
}

void WebScreen::blank_rows(int first, int last) {
  cells_.blank_rows(first, last);
  for (int r = first; r <= last; ++r) touch(r);
}

void WebScreen::place_cursor(int row_number, int column) {
  cursor_.row = row_number;
  cursor_.column = column;
  cursor_dirty_ = true;
}

void WebScreen::show_cursor(CursorShape shape) {
  cursor_.visible = true;
  cursor_.shape = shape;
  cursor_dirty_ = true;
}

void WebScreen::hide_cursor() {
  cursor_.visible = false;
  cursor_dirty_ = true;
}

void WebScreen::bell() { statcalc_page_bell(); }

void WebScreen::type_bytes(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t code : bytes) {
    if (code == 7) {
      bell();
    } else if (code == 13) {
      cursor_.column = 1;
    } else if (code == 10) {
      // On the window's last row the text moves up and the cursor's row stays.
      if (cursor_.row >= kWindowBottom) {
        scroll_window_up();
      } else {
        ++cursor_.row;
      }
    } else {
      // The wrap waits for the next character. A full row leaves the column at kScreenColumns + 1,
      // so a CR LF after it moves down one row, not two.
      if (cursor_.column > kScreenColumns) {
        cursor_.column = 1;
        if (cursor_.row >= kWindowBottom) {
          scroll_window_up();
        } else {
          ++cursor_.row;
        }
      }
      write_cells(cursor_.row, cursor_.column, std::span(&code, 1), kNormalAttribute);
      ++cursor_.column;
    }
  }
  cursor_dirty_ = true;
}

void WebScreen::present() {
  // Scrolls since the last present() reach the page as one count.
  if (scrolls_ > 0) {
    statcalc_page_scrolled(scrolls_);
    scrolls_ = 0;
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    if (!dirty_[static_cast<std::size_t>(r - 1)]) continue;
    std::array<char, kScreenColumns> characters;
    for (int c = 1; c <= kScreenColumns; ++c) {
      characters[static_cast<std::size_t>(c - 1)] = static_cast<char>(cells_.at(r, c).character);
    }
    // The temporary string lives until the call returns, so the pointer is good only that long.
    statcalc_page_set_row(r, row_text({characters.data(), characters.size()}).c_str());
    dirty_[static_cast<std::size_t>(r - 1)] = false;
  }
  if (!cursor_dirty_) return;
  cursor_dirty_ = false;
  // After a full row the column is one past the edge until the next character wraps it; the page
  // gets the last column instead.
  const int column = std::min(cursor_.column, kScreenColumns);
  const int shape = !cursor_.visible ? -1 : cursor_.shape == CursorShape::kUnderline ? 0 : 1;
  statcalc_page_set_cursor(cursor_.row, column, shape);
}

void WebPrinter::copy_switched(bool on) { statcalc_page_printer_copy(on ? 1 : 0); }

void WebPrinter::present() {
  if (pending_.empty()) return;
  statcalc_page_print(pending_.c_str());
  pending_.clear();
}

void WebKeyboard::attach() { statcalc_page_attach(1); }

void WebKeyboard::detach() { statcalc_page_attach(0); }

void WebKeyboard::take_events(std::vector<KeyPress>& presses) {
  std::array<char, 64> key{};
  std::array<char, 64> code{};
  int flags = 0;
  while (statcalc_page_next_key(key.data(), static_cast<int>(key.size()), code.data(),
                                static_cast<int>(code.size()), &flags) != 0) {
    BrowserKeyEvent event;
    // The text flag is tested first, so it decides the type even if the key-up flag is set: 0x41
    // is text with modifier bits 1.
    event.type = (flags & kFlagText)    ? BrowserKeyEvent::Type::kText
                 : (flags & kFlagKeyUp) ? BrowserKeyEvent::Type::kUp
                                        : BrowserKeyEvent::Type::kDown;
    event.key = key.data();
    event.code = code.data();
    event.modifiers = static_cast<std::uint8_t>(flags & kFlagModifiers);
    event.alt_graph = (flags & kFlagAltGraph) != 0;
    event.repeat = (flags & kFlagRepeat) != 0;
    const BrowserKeyOutcome outcome = keys_.translate(event);
    if (outcome.kind == BrowserKeyOutcome::Kind::kPress) {
      presses.push_back(outcome.press);
    } else if (outcome.kind == BrowserKeyOutcome::Kind::kUnmappable) {
      // This goes to the page at once, without waiting for present().
      screen_.bell();
    }
  }
}

void WebKeyboard::wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) {
  // The caller's vector may already hold presses; only growth beyond this size ends the wait.
  const std::size_t first = presses.size();
  for (;;) {
    // Events are taken before the deadline is checked, so a key already queued is delivered even
    // when the deadline has passed. An event that yields no press, such as an unmappable one,
    // leads to another round.
    take_events(presses);
    if (presses.size() > first) return;
    if (deadline && clock_.now() >= *deadline) return;
    // Screen and printer are handed over before the thread is given back, since the browser can
    // draw only then. This also shows a prompt before its key is awaited.
    screen_.present();
    printer_.present();
    statcalc_page_wait(deadline ? clock_.ms_until(*deadline) : -1.0);
  }
}

void WebPlatform::finish(int exit_code) {
  // No further wait will hand over what is still held, so it goes out before the page is told of
  // the end.
  screen_.present();
  printer_.present();
  statcalc_page_ended(exit_code);
}

}  // namespace platform
