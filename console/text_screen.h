// The program's only output device: 25 rows of 80 cells with one cursor, and the character
// path with its rules for fitting items, wrapping, line ends, scrolling and control codes.
// When standard output is not the console, the character path writes bytes to it instead:
// where the output goes is picked once, at start (ConsoleFlags).
//
// Six calls write: an output item with the fit rule (print_text), text at the cursor
// (write_text), an entry of the line editor (write_entry), one character of the echo
// (echo_char), a line end (new_line) and the lifecycle's reports (write_report).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "console/console_flags.h"
#include "console/control_codes.h"
#include "console/stream_io.h"
#include "lifecycle/ends/program_end.h"
#include "platform/platform.h"

namespace console {

// The cursor column after a write that filled column 80: the next glyph takes a new line first.
inline constexpr int kPendingWrap = platform::kScreenColumns + 1;

struct ScreenPosition {
  int row = 1;     // 1 to 25
  int column = 1;  // 1 to 81; 81 is the pending wrap
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

// Whether a text may hold codes that a stream treats its own way, or is known to hold none (a
// prompt, a number's display text), so that a stream takes it in one piece without a scan.
enum class TextCodes : std::uint8_t { kAny, kPlain };

class TextScreen {
 public:
  TextScreen(platform::ConsoleScreen& console, platform::StandardStreams& streams,
             platform::Printer& printer, ConsoleFlags flags);

  const ConsoleFlags& flags() const { return flags_; }

  void clear_screen();
  // Raises error 5 for a position off the screen; `where` names the caller for the report.
  void locate(int row, int column, lifecycle::Location where = {});
  // One output item: the fit rule (a new line first where the item would pass column 80 and
  // the line holds something), the characters, and the line end when `end_line` is set.
  // The kind of text is a template argument, so that each call takes only its own path.
  template <TextCodes kCodes = TextCodes::kAny>
  void print_text(std::string_view text, bool end_line) {
    if (!plain_stream_) {
      print_any_text(text, end_line);
      return;
    }
    fit_item(text.size());
    write_text<kCodes>(text);
    if (end_line) new_line();
  }
  // Text at the cursor, by the character path. Plain text (see TextCodes) goes out to a stream
  // in one piece without being scanned, each byte moving the column by one.
  template <TextCodes kCodes = TextCodes::kAny>
  void write_text(std::string_view text) {
    if (!plain_stream_) {
      write_chars(text);
    } else if constexpr (kCodes == TextCodes::kPlain) {
      assert(detail::plain_run<kStreamPlainFloor>(bytes_of(text), stream_plain) == text.size());
      stream_.put_plain(bytes_of(text));
    } else {
      stream_.put_text(bytes_of(text));
    }
  }
  // An entry of the line editor. Every code in it is a character (one typed as text may have
  // any code from 1 on), so on the screen each shows as its glyph, as the echo showed it; a
  // stream and the printer take it by the stream's rules, as any other text: codes 13 and 10
  // each as CR LF, a tab moving the column to its next stop. No entry holds code 0. An entry
  // known to hold none of the codes a stream treats its own way (TextCodes::kPlain) goes out
  // to a stream in one piece without being scanned.
  template <TextCodes kCodes = TextCodes::kAny>
  void write_entry(std::string_view entry) {
    assert(entry.find('\0') == std::string_view::npos);
    if (!plain_stream_) {
      write_any_entry(entry);
    } else if constexpr (kCodes == TextCodes::kPlain) {
      assert(detail::plain_run<kStreamPlainFloor>(bytes_of(entry), stream_plain) == entry.size());
      stream_.put_plain(bytes_of(entry));
    } else {
      stream_.put_text(bytes_of(entry));
    }
  }
  // A character of an entry while the echo is on, shown as its glyph whatever its code: an
  // entry's control codes are characters (a typed note, code 13, is no line end), so the echo
  // never performs a control function. Like any text written with the echo on, it goes to the
  // console screen alone.
  void echo_char(std::uint8_t code);
  void new_line() {
    if (plain_stream_) {
      stream_.line_end();
    } else {
      write_char(control::kCarriageReturn);
    }
  }

  ScreenPosition cursor_position() const { return {row_, column_}; }
  // Moves the cursor without checks and without writing; column 81 is a pending wrap.
  void set_cursor(int row, int column);
  void show_cursor(platform::CursorShape shape);
  void hide_cursor();
  // The console bell, straight to the console: no cell, no cursor move, no stream byte.
  void beep();

  void attach_console();
  void restore_console();

  void set_key_labels(bool on);
  bool key_label_line() const { return key_label_line_; }
  // A printer that cannot be made ready leaves the copy off, with a beep.
  void toggle_printer_copy() {
    printer_copy_ = !printer_copy_;
    plain_stream_ = flags_.stream_output() && !echo_mode_ && !printer_copy_;
    if (!printer_.copy_switched(printer_copy_)) printer_failed();
  }
  bool printer_copy() const { return printer_copy_; }
  void set_echo_mode(bool on) {
    echo_mode_ = on;
    plain_stream_ = flags_.stream_output() && !echo_mode_ && !printer_copy_;
  }
  bool echo_mode() const { return echo_mode_; }

  bool stream_mode() const { return flags_.stream_output(); }
  int stream_column() const { return stream_.column(); }
  // Standard output, whatever the mode: the stream's bytes, and the lifecycle's reports.
  StreamOutput& stream() { return stream_; }

  // The lifecycle's reports: bytes straight to standard output, bypassing the character path.
  // On the console they appear at the cursor, and each CR LF ends the line as `new_line` does.
  void write_report(std::string_view bytes);

 private:
  void fit_item(std::size_t length) {
    const int column = flags_.stream_output() ? stream_.column() : column_;
    if (column > 1 && static_cast<std::size_t>(column - 1) + length > platform::kScreenColumns) {
      new_line();
    }
  }
  void print_any_text(std::string_view text, bool end_line);
  // To the printer while the copy is on; a printer that fails switches the copy off.
  void print_copy(std::uint8_t code) {
    if (printer_copy_ && !printer_.print(code)) printer_failed();
  }
  void printer_failed();
  // One code by the character path: its glyph, or its control function.
  void write_char(std::uint8_t code);
  // An entry outside a plain stream: to the printer as its codes, then to the stream or as
  // glyphs on the screen.
  void write_any_entry(std::string_view entry);
  void touch();
  void put_glyph(std::uint8_t code);
  void move_by_code(std::uint8_t code);
  void line_end();
  void write_chars(std::string_view text);
  void draw_label_row();
  void sync_cursor();

  platform::ConsoleScreen& console_;
  StreamOutput stream_;
  platform::Printer& printer_;
  // Where the screen is not shown (ConsoleFlags::screen_shown) the console screen is left
  // alone, and only the cursor is kept, for the rules that read it.
  const ConsoleFlags flags_;
  int row_ = 1;
  int column_ = 1;
  bool key_label_line_ = false;
  bool printer_copy_ = false;
  bool echo_mode_ = false;
  // In a stream, neither echoing nor copying to the printer: text goes to the output alone.
  bool plain_stream_;
  bool scroll_pending_ = false;
  platform::CursorShape found_shape_ = platform::CursorShape::kUnderline;
};

}  // namespace console
