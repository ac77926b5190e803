#include "console/line_editor.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace console {
namespace {

using platform::KeyPress;
using platform::kScreenColumns;
using platform::kScreenRows;
using platform::kWindowBottom;
using platform::NamedKey;

constexpr int kPendingWrap = kScreenColumns + 1;

// Characters typed faster than they are taken go into the line together, up to this many.
constexpr std::size_t kBatchLimit = 16;

enum class Action : std::uint8_t {
  kCharacter,
  kEnter,
  kBackspace,
  kDelete,
  kErase,
  kEraseToEnd,
  kHome,
  kEnd,
  kLeft,
  kRight,
  kWordLeft,
  kWordRight,
  kInsert,
  kTab,
  kNothing,
  kKeyLabels,
  kBreak,
  kPrinterCopy,
  kBeep,
  kIgnore,
};

// What a character code does: the control codes of the editing keys, and every other code is
// a character of the entry.
Action action_of_code(std::uint8_t code) {
  switch (code) {
    case 0:
      return Action::kIgnore;  // only a redirected input can bring it, and no entry holds it
    case 2:
      return Action::kWordLeft;
    case 3:
      return Action::kBreak;
    case 5:
      return Action::kEraseToEnd;
    case 6:
      return Action::kWordRight;
    case 7:
    case 12:
    case 30:
    case 31:
      return Action::kBeep;
    case 8:
      return Action::kBackspace;
    case 9:
      return Action::kTab;
    case 10:
      return Action::kNothing;
    case 11:
      return Action::kHome;
    case 13:
      return Action::kEnter;
    case 14:
      return Action::kEnd;
    case 18:
      return Action::kInsert;
    case 20:
      return Action::kKeyLabels;
    case 21:
    case 27:
      return Action::kErase;
    case 28:
      return Action::kRight;
    case 29:
      return Action::kLeft;
    default:
      return Action::kCharacter;
  }
}

bool beeps_with_alt(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '=';
}

Action action_of_named(const KeyPress& press) {
  const NamedKey key = press.key;
  if (key == NamedKey::kBreak) return Action::kBreak;
  if (key >= NamedKey::kF1 && key <= NamedKey::kF12) {
    return press.modifiers == 0 ? Action::kIgnore : Action::kBeep;
  }
  if (key == NamedKey::kAltChar)
    return beeps_with_alt(press.code) ? Action::kBeep : Action::kIgnore;
  if (key == NamedKey::kPrintScreen) {
    return press.modifiers == platform::kCtrl ? Action::kPrinterCopy : Action::kIgnore;
  }
  if (key == NamedKey::kBackTab || key == NamedKey::kCtrl2) return Action::kBeep;
  // The PC keyboard gives the cursor and editing keys the same codes with Shift as without.
  const auto held = static_cast<std::uint8_t>(press.modifiers & ~platform::kShift);
  if (held == 0) {
    switch (key) {
      case NamedKey::kLeft:
        return Action::kLeft;
      case NamedKey::kRight:
        return Action::kRight;
      case NamedKey::kHome:
        return Action::kHome;
      case NamedKey::kEnd:
        return Action::kEnd;
      case NamedKey::kInsert:
        return Action::kInsert;
      case NamedKey::kDelete:
        return Action::kDelete;
      case NamedKey::kUp:
      case NamedKey::kDown:
      case NamedKey::kPageUp:
      case NamedKey::kPageDown:
        return Action::kBeep;
      default:
        return Action::kIgnore;
    }
  }
  if (held == platform::kCtrl) {
    switch (key) {
      case NamedKey::kLeft:
        return Action::kWordLeft;
      case NamedKey::kRight:
        return Action::kWordRight;
      case NamedKey::kEnd:
        return Action::kEraseToEnd;
      case NamedKey::kHome:
      case NamedKey::kPageUp:
      case NamedKey::kPageDown:
        return Action::kBeep;
      default:
        return Action::kIgnore;
    }
  }
  return Action::kIgnore;
}

// The keys that end insert mode before they act.
bool ends_insert_mode(Action action) {
  switch (action) {
    case Action::kEnter:
    case Action::kErase:
    case Action::kEraseToEnd:
    case Action::kHome:
    case Action::kEnd:
    case Action::kLeft:
    case Action::kRight:
    case Action::kWordLeft:
    case Action::kWordRight:
    case Action::kNothing:
      return true;
    default:
      return false;
  }
}

bool is_word_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The echo goes to the console screen alone while an entry is edited, and is switched off
// again however the editing ends.
class EchoMode {
 public:
  explicit EchoMode(TextScreen& screen) : screen_(screen) { screen_.set_echo_mode(true); }
  ~EchoMode() { screen_.set_echo_mode(false); }
  EchoMode(const EchoMode&) = delete;
  EchoMode& operator=(const EchoMode&) = delete;

 private:
  TextScreen& screen_;
};

class LineEditor {
 public:
  LineEditor(Console& console, lifecycle::Location where)
      : console_(console),
        screen_(console.screen),
        where_(where),
        echo_shown_(console.flags.input_is_console || console.flags.output_is_console) {}

  std::string run() {
    {
      const EchoMode echo(screen_);
      start_field();
      if (console_.flags.input_is_console) {
        edit_from_keyboard();
      } else {
        edit_from_input();
      }
      // Enter writes the entry again from the cursor to its end. With the cursor already at
      // the end that writes nothing, and the cursor stays on the cell where the next
      // character would go: after an entry that filled column 80, the next row.
      if (index_ < line_.size()) move_to_end();
    }
    write_final_entry();
    return std::move(line_);
  }

 private:
  void start_field() {
    if (!echo_shown_) return;
    // After a prompt that ended in column 80 the field starts on the next row.
    if (screen_.cursor_position().column == kPendingWrap) screen_.new_line();
    field_ = screen_.cursor_position();
  }

  void edit_from_keyboard() {
    while (true) {
      const KeyPress press = wait_for_key();
      const Action action =
          press.is_character() ? action_of_code(press.code) : action_of_named(press);
      if (action == Action::kCharacter) {
        batch_ += static_cast<char>(press.code);
        if (batch_.size() == kBatchLimit || !console_.type_ahead.waiting()) put_batch();
        continue;
      }
      put_batch();
      if (carry_out(action)) return;
    }
  }

  // Bytes are taken one at a time, so a long line keeps its first 255 characters.
  void edit_from_input() {
    while (true) {
      const std::optional<std::uint8_t> byte = console_.host.streams.read_input_byte();
      if (!byte) {
        move_to_end();
        lifecycle::raise_error(lifecycle::kInputPastEndOfFile, where_);
      }
      const bool after_carriage_return =
          std::exchange(console_.input_after_carriage_return, *byte == 13);
      if (*byte == 10) {
        if (after_carriage_return) continue;
        return;
      }
      const Action action = action_of_code(*byte);
      if (action == Action::kCharacter && !echo_shown_ && index_ == line_.size() &&
          line_.size() < kMaxEntryLength) {
        // A batch's usual byte, with nothing to show: what put_characters would do, directly.
        line_.push_back(static_cast<char>(*byte));
        index_ = shown_ = line_.size();
      } else if (action == Action::kCharacter) {
        const char c = static_cast<char>(*byte);
        put_characters(std::string_view(&c, 1));
      } else if (carry_out(action)) {
        return;
      }
    }
  }

  KeyPress wait_for_key() {
    screen_.show_cursor(insert_mode_ ? platform::CursorShape::kHalfBlock
                                     : platform::CursorShape::kUnderline);
    const KeyPress press = console_.type_ahead.take();
    screen_.hide_cursor();
    return press;
  }

  // Returns true when the entry is complete.
  bool carry_out(Action action) {
    if (ends_insert_mode(action)) insert_mode_ = false;
    switch (action) {
      case Action::kEnter:
        return true;
      case Action::kCharacter:
        break;  // characters are put in by the callers
      case Action::kBackspace:
        if (index_ > 0) {
          line_.erase(--index_, 1);
          redraw(index_);
        } else if (!line_.empty()) {
          line_.erase(0, 1);
          redraw(0);
        }
        break;
      case Action::kDelete:
        if (index_ < line_.size()) {
          line_.erase(index_, 1);
          redraw(index_);
        }
        break;
      case Action::kErase:
        line_.clear();
        index_ = 0;
        redraw(0);
        break;
      case Action::kEraseToEnd:
        line_.resize(index_);
        redraw(index_);
        break;
      case Action::kHome:
        move_cursor(0);
        break;
      case Action::kEnd:
        move_cursor(line_.size());
        break;
      case Action::kLeft:
        move_cursor(index_ > 0 ? index_ - 1 : 0);
        break;
      case Action::kRight:
        if (index_ < line_.size()) {
          move_cursor(index_ + 1);
        } else {
          put_characters(" ");
        }
        break;
      case Action::kWordLeft: {
        std::size_t i = index_;
        while (i > 0 && !is_word_character(line_[i - 1])) --i;
        while (i > 0 && is_word_character(line_[i - 1])) --i;
        move_cursor(i);
        break;
      }
      case Action::kWordRight: {
        std::size_t i = index_;
        while (i < line_.size() && is_word_character(line_[i])) ++i;
        while (i < line_.size() && !is_word_character(line_[i])) ++i;
        move_cursor(i);
        break;
      }
      case Action::kInsert:
        insert_mode_ = !insert_mode_;
        break;
      case Action::kTab:
        put_characters(std::string(8 - index_ % 8, ' '));
        break;
      case Action::kNothing:
      case Action::kIgnore:
        break;
      case Action::kKeyLabels:
        screen_.set_key_labels(!screen_.key_label_line());
        break;
      case Action::kBreak:
        move_to_end();
        lifecycle::report_break();
      case Action::kPrinterCopy:
        screen_.beep();
        screen_.toggle_printer_copy();
        break;
      case Action::kBeep:
        screen_.beep();
        break;
    }
    return false;
  }

  void put_batch() {
    if (batch_.empty()) return;
    put_characters(batch_);
    batch_.clear();
  }

  // Inserts or overwrites at the cursor as the mode says; refused whole, with one beep, when
  // the line would grow past its limit.
  void put_characters(std::string_view characters) {
    const std::size_t count = characters.size();
    const std::size_t length =
        insert_mode_ ? line_.size() + count : std::max(line_.size(), index_ + count);
    if (length > kMaxEntryLength) {
      screen_.beep();
      return;
    }
    const std::size_t from = index_;
    if (index_ == line_.size()) {
      line_.append(characters);  // the usual case, whichever the mode
    } else if (insert_mode_) {
      line_.insert(index_, characters);
    } else {
      line_.replace(index_, std::min(count, line_.size() - index_), characters);
    }
    index_ += count;
    redraw(from);
  }

  void move_cursor(std::size_t index) {
    index_ = index;
    place_cursor();
  }

  // The cell of entry index i; the field runs on from column 80 to column 1 of the next row.
  ScreenPosition cell_of(std::size_t i) const {
    const int linear = field_.column - 1 + static_cast<int>(i);
    return {std::clamp(field_.row + linear / kScreenColumns, 1, kScreenRows),
            linear % kScreenColumns + 1};
  }

  // Just after the last character, in its row: a pending wrap when that is column 80.
  ScreenPosition end_cell() const {
    if (line_.empty()) return field_;
    const ScreenPosition last = cell_of(line_.size() - 1);
    return {last.row, last.column + 1};
  }

  // Writes the field again from entry index `from` on, blanking what a longer former line
  // left behind, then puts the screen cursor on the cell of the cursor index.
  void redraw(std::size_t from) {
    const std::size_t end = std::max(line_.size(), shown_);
    if (echo_shown_ && from < end) {
      const ScreenPosition first = cell_of(from);
      screen_.set_cursor(first.row, first.column);
      for (std::size_t i = from; i < end; ++i) {
        screen_.write_char(i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : ' ');
      }
      // Writing past the bottom of the window scrolled it, and the field went up with it.
      field_.row += screen_.cursor_position().row - cell_of(end - 1).row;
    }
    shown_ = line_.size();
    place_cursor();
  }

  void place_cursor() {
    if (!echo_shown_) return;
    ScreenPosition at = cell_of(index_);
    if (at.row > kWindowBottom && field_.row <= kWindowBottom) {
      // The cursor stands after a character in column 80 of the window's bottom row: the window
      // scrolls so that it stands where the next character goes.
      screen_.set_cursor(kWindowBottom, kPendingWrap);
      screen_.new_line();
      --field_.row;
      at = cell_of(index_);
    }
    screen_.set_cursor(at.row, at.column);
  }

  void move_to_end() {
    index_ = line_.size();
    if (!echo_shown_) return;
    const ScreenPosition end = end_cell();
    screen_.set_cursor(end.row, end.column);
  }

  // The standard output and the printer see no editing, only the final entry, once.
  void write_final_entry() {
    if (!screen_.stream_mode() && !screen_.printer_copy()) return;
    if (!screen_.stream_mode()) screen_.set_cursor(field_.row, field_.column);
    screen_.write_text(line_);
  }

  Console& console_;
  TextScreen& screen_;
  const lifecycle::Location where_;
  // Whether the echo shows anywhere: not when neither standard handle is the console.
  const bool echo_shown_;
  ScreenPosition field_;
  std::string line_;
  std::size_t index_ = 0;
  std::size_t shown_ = 0;  // characters the field shows
  bool insert_mode_ = false;
  std::string batch_;
};

}  // namespace

std::string edit_line(Console& console, lifecycle::Location where) {
  return LineEditor(console, where).run();
}

}  // namespace console
