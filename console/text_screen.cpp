/*
 * Puts text on the console screen and tracks the cursor for it, or hands the text to the stream
 * when standard output is not the console. A printable item that fits its row is written as one
 * block; other items go code by code through write_char(), which feeds the printer copy first and
 * then either the stream or the screen. Screen writing follows a fixed order: touch() settles a
 * pending scroll, put_glyph() and line_end() change cells and position, and sync_cursor() moves
 * the visible cursor last. The position in row_ and column_ is also kept where no screen is shown,
 * since the fitting and cursor rules read it.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "console/control_codes.h"

namespace console {
namespace {

using platform::kNormalAttribute;
using platform::kScreenColumns;
using platform::kScreenRows;
using platform::kWindowBottom;

constexpr std::array<std::uint8_t, kScreenColumns> make_key_labels() {
  std::array<std::uint8_t, kScreenColumns> row{};
  row.fill(' ');
  for (int key = 1; key <= 10; ++key) {
    // Labels start every eight cells: key 1 at index 0, key 9 at 64, key 10 at 72, whose second
    // digit goes to 73, still inside the 80 cells.
    const auto at = static_cast<std::size_t>((key - 1) * 8);
    if (key < 10) {
      row[at] = static_cast<std::uint8_t>('0' + key);
    } else {
      row[at] = '1';
      row[at + 1] = '0';
    }
  }
  return row;
}

// "1" and seven blanks, "2" and seven blanks, ..., "10" and six blanks.
constexpr std::array<std::uint8_t, kScreenColumns> kKeyLabels = make_key_labels();

// Error 5 from `locate`, when its caller gave no place of its own.
constexpr lifecycle::Location kLocateFault{0x0F9A, 0x0312};

}  // namespace

TextScreen::TextScreen(platform::ConsoleScreen& console, platform::StandardStreams& streams,
                       platform::Printer& printer, ConsoleFlags flags)
    : console_(console),
      stream_(streams),
      printer_(printer),
      flags_(flags),
      plain_stream_(flags.stream_output()) {}

void TextScreen::attach_console() {
  const platform::CursorState found = console_.cursor();
  found_shape_ = found.shape;
  row_ = std::clamp(found.row, 1, kScreenRows);
  column_ = std::clamp(found.column, 1, kScreenColumns);
  if (row_ == kScreenRows) {
    // Row 25 is outside the window: the cursor goes up a row and the window makes room for it
    // just before the screen is first touched.
    row_ = kWindowBottom;
    scroll_pending_ = true;
  }
  if (flags_.screen_shown()) console_.hide_cursor();
}

void TextScreen::restore_console() {
  if (!flags_.screen_shown()) return;
  // Column 81 is a pending wrap with no cell of its own, so the visible cursor rests on column 80
  // instead.
  console_.place_cursor(row_, std::min(column_, kScreenColumns));
  console_.show_cursor(found_shape_);
}

void TextScreen::touch() {
  if (scroll_pending_ && flags_.screen_shown()) {
    // Cleared so that the scroll happens once. It has to come before the first cell is written, or
    // that cell would move up with the old contents while row_ stayed put.
    scroll_pending_ = false;
    console_.scroll_window_up();
  }
}

void TextScreen::sync_cursor() {
  if (flags_.screen_shown()) console_.place_cursor(row_, std::min(column_, kScreenColumns));
}

void TextScreen::clear_screen() {
  row_ = 1;
  column_ = 1;
  if (!flags_.screen_shown()) return;
  // Settled even though the rows are blanked next: a scroll left pending would shift whatever is
  // written after the clear.
  touch();
  console_.blank_rows(1, kWindowBottom);
  if (key_label_line_) {
    draw_label_row();
  } else {
    console_.blank_rows(kScreenRows, kScreenRows);
  }
  sync_cursor();
}

void TextScreen::draw_label_row() {
  console_.write_cells(kScreenRows, 1, kKeyLabels, kNormalAttribute);
}

void TextScreen::set_key_labels(bool on) {
  key_label_line_ = on;
  if (!flags_.screen_shown()) return;
  touch();
  if (on) {
    draw_label_row();
  } else {
    console_.blank_rows(kScreenRows, kScreenRows);
  }
}

void TextScreen::locate(int row, int column, lifecycle::Location where) {
  const bool in_byte_range = row >= 0 && row <= 255 && column >= 0 && column <= 255;
  // Row 25 can be addressed only while the key labels are off; with them on, the last valid row is
  // 24.
  const int last_row = key_label_line_ ? kWindowBottom : kScreenRows;
  if (!in_byte_range || row < 1 || row > last_row || column < 1 || column > kScreenColumns) {
    lifecycle::raise_error(lifecycle::kIllegalFunctionCall,
                           where == lifecycle::Location{} ? kLocateFault : where);
  }
  touch();
  row_ = row;
  column_ = column;
  sync_cursor();
}

void TextScreen::set_cursor(int row, int column) {
  touch();
  row_ = row;
  column_ = column;
  sync_cursor();
}

void TextScreen::show_cursor(platform::CursorShape shape) {
  if (!flags_.screen_shown()) return;
  sync_cursor();
  console_.show_cursor(shape);
}

void TextScreen::hide_cursor() {
  if (flags_.screen_shown()) console_.hide_cursor();
}

void TextScreen::beep() { console_.bell(); }

void TextScreen::print_any_text(std::string_view text, bool end_line) {
  // Must run before the block test, because it may start a new line and change column_. Ten
  // characters at column 71 fit (70 + 10 = 80) and leave column_ at 81; at column 72 they go to a
  // new line.
  fit_item(text.size());
  const auto printable = [](std::string_view characters) {
    return std::none_of(characters.begin(), characters.end(), [](char c) {
      return static_cast<unsigned char>(c) < control::kFirstPrintable;
    });
  };
  // The column_ test matters for an empty text at the pending wrap: 80 + 0 passes the length test,
  // yet column 81 is no cell to write at.
  if (!flags_.stream_output() && column_ <= kScreenColumns &&
      static_cast<std::size_t>(column_ - 1) + text.size() <= kScreenColumns && printable(text)) {
    // The common case, an item that fits and holds no control code, goes in as one block.
    touch();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    console_.write_cells(row_, column_, {bytes, text.size()}, kNormalAttribute);
    column_ += static_cast<int>(text.size());
    sync_cursor();
    if (printer_copy_ && !echo_mode_) {
      for (std::uint8_t c : std::span(bytes, text.size())) print_copy(c);
    }
  } else {
    // write_text() looks at plain_stream_ again, which may have become true since the call: a
    // printer that fails during the new line in fit_item() switches the copy off.
    write_text(text);
  }
  if (end_line) new_line();
}

void TextScreen::echo_char(std::uint8_t code) {
  assert(echo_mode_);
  if (!flags_.screen_shown()) return;
  touch();
  put_glyph(code);
  sync_cursor();
}

void TextScreen::write_any_entry(std::string_view entry) {
  const std::span<const std::uint8_t> codes(reinterpret_cast<const std::uint8_t*>(entry.data()),
                                            entry.size());
  for (const std::uint8_t c : codes) print_copy(c);
  if (flags_.stream_output()) {
    stream_.put_text(codes);
    return;
  }
  touch();
  for (const std::uint8_t c : codes) put_glyph(c);
  sync_cursor();
}

// The printer failed: the copy goes off, as Ctrl+PrtSc would switch it, and the console beeps.
void TextScreen::printer_failed() {
  // The copy is already off when switching it off is what failed; then only the beep is left to
  // do. Otherwise plain_stream_ is worked out again, so that later stream text takes the direct
  // path.
  if (printer_copy_) {
    printer_copy_ = false;
    plain_stream_ = flags_.stream_output() && !echo_mode_;
    printer_.copy_switched(false);
  }
  beep();
}

// Out of line, so that the stream's texts take a short path.
[[gnu::noinline]] void TextScreen::write_chars(std::string_view text) {
  for (char c : text) write_char(static_cast<std::uint8_t>(c));
}

void TextScreen::write_char(std::uint8_t code) {
  if (echo_mode_) {
    // The echo of an entry shows on the console screen alone, or nowhere when neither
    // standard handle is the console.
    if (!flags_.screen_shown()) return;
  } else {
    print_copy(code);
    if (flags_.stream_output()) {
      stream_.put_code(code);
      return;
    }
  }
  touch();
  switch (code) {
    case control::kBell:
      console_.bell();
      return;
    case control::kTab:
      // Writes at least one blank, so a cursor already on a tab stop goes on to the next one. The
      // cells passed over are overwritten, not skipped.
      do {
        put_glyph(' ');
      } while ((column_ - 1) % control::kTabWidth != 0);
      break;
    // Each code ends a line by itself, so CR LF through this path gives two line ends;
    // write_report() is where the pair counts as one.
    case control::kLineFeed:
    case control::kCarriageReturn:
      line_end();
      break;
    case control::kHome:
      row_ = 1;
      column_ = 1;
      break;
    case control::kFormFeed:
      clear_screen();
      // clear_screen() has already placed the cursor.
      return;
    case control::kCursorRight:
    case control::kCursorLeft:
    case control::kCursorUp:
    case control::kCursorDown:
      move_by_code(code);
      break;
    default:
      put_glyph(code);
      break;
  }
  sync_cursor();
}

// The cursor codes stay inside the text window; right and left wrap to the next and the
// previous row.
void TextScreen::move_by_code(std::uint8_t code) {
  switch (code) {
    case control::kCursorRight:
      if (column_ < kScreenColumns) {
        // A pending wrap counts as the right edge: from column 81, right goes to column 1 of the
        // next row, and left goes back to column 80. At the edge of row 24 or 25, right does
        // nothing.
        ++column_;
      } else if (row_ < kWindowBottom) {
        ++row_;
        column_ = 1;
      }
      break;
    case control::kCursorLeft:
      if (column_ > 1) {
        // The upper bound keeps a cursor that locate() put on row 25 from entering the window by
        // left or up.
        --column_;
      } else if (row_ > 1 && row_ <= kWindowBottom) {
        --row_;
        column_ = kScreenColumns;
      }
      break;
    case control::kCursorUp:
      if (row_ > 1 && row_ <= kWindowBottom) --row_;
      break;
    case control::kCursorDown:
      if (row_ < kWindowBottom) ++row_;
      break;
    default:
      break;
  }
}

void TextScreen::put_glyph(std::uint8_t code) {
  // The wrap waits for the next glyph, so filling column 80 of row 24 does not scroll by itself.
  // Callers run touch() before and sync_cursor() after, once for a whole run of glyphs.
  if (column_ == kPendingWrap) line_end();
  console_.write_cells(row_, column_, std::span(&code, 1), kNormalAttribute);
  ++column_;
}

void TextScreen::line_end() {
  column_ = 1;
  // Row 25 is caught here too: a line end there scrolls the window and continues on row 24.
  if (row_ >= kWindowBottom) {
    console_.scroll_window_up();
    row_ = kWindowBottom;
  } else {
    ++row_;
  }
}

void TextScreen::write_report(std::string_view bytes) {
  if (flags_.stream_output()) {
    stream_.put(bytes_of(bytes));
    return;
  }
  touch();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(bytes[i]);
    if (code == control::kCarriageReturn) {
      // The LF after a CR is skipped as part of the same line end. An LF without a CR before it is
      // drawn as a glyph.
      if (i + 1 < bytes.size() && bytes[i + 1] == control::kLineFeed) ++i;
      line_end();
    } else {
      put_glyph(code);
    }
  }
  sync_cursor();
}

}  // namespace console
