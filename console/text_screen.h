// The program's only output device: 25 rows of 80 cells with one cursor, and the character
// path with its rules for fitting items, wrapping, line ends, scrolling and control codes.
// When standard output is not the console, the character path writes bytes to it instead.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "console/console_flags.h"
#include "lifecycle/program_end.h"
#include "platform/platform.h"

namespace console {

// The cursor column after a write that filled column 80: the next glyph takes a new line first.
inline constexpr int kPendingWrap = platform::kScreenColumns + 1;

struct ScreenPosition {
  int row = 1;     // 1 to 25
  int column = 1;  // 1 to 81; 81 is the pending wrap
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

class TextScreen {
 public:
  TextScreen(platform::ConsoleScreen& console, platform::StandardStreams& streams,
             platform::Printer& printer, ConsoleFlags flags);

  void clear_screen();
  // Raises error 5 for a position off the screen; `where` names the caller for the report.
  void locate(int row, int column, lifecycle::Location where = {});
  // One output item: the fit rule, the characters, and the line end when `end_line` is set.
  void print_text(std::string_view text, bool end_line);
  void fit_item(std::size_t length);
  void write_text(std::string_view text);
  void write_char(std::uint8_t code);
  void new_line();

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
  void toggle_printer_copy() { printer_copy_ = !printer_copy_; }
  bool printer_copy() const { return printer_copy_; }
  void set_echo_mode(bool on) { echo_mode_ = on; }
  bool echo_mode() const { return echo_mode_; }

  bool stream_mode() const { return stream_mode_; }
  int stream_column() const { return stream_column_; }

  // The lifecycle's reports: bytes straight to standard output, bypassing the character path.
  // On the console they appear at the cursor, and each CR LF ends the line as `new_line` does.
  void write_report(std::string_view bytes);

 private:
  void touch();
  void put_glyph(std::uint8_t code);
  void move_by_code(std::uint8_t code);
  void line_end();
  void stream_byte(std::uint8_t code);
  void stream_line_end();
  void write_stream_rest(std::span<const std::uint8_t> rest);
  void write_chars(std::string_view text);
  void draw_label_row();
  void sync_cursor();

  platform::ConsoleScreen& console_;
  platform::StandardStreams& streams_;
  platform::Printer& printer_;
  ConsoleFlags flags_;
  bool stream_mode_;
  // With both standard handles redirected nothing the cells hold can ever be seen: the console
  // screen is left alone, and only the cursor is kept, for the rules that read it.
  bool cells_shown_;
  int row_ = 1;
  int column_ = 1;
  int stream_column_ = 1;
  bool key_label_line_ = false;
  bool printer_copy_ = false;
  bool echo_mode_ = false;
  bool scroll_pending_ = false;
  platform::CursorShape found_shape_ = platform::CursorShape::kUnderline;
};

}  // namespace console
