// The console screen on an ANSI terminal. A model of the 25 x 80 cells and the cursor, a
// shadow of what the terminal shows, and a pure function from the two (and the terminal's
// size) to the bytes that bring the terminal up to date: only the changed cells, positioned
// with the cheapest cursor motion, SGR only where the attribute changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_model.h"

namespace platform {

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// How code page 437 glyphs reach the terminal: UTF-8, or printable ASCII with '?' for the
// rest where the terminal's character set is not UTF-8.
enum class GlyphEncoding : std::uint8_t { kUtf8, kAscii };

// What the terminal shows, as far as the bytes sent so far tell. Indexed by terminal row and
// column; only the cells that can show the model (the top left 25 x 80 at most) are tracked.
// A row's cells are known all together or not at all: every frame draws each row it shows in
// full, and a window scroll moves whole rows.
struct TerminalShadow {
  static constexpr int kUnknown = -1;

  TerminalSize size;
  int top = 1;   // the model row shown on the terminal's first row
  int left = 1;  // the model column shown on the terminal's first column
  // Row r's cells start at (r - 1) * kScreenColumns, as in the model's cells, so that a row of
  // the one compares with a row of the other as one block.
  std::array<ScreenCell, kScreenRows * kScreenColumns> cells{};
  std::array<bool, kScreenRows> row_known{};
  int attribute = kUnknown;  // the SGR in effect
  int cursor_row = kUnknown;
  int cursor_column = kUnknown;
  int cursor_visible = kUnknown;
  int cursor_shape = kUnknown;
  // Set when anything may show on the terminal: the next render erases it all first.
  bool must_clear = false;

  // Nothing known: the terminal shows something else entirely.
  explicit TerminalShadow(TerminalSize terminal = {});
  int visible_rows() const;
  int visible_columns() const;
  bool any_row_known() const;
  // Row `row`'s cells, or nullptr while they are not known.
  const ScreenCell* known_row(int row) const;
};

// The bytes that make the terminal show `model`, given what `shadow` says it shows; `shadow`
// becomes what the terminal shows after them. Bells are sounded first. Of the ways to get
// there (drawing what differs, erasing the display first, or scrolling the window first) the
// shortest is sent, and a way is drawn only when its length could beat the others: the work
// follows what changed. Pure: no I/O.
std::string render(const ScreenModel& model, TerminalShadow& shadow, GlyphEncoding encoding);

// The SGR sequence of a colour attribute: attribute 7 is "\x1b[0;37;40m".
std::string sgr_sequence(std::uint8_t attribute);

// The terminal bytes of one code: its code page 437 glyph; code 0 shows as a blank.
std::string_view glyph_bytes(std::uint8_t code, GlyphEncoding encoding);

// The model row that the terminal's first row shows, so that the cursor's row stays visible
// and the view moves as little as it can.
int follow_cursor(int previous_top, int cursor_row, int terminal_rows);

// The view's top row for `model` on a terminal of `terminal_rows`: it follows the cursor, and
// while the bottom line holds anything (the key labels, which are all that is drawn there)
// the view shows it too, on the terminal's last row, as long as the cursor's row stays in
// view with it. Where both cannot fit, the cursor's row wins and the bottom line is not shown
// until the cursor comes near enough. A blank bottom line is shown only with the cursor on it.
int view_top(const ScreenModel& model, int previous_top, int terminal_rows);

// The model column that the terminal's first column shows, on a terminal narrower than the
// screen: the cursor's column always in view (a pending wrap counts as column 80). The view
// starts at column 1 whenever the cursor's column is within the terminal's width, so that
// the lines the program writes from column 1 read from their start; beyond that it keeps its
// place while the cursor stays in it, and once the cursor passes an edge it moves that way by
// whole steps of half its width, never a column per key, as many as bring the cursor back
// into it, and stops where its last column is the screen's column 80. On 40 columns the views
// start at columns 1, 21 and 41; on 60 at 1 and 21; on 79 at 1 and 2.
int follow_cursor_column(int previous_left, int cursor_column, int terminal_columns);

// The one setting drawing needs: autowrap off, so that writing the last column never scrolls.
std::string start_sequence();
// The undo of each setting that drawing makes, for the end to write where a run has made it
// and only there: autowrap back on; the attributes back to the terminal's default; the cursor
// shown; its shape as the terminal had it at start (`found`, a number of CSI N SP q, as the
// terminal told it), or the terminal's default shape where it did not say.
std::string autowrap_undo();
std::string attributes_undo();
std::string cursor_visibility_undo();
std::string cursor_shape_undo(std::optional<int> found);
// What a frame sends to give the cursor `shape`.
std::string cursor_shape_sequence(CursorShape shape);
// Written once, in front of the first frame that draws: line feeds from wherever the cursor is
// push the user's lines into the scrollback and leave the cursor at the bottom left of a blank
// screen.
std::string scrollback_push(TerminalSize size);

// Holds scrollback_push() back until the first frame that draws something. A frame of bells
// alone draws nothing, so a run that never shows its screen (both standard streams redirected)
// leaves the user's lines on the terminal as they were.
class ScrollbackPush {
 public:
  // What goes in front of `frame`: the push for `size`, the terminal's size at that moment,
  // when `frame` is the first that draws; nothing otherwise.
  std::string before(std::string_view frame, TerminalSize size);
  bool written() const { return written_; }

 private:
  bool written_ = false;
};

// What the frames sent so far leave set on the terminal beyond its cells, for the end to undo
// where a frame has made it.
struct DrawnSettings {
  bool attributes = false;     // an SGR is in effect
  bool cursor_hidden = false;  // the cursor is hidden
  // The cursor's shape as the frames gave it; none while not known (none sent since the
  // terminal last changed size or may show anything).
  std::optional<CursorShape> cursor_shape;
};

// The console screen drawn on a terminal. Operations change the model; show() sends the
// difference through `sink` in one piece, with what the terminal is left set to.
class TerminalScreen final : public CellScreen {
 public:
  using Sink = std::function<void(std::string_view bytes, const DrawnSettings& drawn)>;

  // `size` is the terminal's size once scrollback_push() has been written in front of the first
  // frame that draws: the cursor stands at its bottom left, which is where the program finds
  // it. Until the model first changes, flushes send the bells alone: a screen that nobody
  // draws on leaves the terminal as it was.
  TerminalScreen(TerminalSize size, GlyphEncoding encoding, Sink sink);

  // Draws what changed since the last show; nothing at all when nothing did, and only the bell
  // while the model is as it was made.
  void show() override;
  // The terminal changed size, or may show anything (after a stop): repaint it all.
  void resize(TerminalSize size);

  TerminalSize size() const { return shadow_.size; }
  // The model row shown on the terminal's first row, and the model column on its first column.
  int view_top() const { return shadow_.top; }
  int view_left() const { return shadow_.left; }

 private:
  void send(std::string_view bytes);

  TerminalShadow shadow_;
  GlyphEncoding encoding_;
  Sink sink_;
};

}  // namespace platform
