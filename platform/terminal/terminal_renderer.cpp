#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

// A code's bytes on the terminal, at most three (UTF-8 of a code page 437 glyph).
struct Glyph {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};

struct GlyphTable {
  std::array<Glyph, 256> utf8;
  std::array<Glyph, 256> ascii;
  GlyphTable() {
    for (int code = 0; code < 256; ++code) {
      const auto i = static_cast<std::size_t>(code);
      set_utf8(utf8[i], cp437_to_unicode(static_cast<std::uint8_t>(code)));
      // Without UTF-8 only printable ASCII is sure to show as itself, and a raw control
      // byte would be executed by the terminal.
      ascii[i].bytes[0] = code == 0 ? ' ' : (code >= 32 && code < 127) ? char(code) : '?';
      ascii[i].length = 1;
    }
  }
  // Every glyph lies in the basic multilingual plane.
  static void set_utf8(Glyph& glyph, char32_t c) {
    auto byte = [](char32_t b) { return static_cast<char>(b); };
    if (c < 0x80) {
      glyph.bytes = {byte(c)};
      glyph.length = 1;
    } else if (c < 0x800) {
      glyph.bytes = {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
      glyph.length = 2;
    } else {
      glyph.bytes = {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)),
                     byte(0x80 | (c & 0x3F))};
      glyph.length = 3;
    }
  }
};

const GlyphTable& glyphs() {
  static const GlyphTable table;
  return table;
}

const std::array<Glyph, 256>& glyphs_for(GlyphEncoding encoding) {
  return encoding == GlyphEncoding::kUtf8 ? glyphs().utf8 : glyphs().ascii;
}

constexpr ScreenCell kBlank{};
constexpr std::array<ScreenCell, kScreenColumns> kBlankRow = [] {
  std::array<ScreenCell, kScreenColumns> row{};
  row.fill(kBlank);
  return row;
}();

static_assert(sizeof(ScreenCell) == 2, "rows of cells compare as blocks of bytes");

bool same_cells(const ScreenCell* a, const ScreenCell* b, int count) {
  return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(ScreenCell)) == 0;
}

int digits(int n) {
  int count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

// Where the bytes of a way of drawing go: into a string, or only counted, to compare the
// ways by their length before one of them is drawn. Bytes gather in a small buffer first,
// which costs a store each where the string would check its room at every byte.
class ByteSink {
 public:
  explicit ByteSink(std::string& out) : out_(out) {}
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  ~ByteSink() { flush(); }

  void add(char c) {
    if (end_ == buffer_.data() + buffer_.size()) flush();
    *end_++ = c;
  }
  void add(std::string_view s) {
    if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - end_) < s.size()) {
      flush();
      if (s.size() > buffer_.size()) {
        out_.append(s);
        return;
      }
    }
    end_ = std::copy(s.begin(), s.end(), end_);
  }
  void add_number(int n) {
    char text[12];
    char* end = text + sizeof text;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    add(std::string_view(p, static_cast<std::size_t>(end - p)));
  }
  void add_repeated(std::size_t count, char c) {
    flush();
    out_.append(count, c);
  }
  // The glyphs of `count` cells (a row's at most), four bytes copied for each and the end
  // moved by the glyph's length.
  void add_glyphs(const std::array<Glyph, 256>& glyphs, const ScreenCell* cells, int count) {
    const auto room = static_cast<std::size_t>(count) * sizeof(Glyph::bytes);
    if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - end_) < room) flush();
    char* end = end_;
    for (int i = 0; i < count; ++i) {
      const Glyph& glyph = glyphs[cells[i].character];
      std::memcpy(end, glyph.bytes.data(), sizeof glyph.bytes);
      end += glyph.length;
    }
    end_ = end;
  }
  // Everything added so far, in the string.
  void flush() {
    out_.append(buffer_.data(), static_cast<std::size_t>(end_ - buffer_.data()));
    end_ = buffer_.data();
  }
  std::size_t size() const { return out_.size() + static_cast<std::size_t>(end_ - buffer_.data()); }

 private:
  std::string& out_;
  // Room for a row's glyphs at four bytes each, and more.
  std::array<char, 512> buffer_;
  static_assert(kScreenColumns * sizeof(Glyph::bytes) <= 512);
  char* end_ = buffer_.data();
};

class CountingSink {
 public:
  void add(char) { ++size_; }
  void add(std::string_view s) { size_ += s.size(); }
  void add_number(int n) { size_ += static_cast<std::size_t>(digits(n)); }
  void add_repeated(std::size_t count, char) { size_ += count; }
  void add_glyphs(const std::array<Glyph, 256>& glyphs, const ScreenCell* cells, int count) {
    for (int i = 0; i < count; ++i) size_ += glyphs[cells[i].character].length;
  }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// The terminal's state beyond its cells, as a way of drawing leaves it.
struct TerminalCursor {
  int attribute;
  int row;
  int column;
  int visible;
  int shape;

  explicit TerminalCursor(const TerminalShadow& shadow)
      : attribute(shadow.attribute),
        row(shadow.cursor_row),
        column(shadow.cursor_column),
        visible(shadow.cursor_visible),
        shape(shadow.cursor_shape) {}
};

// Moves along one row: the cursor's column is known.
enum class Along : std::uint8_t { kNone, kReturn, kRight, kBack, kLeft };

Along along_row(int from_column, int column) {
  if (column == from_column) return Along::kNone;
  if (column == 1) return Along::kReturn;
  if (column > from_column) return Along::kRight;
  return column == from_column - 1 ? Along::kBack : Along::kLeft;
}

int along_length(Along along, int from_column, int column) {
  const int n = column > from_column ? column - from_column : from_column - column;
  switch (along) {
    case Along::kNone:
      return 0;
    case Along::kReturn:
    case Along::kBack:
      return 1;
    case Along::kRight:
    case Along::kLeft:
      return 3 + (n != 1 ? digits(n) : 0);
  }
  return 0;
}

// The ways of moving the cursor: an absolute position, along the row (after a carriage return
// where the column is not known), or down a row first.
enum class Way : std::uint8_t { kPosition, kAlong, kReturnAlong, kNextLine, kDown };

struct Motion {
  Way way = Way::kPosition;
  int length = 0;
};

int position_length(int row, int column) {
  int length = 3;
  if (row != 1 || column != 1) length += digits(row);
  if (column != 1) length += 1 + digits(column);
  return length;
}

// The shortest way from where the cursor is, never by a line feed on the last row (it would
// scroll). After a write to the last column only the row is known. Of ways of one length the
// first named wins.
Motion shortest_motion(const TerminalCursor& at, int terminal_rows, int row, int column) {
  Motion best{Way::kPosition, position_length(row, column)};
  if (at.row == TerminalShadow::kUnknown) return best;
  auto consider = [&best](Way way, int length) {
    if (length < best.length) best = {way, length};
  };
  const bool column_known = at.column != TerminalShadow::kUnknown;
  if (row == at.row) {
    if (column_known) {
      consider(Way::kAlong, along_length(along_row(at.column, column), at.column, column));
    } else {
      consider(Way::kReturnAlong, 1 + along_length(along_row(1, column), 1, column));
    }
  } else if (row == at.row + 1 && at.row < terminal_rows) {
    consider(Way::kNextLine, 2 + along_length(along_row(1, column), 1, column));
    if (column_known) {
      consider(Way::kDown, 3 + along_length(along_row(at.column, column), at.column, column));
    }
  }
  return best;
}

template <typename Sink>
void add_along(Sink& out, int from_column, int column) {
  const int n = column > from_column ? column - from_column : from_column - column;
  switch (along_row(from_column, column)) {
    case Along::kNone:
      return;
    case Along::kReturn:
      out.add('\r');
      return;
    case Along::kBack:
      out.add('\b');
      return;
    case Along::kRight:
    case Along::kLeft:
      out.add("\x1b[");
      if (n != 1) out.add_number(n);
      out.add(column > from_column ? 'C' : 'D');
      return;
  }
}

template <typename Sink>
void add_position(Sink& out, int row, int column) {
  out.add("\x1b[");
  if (row != 1 || column != 1) out.add_number(row);
  if (column != 1) {
    out.add(';');
    out.add_number(column);
  }
  out.add('H');
}

// The SGR sequence of a colour attribute. The attribute's colour numbers have red and blue
// swapped against ANSI's.
template <typename Sink>
void add_sgr(Sink& out, std::uint8_t attribute) {
  auto ansi = [](int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); };
  out.add("\x1b[0");
  if ((attribute & 0x08) != 0) out.add(";1");
  if ((attribute & 0x80) != 0) out.add(";5");
  out.add(";3");
  out.add(static_cast<char>('0' + ansi(attribute & 7)));
  out.add(";4");
  out.add(static_cast<char>('0' + ansi((attribute >> 4) & 7)));
  out.add('m');
}

// Draws one way of reaching the model's screen, reading what each terminal row shows from
// `shown` (nullptr: not known) and writing nothing but bytes and the cursor state: every way
// leaves each row it draws equal to the model's, so the shadow's cells are set once, after.
template <typename Sink>
class Painter {
 public:
  Painter(Sink& out, const TerminalShadow& shadow, GlyphEncoding encoding)
      : out_(out),
        cursor_(shadow),
        terminal_rows_(shadow.size.rows),
        terminal_columns_(shadow.size.columns),
        rows_(shadow.visible_rows()),
        columns_(shadow.visible_columns()),
        glyphs_(glyphs_for(encoding)) {}

  const TerminalCursor& cursor() const { return cursor_; }

  void set_attribute(int attribute) {
    if (cursor_.attribute == attribute) return;
    add_sgr(out_, static_cast<std::uint8_t>(attribute));
    cursor_.attribute = attribute;
  }

  void move_to(int row, int column) {
    const Motion motion = shortest_motion(cursor_, terminal_rows_, row, column);
    switch (motion.way) {
      case Way::kPosition:
        add_position(out_, row, column);
        break;
      case Way::kAlong:
        add_along(out_, cursor_.column, column);
        break;
      case Way::kReturnAlong:
        out_.add('\r');
        add_along(out_, 1, column);
        break;
      case Way::kNextLine:
        out_.add("\r\n");
        add_along(out_, 1, column);
        break;
      case Way::kDown:
        out_.add("\x1b[B");
        add_along(out_, cursor_.column, column);
        break;
    }
    cursor_.row = row;
    cursor_.column = column;
  }

  // Writes `count` cells from the cursor, which must be known, and stay within the row.
  void put_run(const ScreenCell* cells, int count) {
    for (int i = 0; i < count;) {
      set_attribute(cells[i].attribute);
      int j = i + 1;
      while (j < count && cells[j].attribute == cursor_.attribute) ++j;
      out_.add_glyphs(glyphs_, cells + i, j - i);
      i = j;
    }
    cursor_.column += count;
    if (cursor_.column > terminal_columns_) cursor_.column = TerminalShadow::kUnknown;
  }

  // Blank cells from the cursor to the end of its row.
  void erase_line() {
    set_attribute(kNormalAttribute);
    out_.add("\x1b[K");
  }

  // Blank cells everywhere; terminals fill them with the background in effect.
  void erase_display() {
    set_attribute(kNormalAttribute);
    out_.add("\x1b[2J");
  }

  // Rows first to last move up by `count`, blanks come in at the bottom.
  void scroll_up(int first, int last, int count) {
    set_attribute(kNormalAttribute);
    out_.add("\x1b[");
    out_.add_number(first);
    out_.add(';');
    out_.add_number(last);
    out_.add('r');
    add_position(out_, last, 1);
    out_.add_repeated(static_cast<std::size_t>(count), '\n');
    out_.add("\x1b[r");
    // Resetting the margins homes the cursor on most terminals; do not rely on it.
    cursor_.row = cursor_.column = TerminalShadow::kUnknown;
  }

  // `model_row` and `shown` are the row's cells from column 1; `shown` is nullptr when the
  // terminal's row is not known.
  void draw_row(int row, const ScreenCell* model_row, const ScreenCell* shown);
  void place_cursor(const CursorState& cursor, int top, int left);

 private:
  Sink& out_;
  TerminalCursor cursor_;
  int terminal_rows_;
  int terminal_columns_;
  int rows_;
  int columns_;
  const std::array<Glyph, 256>& glyphs_;
};

template <typename Sink>
void Painter<Sink>::draw_row(int row, const ScreenCell* model_row, const ScreenCell* shown) {
  const int columns = columns_;
  // Columns count from 1 here, as on the terminal.
  auto cell = [model_row](int column) { return model_row[column - 1]; };
  auto differs = [model_row, shown](int column) {
    return shown == nullptr || shown[column - 1] != model_row[column - 1];
  };
  int first = 1;
  while (first <= columns && !differs(first)) ++first;
  if (first > columns) return;
  int last = columns;
  while (!differs(last)) --last;

  // Trailing blanks go out as one erase when that is shorter than writing them.
  int blank_from = columns + 1;
  while (blank_from > 1 && cell(blank_from - 1) == kBlank) --blank_from;
  if (shown == nullptr) {
    // Nothing known: every cell differs, and the row goes out as one run and an erase.
    const bool erase = columns - blank_from + 1 > 3;
    const int draw_last = erase ? blank_from - 1 : columns;
    if (draw_last >= 1) {
      move_to(row, 1);
      put_run(model_row, draw_last);
    }
    if (erase) {
      move_to(row, blank_from);
      erase_line();
    }
    return;
  }
  int erase_from = std::max(first, blank_from);
  while (erase_from <= last && !differs(erase_from)) ++erase_from;
  const bool erase = erase_from <= last && last - erase_from + 1 > 3;
  const int draw_last = erase ? erase_from - 1 : last;

  int column = first;
  while (column <= draw_last) {
    if (!differs(column)) {
      ++column;
      continue;
    }
    move_to(row, column);
    // Run on through unchanged cells when rewriting them is shorter than moving past them.
    while (column <= draw_last && cursor_.column != TerminalShadow::kUnknown) {
      if (differs(column)) {
        int end = column + 1;
        while (end <= draw_last && differs(end)) ++end;
        put_run(model_row + column - 1, end - column);
        column = end;
        continue;
      }
      int next = column;
      while (next <= draw_last && !differs(next)) ++next;
      if (next > draw_last) break;
      int through = 0;
      bool same_attribute = true;
      for (int c = column; c < next; ++c) {
        through += glyphs_[cell(c).character].length;
        same_attribute = same_attribute && cell(c).attribute == cursor_.attribute;
      }
      if (!same_attribute || through > shortest_motion(cursor_, terminal_rows_, row, next).length) {
        break;
      }
      put_run(model_row + column - 1, next - column);
      column = next;
    }
  }
  if (erase) {
    move_to(row, erase_from);
    erase_line();
  }
}

template <typename Sink>
void Painter<Sink>::place_cursor(const CursorState& cursor, int top, int left) {
  if (!cursor.visible) {
    if (cursor_.visible != 0) out_.add("\x1b[?25l");
    cursor_.visible = 0;
    return;
  }
  const int row = std::clamp(cursor.row - top + 1, 1, rows_);
  const int column = std::clamp(cursor.column - left + 1, 1, columns_);
  move_to(row, column);
  const int shape = static_cast<int>(cursor.shape);
  if (cursor_.shape != shape) {
    out_.add(cursor.shape == CursorShape::kUnderline ? "\x1b[4 q" : "\x1b[2 q");
    cursor_.shape = shape;
  }
  if (cursor_.visible != 1) out_.add("\x1b[?25h");
  cursor_.visible = 1;
}

// What a terminal row shows when a way of drawing comes to draw it.
enum class Start : std::uint8_t {
  kAsItStands,  // what the shadow says
  kCleared,     // blanks, after an erase of the display
  kScrolled,    // the shadow's rows after a scroll of the window's rows
};

// One frame: the model, the view's top row and left column, and what the terminal shows
// before it.
class Frame {
 public:
  Frame(const ScreenModel& model, const TerminalShadow& shadow, int top, int left,
        GlyphEncoding encoding)
      : model_(model),
        shadow_(shadow),
        top_(top),
        left_(left),
        encoding_(encoding),
        rows_(shadow.visible_rows()),
        columns_(shadow.visible_columns()) {}

  // Terminal rows first to last move up by `count` in the scrolled way.
  void set_scroll(int first, int last, int count) {
    scroll_first_ = first;
    scroll_last_ = last;
    scroll_count_ = count;
  }

  // The model's cells that terminal row `row` shows, from the view's left column.
  const ScreenCell* model_row(int row) const {
    return &*(model_.cells.begin() + (top_ + row - 2) * kScreenColumns + (left_ - 1));
  }

  // Terminal row `row`'s cells before the rows are drawn; nullptr where they are not known.
  const ScreenCell* shown(Start start, int row) const {
    switch (start) {
      case Start::kAsItStands:
        break;
      case Start::kCleared:
        return kBlankRow.data();
      case Start::kScrolled:
        if (row < scroll_first_ || row > scroll_last_) break;
        if (row + scroll_count_ <= scroll_last_) return shadow_.known_row(row + scroll_count_);
        return kBlankRow.data();
    }
    return shadow_.known_row(row);
  }

  // Whether terminal row `row` shows its model row already.
  bool shows(int row, const ScreenCell* shown) const {
    if (shown == nullptr) return false;
    // The last frame left every row it showed as the model had it; a row since left alone
    // still shows that, where the view has not moved.
    if (shown == shadow_.known_row(row) && top_ == shadow_.top && left_ == shadow_.left &&
        (model_.changed_rows >> (top_ + row - 2) & 1) == 0) {
      return true;
    }
    return same_cells(shown, model_row(row), columns_);
  }

  int rows_to_draw(Start start) const {
    int count = 0;
    for (int row = 1; row <= rows_; ++row) count += !shows(row, shown(start, row));
    return count;
  }

  // Draws the frame the way that begins from `start`; the cursor state it leaves.
  template <typename Sink>
  TerminalCursor draw(Sink& out, Start start) const {
    Painter<Sink> painter(out, shadow_, encoding_);
    // Each way starts by hiding a cursor that is to be hidden, so that it does not wander
    // over the screen while it is drawn, and ends by placing a visible one.
    if (!model_.cursor.visible) painter.place_cursor(model_.cursor, top_, left_);
    if (start == Start::kCleared) painter.erase_display();
    if (start == Start::kScrolled) painter.scroll_up(scroll_first_, scroll_last_, scroll_count_);
    for (int row = 1; row <= rows_; ++row) {
      const ScreenCell* before = shown(start, row);
      if (!shows(row, before)) painter.draw_row(row, model_row(row), before);
    }
    if (model_.cursor.visible) painter.place_cursor(model_.cursor, top_, left_);
    return painter.cursor();
  }

  std::size_t length(Start start) const {
    CountingSink counter;
    draw(counter, start);
    return counter.size();
  }

  // A lower bound of the bytes of the way from `start`, short of the erase or scroll it
  // begins with: every cell that differs from what is shown and is not a blank (which an
  // erase can make) takes a byte at least; on a row not known, every cell up to the blanks
  // that an erase makes. Counting stops once the bound passes `enough`.
  std::size_t least_bytes(Start start, std::size_t enough) const {
    std::size_t bytes = 0;
    for (int row = 1; row <= rows_ && bytes <= enough; ++row) {
      const ScreenCell* before = shown(start, row);
      if (shows(row, before)) continue;
      const ScreenCell* cells = model_row(row);
      if (before == nullptr) {
        int blank_from = columns_ + 1;
        while (blank_from > 1 && cells[blank_from - 2] == kBlank) --blank_from;
        const bool erase = columns_ - blank_from + 1 > 3;
        bytes += static_cast<std::size_t>(erase ? blank_from - 1 + 3 : columns_);
        continue;
      }
      for (int c = 0; c < columns_; ++c) {
        bytes += static_cast<std::size_t>(cells[c] != kBlank && before[c] != cells[c]);
      }
    }
    return bytes;
  }

  // Whether the cleared repaint can be shorter than `bytes`: its lower bound is the erase and
  // a byte for each cell that is not blank.
  bool cleared_may_beat(std::size_t bytes) const {
    constexpr std::size_t kErase = std::string_view("\x1b[2J").size();
    return bytes > kErase && kErase + least_bytes(Start::kCleared, bytes - kErase - 1) < bytes;
  }

 private:
  const ScreenModel& model_;
  const TerminalShadow& shadow_;
  int top_;
  int left_;
  GlyphEncoding encoding_;
  int rows_;
  int columns_;
  int scroll_first_ = 0;
  int scroll_last_ = 0;
  int scroll_count_ = 0;
};

}  // namespace

TerminalShadow::TerminalShadow(TerminalSize terminal) : size(terminal) {
  size.rows = std::max(size.rows, 1);
  size.columns = std::max(size.columns, 1);
}

int TerminalShadow::visible_rows() const { return std::min(size.rows, kScreenRows); }
int TerminalShadow::visible_columns() const { return std::min(size.columns, kScreenColumns); }

bool TerminalShadow::any_row_known() const {
  return std::find(row_known.begin(), row_known.end(), true) != row_known.end();
}

const ScreenCell* TerminalShadow::known_row(int row) const {
  return row_known[static_cast<std::size_t>(row - 1)]
             ? &cells[static_cast<std::size_t>((row - 1) * kScreenColumns)]
             : nullptr;
}

std::string sgr_sequence(std::uint8_t attribute) {
  std::string s;
  {
    ByteSink out(s);
    add_sgr(out, attribute);
  }
  return s;
}

std::string_view glyph_bytes(std::uint8_t code, GlyphEncoding encoding) {
  return glyphs_for(encoding)[code].view();
}

int follow_cursor(int previous_top, int cursor_row, int terminal_rows) {
  const int rows = std::max(terminal_rows, 1);
  if (rows >= kScreenRows) return 1;
  const int last_top = kScreenRows - rows + 1;
  int top = std::clamp(previous_top, 1, last_top);
  if (cursor_row < top) top = cursor_row;
  if (cursor_row > top + rows - 1) top = cursor_row - rows + 1;
  return std::clamp(top, 1, last_top);
}

int view_top(const ScreenModel& model, int previous_top, int terminal_rows) {
  const int rows = std::max(terminal_rows, 1);
  if (rows >= kScreenRows) return 1;
  // The top row of a view that ends with the bottom line.
  const int bottom_top = kScreenRows - rows + 1;
  if (same_cells(&model.cells.at(kScreenRows, 1), kBlankRow.data(), kScreenColumns)) {
    // A blank bottom line is not kept in view for its own sake: once the cursor leaves it,
    // the window's rows above come back.
    return follow_cursor(std::min(previous_top, bottom_top - 1), model.cursor.row, rows);
  }
  if (model.cursor.row >= bottom_top) return bottom_top;
  return follow_cursor(previous_top, model.cursor.row, rows);
}

int follow_cursor_column(int previous_left, int cursor_column, int terminal_columns) {
  const int width = std::max(terminal_columns, 1);
  if (width >= kScreenColumns) return 1;
  const int last_left = kScreenColumns - width + 1;
  const int step = std::max(width / 2, 1);
  const int column = std::clamp(cursor_column, 1, kScreenColumns);
  if (column <= width) return 1;
  int left = std::clamp(previous_left, 1, last_left);
  if (column < left) left -= (left - column + step - 1) / step * step;
  if (column > left + width - 1) left += (column - (left + width - 1) + step - 1) / step * step;
  return std::clamp(left, 1, last_left);
}

std::string render(const ScreenModel& model, TerminalShadow& shadow, GlyphEncoding encoding) {
  const int top = view_top(model, shadow.top, shadow.size.rows);
  const int left = follow_cursor_column(shadow.left, model.cursor.column, shadow.size.columns);
  // Bells rung since the last flush sound as one: they could not be told apart anyway, and a
  // long line from a file, refused character by character, must not ring the terminal
  // millions of times.
  std::string out(model.bells > 0 ? 1u : 0u, '\a');
  ByteSink bytes(out);
  Frame frame(model, shadow, top, left, encoding);
  TerminalCursor after(shadow);
  bool drawn_as_it_stood = false;

  // Three ways: from the terminal as it stands, from an erase of the display (which also
  // blanks what lies outside the 25 x 80 cells), from a scroll of the window. The shortest
  // wins; of equal lengths the one as it stands, then the cleared one. Each way is drawn only
  // where it can win, and counted first where another may still turn out shorter.
  if (shadow.must_clear) {
    after = frame.draw(bytes, Start::kCleared);
  } else {
    // The window's terminal rows, when the view has not moved.
    const int first = std::max(1, 2 - top);
    const int last = std::min(shadow.visible_rows(), kWindowBottom - top + 1);
    const int count = model.scrolls;
    const bool may_scroll = count > 0 && top == shadow.top && last - first + 1 > count;
    std::size_t scrolled = 0;
    if (may_scroll) {
      frame.set_scroll(first, last, count);
      scrolled = frame.length(Start::kScrolled);
    }
    if (may_scroll && frame.least_bytes(Start::kAsItStands, scrolled) > scrolled &&
        !frame.cleared_may_beat(scrolled + 1)) {
      after = frame.draw(bytes, Start::kScrolled);
    } else {
      // One way is drawn at once where it mostly wins: as it stands when a few rows changed,
      // cleared when nothing is known (the first frame). The others are counted.
      std::optional<Start> guess;
      if (frame.rows_to_draw(Start::kAsItStands) <= 2) {
        guess = Start::kAsItStands;
      } else if (!shadow.any_row_known()) {
        guess = Start::kCleared;
      }
      std::string drawn;
      ByteSink drawn_bytes(drawn);
      const TerminalCursor guess_after = guess ? frame.draw(drawn_bytes, *guess) : after;
      constexpr std::size_t kNotDrawn = SIZE_MAX;
      std::size_t as_it_stands = guess == Start::kAsItStands ? drawn_bytes.size() : kNotDrawn;
      std::size_t cleared = guess == Start::kCleared ? drawn_bytes.size() : kNotDrawn;
      if (as_it_stands == kNotDrawn &&
          (cleared == kNotDrawn || frame.least_bytes(Start::kAsItStands, cleared) <= cleared)) {
        as_it_stands = frame.length(Start::kAsItStands);
      }
      if (cleared == kNotDrawn && frame.cleared_may_beat(as_it_stands)) {
        cleared = frame.length(Start::kCleared);
      }
      // A way left uncounted is longer than one counted.
      Start best = as_it_stands <= cleared ? Start::kAsItStands : Start::kCleared;
      const std::size_t best_length = std::min(as_it_stands, cleared);
      if (may_scroll && scrolled < best_length) best = Start::kScrolled;
      drawn_as_it_stood = best == Start::kAsItStands;
      if (best == guess) {
        drawn_bytes.flush();
        bytes.flush();
        out += drawn;
        after = guess_after;
      } else {
        after = frame.draw(bytes, best);
      }
    }
  }

  bytes.flush();
  // Every way leaves each row it shows equal to the model's row; of a frame drawn as the
  // terminal stood, only the rows it drew are new.
  const auto columns = static_cast<std::size_t>(shadow.visible_columns());
  for (int row = 1; row <= shadow.visible_rows(); ++row) {
    if (drawn_as_it_stood && frame.shows(row, shadow.known_row(row))) continue;
    const auto at = static_cast<std::ptrdiff_t>((row - 1) * kScreenColumns);
    std::copy_n(frame.model_row(row), columns, shadow.cells.begin() + at);
    shadow.row_known[static_cast<std::size_t>(row - 1)] = true;
  }
  shadow.attribute = after.attribute;
  shadow.cursor_row = after.row;
  shadow.cursor_column = after.column;
  shadow.cursor_visible = after.visible;
  shadow.cursor_shape = after.shape;
  shadow.top = top;
  shadow.left = left;
  shadow.must_clear = false;
  return out;
}

std::string start_sequence() { return "\x1b[?7l"; }

std::string autowrap_undo() { return "\x1b[?7h"; }

std::string attributes_undo() { return "\x1b[0m"; }

std::string cursor_visibility_undo() { return "\x1b[?25h"; }

std::string cursor_shape_undo(std::optional<int> found) {
  return "\x1b[" + std::to_string(found.value_or(0)) + " q";
}

std::string cursor_shape_sequence(CursorShape shape) {
  return shape == CursorShape::kUnderline ? "\x1b[4 q" : "\x1b[2 q";
}

std::string scrollback_push(TerminalSize size) {
  return std::string(static_cast<std::size_t>(std::max(size.rows, 1)), '\n') + "\r";
}

std::string ScrollbackPush::before(std::string_view frame, TerminalSize size) {
  if (written_ || frame.find_first_not_of('\a') == std::string_view::npos) return {};
  written_ = true;
  return scrollback_push(size);
}

TerminalScreen::TerminalScreen(TerminalSize size, GlyphEncoding encoding, Sink sink)
    : CellScreen({std::min(std::max(size.rows, 1), kScreenRows), 1, true, CursorShape::kUnderline}),
      shadow_(size),
      encoding_(encoding),
      sink_(std::move(sink)) {
  shadow_.cursor_row = shadow_.size.rows;
  shadow_.cursor_column = 1;
  shadow_.top = follow_cursor(1, model_.cursor.row, shadow_.size.rows);
}

void TerminalScreen::show() {
  if (untouched()) {
    // The terminal still shows what it showed before the run; a first frame would clear it
    // for a screen the program never drew on.
    if (model_.bells > 0) send("\a");
    model_.bells = 0;
    return;
  }
  // A show with nothing new (before every read of a redirected input, say) costs nothing.
  if (!changed() && !shadow_.must_clear) return;
  const std::string bytes = render(model_, shadow_, encoding_);
  mark_drawn();
  if (!bytes.empty()) send(bytes);
}

void TerminalScreen::send(std::string_view bytes) {
  DrawnSettings drawn;
  drawn.attributes = shadow_.attribute != TerminalShadow::kUnknown;
  drawn.cursor_hidden = shadow_.cursor_visible == 0;
  if (shadow_.cursor_shape != TerminalShadow::kUnknown) {
    drawn.cursor_shape = static_cast<CursorShape>(shadow_.cursor_shape);
  }
  sink_(bytes, drawn);
}

void TerminalScreen::resize(TerminalSize size) {
  const int top = shadow_.top;
  const int left = shadow_.left;
  shadow_ = TerminalShadow(size);
  shadow_.top = top;
  shadow_.left = left;
  shadow_.must_clear = true;
}

}  // namespace platform
