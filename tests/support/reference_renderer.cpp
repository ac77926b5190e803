#include "tests/support/reference_renderer.h"

#include <algorithm>
#include <string>

namespace test_support {
namespace {

using platform::CursorShape;
using platform::CursorState;
using platform::glyph_bytes;
using platform::GlyphEncoding;
using platform::kNormalAttribute;
using platform::kScreenColumns;
using platform::kScreenRows;
using platform::kWindowBottom;
using platform::ScreenCell;
using platform::ScreenModel;
using platform::sgr_sequence;

constexpr ScreenCell kBlank{};
constexpr std::string_view kCsi = "\x1b[";

std::string cursor_to(int row, int column) {
  std::string s(kCsi);
  if (row != 1 || column != 1) s += std::to_string(row);
  if (column != 1) s += ";" + std::to_string(column);
  return s + "H";
}

std::string repeat_motion(int n, char final_byte) {
  std::string s(kCsi);
  if (n != 1) s += std::to_string(n);
  return s + final_byte;
}

// The shortest move along one row.
std::string along_row(int from_column, int column) {
  if (column == from_column) return {};
  if (column == 1) return "\r";
  if (column > from_column) return repeat_motion(column - from_column, 'C');
  return column == from_column - 1 ? std::string("\b") : repeat_motion(from_column - column, 'D');
}

// The shortest bytes that move the cursor from where the shadow has it, never by a line feed
// on the last row (it would scroll). After a write to the last column only the row is known.
std::string motion(const ReferenceShadow& shadow, int row, int column) {
  if (shadow.cursor_row == ReferenceShadow::kUnknown) return cursor_to(row, column);
  std::string best = cursor_to(row, column);
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  const bool column_known = shadow.cursor_column != ReferenceShadow::kUnknown;
  if (row == shadow.cursor_row) {
    consider(column_known ? along_row(shadow.cursor_column, column) : "\r" + along_row(1, column));
  } else if (row == shadow.cursor_row + 1 && shadow.cursor_row < shadow.size.rows) {
    consider("\r\n" + along_row(1, column));
    if (column_known) consider("\x1b[B" + along_row(shadow.cursor_column, column));
  }
  return best;
}

// Draws on a copy of the shadow, so that several ways of reaching the same screen can be
// compared by their length.
class Painter {
 public:
  Painter(const ReferenceShadow& shadow, GlyphEncoding encoding)
      : shadow_(shadow), encoding_(encoding) {}

  std::string& out() { return out_; }
  ReferenceShadow& shadow() { return shadow_; }

  void set_attribute(std::uint8_t attribute) {
    if (shadow_.attribute == attribute) return;
    out_ += sgr_sequence(attribute);
    shadow_.attribute = attribute;
  }

  void move_to(int row, int column) {
    out_ += motion(shadow_, row, column);
    shadow_.cursor_row = row;
    shadow_.cursor_column = column;
  }

  // Writes one cell at the cursor, which must be known.
  void put(ScreenCell cell) {
    set_attribute(cell.attribute);
    out_ += glyph_bytes(cell.character, encoding_);
    shadow_.at(shadow_.cursor_row, shadow_.cursor_column) = {cell, true};
    if (++shadow_.cursor_column > shadow_.size.columns) {
      // With autowrap off the cursor stays on its row after the last column, but whether on
      // that column or past it differs between terminals.
      shadow_.cursor_column = ReferenceShadow::kUnknown;
    }
  }

  // Blank cells from the cursor to the end of its row.
  void erase_line() {
    set_attribute(kNormalAttribute);
    out_ += "\x1b[K";
    for (int c = shadow_.cursor_column; c <= shadow_.visible_columns(); ++c) {
      shadow_.at(shadow_.cursor_row, c) = {kBlank, true};
    }
  }

  // Blank cells everywhere; terminals fill them with the background in effect.
  void erase_display() {
    set_attribute(kNormalAttribute);
    out_ += "\x1b[2J";
    for (ReferenceShadow::Cell& cell : shadow_.cells) cell = {kBlank, true};
  }

  // Rows first to last move up by `count`, blanks come in at the bottom.
  void scroll_up(int first, int last, int count) {
    set_attribute(kNormalAttribute);
    out_ += std::string(kCsi) + std::to_string(first) + ";" + std::to_string(last) + "r";
    out_ += cursor_to(last, 1);
    out_.append(static_cast<std::size_t>(count), '\n');
    out_ += "\x1b[r";
    const int columns = shadow_.visible_columns();
    for (int r = first; r <= last; ++r) {
      for (int c = 1; c <= columns; ++c) {
        shadow_.at(r, c) =
            r + count <= last ? shadow_.at(r + count, c) : ReferenceShadow::Cell{kBlank, true};
      }
    }
    // Resetting the margins homes the cursor on most terminals; do not rely on it.
    shadow_.cursor_row = shadow_.cursor_column = ReferenceShadow::kUnknown;
  }

  void draw_cells(const ScreenModel& model, int top, int left);
  void place_cursor(const CursorState& cursor, int top, int left);

 private:
  // The model's cell that terminal column `column` shows.
  const ScreenCell& cell_of(const ScreenModel& model, int model_row, int column) const {
    return model.cells.at(model_row, left_ + column - 1);
  }
  bool differs(const ScreenModel& model, int top, int row, int column) const {
    const ReferenceShadow::Cell& shown = shadow_.at(row, column);
    return !shown.known || shown.cell != cell_of(model, top + row - 1, column);
  }
  void draw_row(const ScreenModel& model, int top, int row);

  ReferenceShadow shadow_;
  GlyphEncoding encoding_;
  std::string out_;
  int left_ = 1;
};

void Painter::draw_cells(const ScreenModel& model, int top, int left) {
  left_ = left;
  for (int row = 1; row <= shadow_.visible_rows(); ++row) draw_row(model, top, row);
}

void Painter::draw_row(const ScreenModel& model, int top, int row) {
  const int columns = shadow_.visible_columns();
  const int model_row = top + row - 1;
  int first = 1;
  while (first <= columns && !differs(model, top, row, first)) ++first;
  if (first > columns) return;
  int last = columns;
  while (!differs(model, top, row, last)) --last;

  // Trailing blanks go out as one erase when that is shorter than writing them.
  int blank_from = columns + 1;
  while (blank_from > 1 && cell_of(model, model_row, blank_from - 1) == kBlank) --blank_from;
  int erase_from = std::max(first, blank_from);
  while (erase_from <= last && !differs(model, top, row, erase_from)) ++erase_from;
  const bool erase = erase_from <= last && last - erase_from + 1 > 3;
  const int draw_last = erase ? erase_from - 1 : last;

  int column = first;
  while (column <= draw_last) {
    if (!differs(model, top, row, column)) {
      ++column;
      continue;
    }
    move_to(row, column);
    put(cell_of(model, model_row, column));
    ++column;
    // Run on through unchanged cells when rewriting them is shorter than moving past them.
    while (column <= draw_last && shadow_.cursor_column != ReferenceShadow::kUnknown) {
      if (differs(model, top, row, column)) {
        put(cell_of(model, model_row, column));
        ++column;
        continue;
      }
      int next = column;
      while (next <= draw_last && !differs(model, top, row, next)) ++next;
      if (next > draw_last) break;
      std::size_t through = 0;
      bool same_attribute = true;
      for (int c = column; c < next; ++c) {
        const ScreenCell& cell = cell_of(model, model_row, c);
        through += glyph_bytes(cell.character, encoding_).size();
        same_attribute = same_attribute && cell.attribute == shadow_.attribute;
      }
      if (!same_attribute || through > motion(shadow_, row, next).size()) break;
      for (; column < next; ++column) put(cell_of(model, model_row, column));
    }
  }
  if (erase) {
    move_to(row, erase_from);
    erase_line();
  }
}

void Painter::place_cursor(const CursorState& cursor, int top, int left) {
  if (!cursor.visible) {
    if (shadow_.cursor_visible != 0) out_ += "\x1b[?25l";
    shadow_.cursor_visible = 0;
    return;
  }
  const int row = std::clamp(cursor.row - top + 1, 1, shadow_.visible_rows());
  const int column = std::clamp(cursor.column - left + 1, 1, shadow_.visible_columns());
  move_to(row, column);
  const int shape = static_cast<int>(cursor.shape);
  if (shadow_.cursor_shape != shape) {
    out_ += cursor.shape == CursorShape::kUnderline ? "\x1b[4 q" : "\x1b[2 q";
    shadow_.cursor_shape = shape;
  }
  if (shadow_.cursor_visible != 1) out_ += "\x1b[?25h";
  shadow_.cursor_visible = 1;
}

}  // namespace

ReferenceShadow::ReferenceShadow(platform::TerminalSize terminal) : size(terminal) {
  size.rows = std::max(size.rows, 1);
  size.columns = std::max(size.columns, 1);
  cells.resize(static_cast<std::size_t>(visible_rows() * visible_columns()));
}

int ReferenceShadow::visible_rows() const { return std::min(size.rows, kScreenRows); }
int ReferenceShadow::visible_columns() const { return std::min(size.columns, kScreenColumns); }

ReferenceShadow::Cell& ReferenceShadow::at(int row, int column) {
  return cells[static_cast<std::size_t>((row - 1) * visible_columns() + (column - 1))];
}

const ReferenceShadow::Cell& ReferenceShadow::at(int row, int column) const {
  return cells[static_cast<std::size_t>((row - 1) * visible_columns() + (column - 1))];
}

std::string reference_render(const ScreenModel& model, ReferenceShadow& shadow,
                             GlyphEncoding encoding) {
  const int top = platform::view_top(model, shadow.top, shadow.size.rows);
  const int left =
      platform::follow_cursor_column(shadow.left, model.cursor.column, shadow.size.columns);
  // Bells rung since the last flush sound as one: they could not be told apart anyway, and a
  // long line from a file, refused character by character, must not ring the terminal
  // millions of times.
  const std::string bells(model.bells > 0 ? 1u : 0u, '\a');

  // Each way starts by hiding a cursor that is to be hidden, so that it does not wander
  // over the screen while it is drawn, and ends by placing a visible one.
  auto start = [&](Painter& painter) {
    if (!model.cursor.visible) painter.place_cursor(model.cursor, top, left);
  };
  auto finish = [&](Painter& painter) {
    painter.draw_cells(model, top, left);
    if (model.cursor.visible) painter.place_cursor(model.cursor, top, left);
  };

  // A repaint of everything, also what lies outside the 25 x 80 cells.
  Painter cleared(shadow, encoding);
  start(cleared);
  cleared.erase_display();
  finish(cleared);
  Painter* best = &cleared;

  Painter plain(shadow, encoding);
  Painter scrolled(shadow, encoding);
  if (!shadow.must_clear) {
    start(plain);
    finish(plain);
    if (plain.out().size() <= best->out().size()) best = &plain;

    // The window's terminal rows, when the view has not moved.
    const int first = std::max(1, 2 - top);
    const int last = std::min(shadow.visible_rows(), kWindowBottom - top + 1);
    const int count = model.scrolls;
    if (count > 0 && top == shadow.top && last - first + 1 > count) {
      start(scrolled);
      scrolled.scroll_up(first, last, count);
      finish(scrolled);
      if (scrolled.out().size() < best->out().size()) best = &scrolled;
    }
  }

  shadow = std::move(best->shadow());
  shadow.top = top;
  shadow.left = left;
  shadow.must_clear = false;
  return bells + best->out();
}

ReferenceScreen::ReferenceScreen(platform::TerminalSize size, GlyphEncoding encoding)
    : shadow_(size), encoding_(encoding) {
  model_.cursor = {std::min(shadow_.size.rows, kScreenRows), 1, true, CursorShape::kUnderline};
  shadow_.cursor_row = shadow_.size.rows;
  shadow_.cursor_column = 1;
  shadow_.top = platform::follow_cursor(1, model_.cursor.row, shadow_.size.rows);
}

void ReferenceScreen::write_cells(int row, int column, std::span<const std::uint8_t> characters,
                                  std::uint8_t attribute) {
  model_.cells.write(row, column, characters, attribute);
  changed_ = true;
  untouched_ = false;
}

void ReferenceScreen::scroll_window_up() {
  model_.cells.scroll_window_up();
  ++model_.scrolls;
  changed_ = true;
  untouched_ = false;
}

void ReferenceScreen::blank_rows(int first, int last) {
  model_.cells.blank_rows(first, last);
  changed_ = true;
  untouched_ = false;
}

void ReferenceScreen::place_cursor(int row, int column) {
  model_.cursor.row = row;
  model_.cursor.column = column;
  changed_ = true;
  untouched_ = false;
}

void ReferenceScreen::show_cursor(CursorShape shape) {
  model_.cursor.visible = true;
  model_.cursor.shape = shape;
  changed_ = true;
  untouched_ = false;
}

void ReferenceScreen::hide_cursor() {
  model_.cursor.visible = false;
  changed_ = true;
  untouched_ = false;
}

std::string ReferenceScreen::flush() {
  if (untouched_) {
    const std::string bell = model_.bells > 0 ? "\a" : "";
    model_.bells = 0;
    return bell;
  }
  if (!changed_ && !shadow_.must_clear) return {};
  changed_ = false;
  std::string bytes = reference_render(model_, shadow_, encoding_);
  model_.scrolls = 0;
  model_.bells = 0;
  return bytes;
}

void ReferenceScreen::resize(platform::TerminalSize size) {
  const int top = shadow_.top;
  const int left = shadow_.left;
  shadow_ = ReferenceShadow(size);
  shadow_.top = top;
  shadow_.left = left;
  shadow_.must_clear = true;
}

}  // namespace test_support
