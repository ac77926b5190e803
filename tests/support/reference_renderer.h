// A terminal screen drawn the simple way, kept beside the tests as the measure of the real one:
// every flush paints the whole screen three ways (as it stands, after an erase of the display,
// and after a window scroll) on copies of a cell-by-cell shadow, and sends the shortest. The
// real renderer does work in proportion to what changed; it must send the same bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_renderer.h"

namespace test_support {

// What the terminal shows, cell by cell, as far as the bytes sent so far tell.
struct ReferenceShadow {
  struct Cell {
    platform::ScreenCell cell;
    bool known = false;
  };
  static constexpr int kUnknown = -1;

  platform::TerminalSize size;
  int top = 1;
  int left = 1;
  std::vector<Cell> cells;
  int attribute = kUnknown;
  int cursor_row = kUnknown;
  int cursor_column = kUnknown;
  int cursor_visible = kUnknown;
  int cursor_shape = kUnknown;
  bool must_clear = false;

  explicit ReferenceShadow(platform::TerminalSize terminal = {});
  int visible_rows() const;
  int visible_columns() const;
  Cell& at(int row, int column);
  const Cell& at(int row, int column) const;
};

// The bytes that make the terminal show `model`; `shadow` becomes what it shows after them.
// The view's top row and left column come from the real renderer's choice, which is not what
// is measured here.
std::string reference_render(const platform::ScreenModel& model, ReferenceShadow& shadow,
                             platform::GlyphEncoding encoding);

class ReferenceScreen final : public platform::ConsoleScreen {
 public:
  ReferenceScreen(platform::TerminalSize size, platform::GlyphEncoding encoding);

  void write_cells(int row, int column, std::span<const std::uint8_t> characters,
                   std::uint8_t attribute) override;
  void scroll_window_up() override;
  void blank_rows(int first, int last) override;
  void place_cursor(int row, int column) override;
  void show_cursor(platform::CursorShape shape) override;
  void hide_cursor() override;
  void bell() override {
    model_.bells = 1;
    changed_ = true;
  }
  platform::CursorState cursor() const override { return model_.cursor; }

  // The bytes of one flush (empty when nothing is sent).
  std::string flush();
  void show() override { flush(); }
  void resize(platform::TerminalSize size);
  int view_top() const { return shadow_.top; }
  int view_left() const { return shadow_.left; }

 private:
  platform::ScreenModel model_;
  bool changed_ = true;
  bool untouched_ = true;
  ReferenceShadow shadow_;
  platform::GlyphEncoding encoding_;
};

}  // namespace test_support
