#include "console/line_editor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "console/control_codes.h"

namespace console {
namespace {

using platform::KeyPress;
using platform::kScreenColumns;
using platform::kScreenRows;
using platform::kWindowBottom;
using platform::NamedKey;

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

// Whether an action first switches insert mode off: the moves and erasures do, the keys that
// put characters in or take them out one by one do not.
struct ActionRow {
  Action action;
  bool ends_insert_mode;
};

constexpr std::array kActions{
    ActionRow{Action::kCharacter, false}, ActionRow{Action::kEnter, true},
    ActionRow{Action::kBackspace, false}, ActionRow{Action::kDelete, false},
    ActionRow{Action::kErase, true},      ActionRow{Action::kEraseToEnd, true},
    ActionRow{Action::kHome, true},       ActionRow{Action::kEnd, true},
    ActionRow{Action::kLeft, true},       ActionRow{Action::kRight, true},
    ActionRow{Action::kWordLeft, true},   ActionRow{Action::kWordRight, true},
    ActionRow{Action::kInsert, false},    ActionRow{Action::kTab, false},
    ActionRow{Action::kNothing, true},    ActionRow{Action::kKeyLabels, false},
    ActionRow{Action::kBreak, false},     ActionRow{Action::kPrinterCopy, false},
    ActionRow{Action::kBeep, false},      ActionRow{Action::kIgnore, false},
};

constexpr bool ends_insert_mode(Action action) {
  return kActions[static_cast<std::size_t>(action)].ends_insert_mode;
}

// The control character typed as Ctrl with `key`: Ctrl+M is 13, Ctrl+] is 29.
constexpr std::uint8_t ctrl(char key) { return static_cast<std::uint8_t>(key & 0x1F); }

struct CodeRow {
  std::uint8_t code;
  Action action;
};

// The character codes with a meaning of their own; every other code is a character of the
// entry. Code 0 only a redirected input can bring, and no entry holds it.
constexpr CodeRow kControlCodes[] = {
    {0, Action::kIgnore},
    {ctrl('B'), Action::kWordLeft},
    {ctrl('C'), Action::kBreak},
    {ctrl('E'), Action::kEraseToEnd},
    {ctrl('F'), Action::kWordRight},
    {ctrl('G'), Action::kBeep},
    {ctrl('H'), Action::kBackspace},
    {ctrl('I'), Action::kTab},
    {ctrl('J'), Action::kNothing},
    {ctrl('K'), Action::kHome},
    {ctrl('L'), Action::kBeep},
    {ctrl('M'), Action::kEnter},
    {ctrl('N'), Action::kEnd},
    {ctrl('R'), Action::kInsert},
    {ctrl('T'), Action::kKeyLabels},
    {ctrl('U'), Action::kErase},
    {ctrl('['), Action::kErase},
    {ctrl('\\'), Action::kRight},
    {ctrl(']'), Action::kLeft},
    {ctrl('^'), Action::kBeep},
    {ctrl('_'), Action::kBeep},
};

// Every code with a meaning of its own is below 32: a run of characters is scanned a word at a
// time up to the first code below it.
static_assert([] {
  for (const CodeRow& row : kControlCodes) {
    if (row.code >= control::kFirstPrintable) return false;
  }
  return true;
}());

constexpr std::array<Action, 256> kCodeActions = [] {
  std::array<Action, 256> actions{};
  actions.fill(Action::kCharacter);
  for (const CodeRow& row : kControlCodes) actions[row.code] = row.action;
  return actions;
}();

// The named keys from `first` to `last`; one key on its own is a range too.
struct KeyRange {
  constexpr KeyRange() = default;
  constexpr KeyRange(NamedKey key) : first(key), last(key) {}
  constexpr KeyRange(NamedKey from, NamedKey to) : first(from), last(to) {}
  NamedKey first = NamedKey::kNone;
  NamedKey last = NamedKey::kNone;
};

// What named keys do alone, with Ctrl, and with any other modifiers held. The PC keyboard
// gives the cursor and editing keys the same codes with Shift as without; the function keys
// and PrtSc count Shift as any other modifier.
struct NamedRow {
  KeyRange keys;
  Action alone;
  Action with_ctrl;
  Action otherwise;
  bool shift_counts = false;
};

constexpr NamedRow any_modifiers(KeyRange keys, Action action) {
  return {keys, action, action, action};
}

// Keys not listed do nothing; Alt with a character key is decided by its character.
constexpr NamedRow kNamedKeyRows[] = {
    {{NamedKey::kUp, NamedKey::kDown}, Action::kBeep, Action::kIgnore, Action::kIgnore},
    {NamedKey::kLeft, Action::kLeft, Action::kWordLeft, Action::kIgnore},
    {NamedKey::kRight, Action::kRight, Action::kWordRight, Action::kIgnore},
    {NamedKey::kHome, Action::kHome, Action::kBeep, Action::kIgnore},
    {NamedKey::kEnd, Action::kEnd, Action::kEraseToEnd, Action::kIgnore},
    {{NamedKey::kPageUp, NamedKey::kPageDown}, Action::kBeep, Action::kBeep, Action::kIgnore},
    {NamedKey::kInsert, Action::kInsert, Action::kIgnore, Action::kIgnore},
    {NamedKey::kDelete, Action::kDelete, Action::kIgnore, Action::kIgnore},
    {{NamedKey::kF1, NamedKey::kF12}, Action::kIgnore, Action::kBeep, Action::kBeep, true},
    any_modifiers(NamedKey::kBackTab, Action::kBeep),
    any_modifiers(NamedKey::kBreak, Action::kBreak),
    {NamedKey::kPrintScreen, Action::kIgnore, Action::kPrinterCopy, Action::kIgnore, true},
    any_modifiers(NamedKey::kCtrl2, Action::kBeep),
};

constexpr std::size_t kNamedKeyCount = static_cast<std::size_t>(NamedKey::kOther) + 1;

// The rows looked up by key.
constexpr std::array<NamedRow, kNamedKeyCount> kNamedKeys = [] {
  std::array<NamedRow, kNamedKeyCount> keys{};
  for (std::size_t k = 0; k < kNamedKeyCount; ++k) {
    keys[k] = any_modifiers(static_cast<NamedKey>(k), Action::kIgnore);
  }
  for (const NamedRow& row : kNamedKeyRows) {
    const auto first = static_cast<std::size_t>(row.keys.first);
    const auto last = static_cast<std::size_t>(row.keys.last);
    for (std::size_t k = first; k <= last; ++k) keys[k] = row;
  }
  return keys;
}();

// The action table is looked up by position.
constexpr bool actions_in_order() {
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (static_cast<std::size_t>(kActions[i].action) != i) return false;
  }
  return kActions.back().action == Action::kIgnore;
}
static_assert(actions_in_order());

constexpr Action action_of_code(std::uint8_t code) { return kCodeActions[code]; }

// Alt with a letter, a digit, the minus or the equals key beeps; with other keys it does
// nothing.
constexpr bool beeps_with_alt(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '=';
}

constexpr Action action_of_named(const KeyPress& press) {
  if (press.key == NamedKey::kAltChar) {
    return beeps_with_alt(press.code) ? Action::kBeep : Action::kIgnore;
  }
  const NamedRow& row = kNamedKeys[static_cast<std::size_t>(press.key)];
  const auto held = static_cast<std::uint8_t>(
      row.shift_counts ? press.modifiers : press.modifiers & ~platform::kShift);
  if (held == 0) return row.alone;
  return held == platform::kCtrl ? row.with_ctrl : row.otherwise;
}

// What a key press does: a character typed as text is a character of the entry whatever its
// code; a key's code or name looks up its action.
constexpr Action action_of(const KeyPress& press) {
  if (press.is_text()) return Action::kCharacter;
  return press.is_character() ? action_of_code(press.code) : action_of_named(press);
}

// Every code from 32 on is a character of the entry, so a run of them is found eight bytes at
// a time.
static_assert([] {
  for (int code = 32; code < 256; ++code) {
    if (kCodeActions[static_cast<std::size_t>(code)] != Action::kCharacter) return false;
  }
  return true;
}());
constexpr bool is_character(std::uint8_t code) {
  return action_of_code(code) == Action::kCharacter;
}

// A character that a stream also passes on as it is.
constexpr bool is_plain_character(std::uint8_t code) {
  return is_character(code) && stream_plain(code);
}

bool is_word_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The entry line in the caller's storage, with the few edits the keys make.
class EntryText {
 public:
  explicit EntryText(EntryLine& storage) : text_(storage.data()) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t i) const { return text_[i]; }
  std::string_view view() const { return {text_, size_}; }

  // The callers keep the line within kMaxEntryLength.
  void append(std::string_view characters) {
    detail::copy_bytes(reinterpret_cast<std::uint8_t*>(text_ + size_), bytes_of(characters));
    size_ += characters.size();
  }
  void insert(std::size_t at, std::string_view characters) {
    std::memmove(text_ + at + characters.size(), text_ + at, size_ - at);
    std::memcpy(text_ + at, characters.data(), characters.size());
    size_ += characters.size();
  }
  // Characters from `at` on written over, the line lengthened where they pass its end.
  void overwrite(std::size_t at, std::string_view characters) {
    std::memcpy(text_ + at, characters.data(), characters.size());
    size_ = std::max(size_, at + characters.size());
  }
  void erase_one(std::size_t at) {
    std::memmove(text_ + at, text_ + at + 1, size_ - at - 1);
    --size_;
  }
  void resize(std::size_t size) { size_ = size; }

 private:
  char* text_;
  std::size_t size_ = 0;
};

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
  LineEditor(Console& console, lifecycle::Location where, EntryLine& line)
      : console_(console),
        screen_(console.screen),
        where_(where),
        echo_shown_(console.flags.screen_shown()),
        line_(line) {}

  std::string_view run() {
    {
      const EchoMode echo(screen_);
      start_field();
      if (console_.flags.input_is_console()) {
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
    return line_.view();
  }

 private:
  void start_field() {
    if (!echo_shown_) return;
    // After a prompt that ended in column 80 the field starts on the next row.
    if (screen_.cursor_position().column == kPendingWrap) screen_.new_line();
    field_ = screen_.cursor_position();
  }

  void edit_from_keyboard() {
    std::string batch;  // the typed batch
    while (true) {
      const KeyPress press = wait_for_key();
      const Action action = action_of(press);
      if (action == Action::kCharacter) {
        batch += static_cast<char>(press.code);
        if (batch.size() == kBatchLimit || !console_.type_ahead.waiting()) put_batch(batch);
        continue;
      }
      put_batch(batch);
      if (carry_out(action)) return;
    }
  }

  // Bytes have the meanings of the keys, taken one at a time, so that a long line keeps its
  // first 255 characters.
  void edit_from_input() {
    StreamInput& input = console_.input;
    while (true) {
      take_character_run(input);
      const std::optional<std::uint8_t> byte = input.next_entry_byte();
      if (!byte) {
        // The entry is abandoned with the cursor after its end, on the cell where the next
        // character would go, so the report's first line end is one of its own.
        move_cursor(line_.size());
        lifecycle::raise_error(lifecycle::kInputPastEndOfFile, where_);
      }
      if (*byte == control::kLineFeed) return;
      const Action action = action_of_code(*byte);
      if (action == Action::kCharacter) {
        const char c = static_cast<char>(*byte);
        put_characters(std::string_view(&c, 1));
      } else if (carry_out(action)) {
        return;
      }
    }
  }

  // The characters read ahead, up to the first byte with a meaning of its own, go into the
  // line together, as a typed batch does: what taking them one at a time would do, at once.
  // Only where each of them would lengthen the line, and no further than its limit; the bytes
  // after the run keep their one-at-a-time rules.
  void take_character_run(StreamInput& input) {
    if (index_ != line_.size()) return;
    const std::span<const std::uint8_t> run =
        input.run_ahead<control::kFirstPrintable>(kMaxEntryLength - line_.size(), is_character);
    if (run.empty()) return;
    put_characters({reinterpret_cast<const char*>(run.data()), run.size()});
    input.take(run.size());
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
        backspace();
        break;
      case Action::kDelete:
        if (index_ < line_.size()) delete_at(index_);
        break;
      case Action::kErase:
        erase_from(0);
        break;
      case Action::kEraseToEnd:
        erase_from(index_);
        break;
      case Action::kHome:
      case Action::kEnd:
      case Action::kLeft:
      case Action::kWordLeft:
      case Action::kWordRight:
        move_cursor(destination(action));
        break;
      case Action::kRight:
        right();
        break;
      case Action::kInsert:
        insert_mode_ = !insert_mode_;
        break;
      case Action::kTab:
        put_characters(std::string(control::kTabWidth - index_ % control::kTabWidth, ' '));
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

  // Left of the cursor; at index 0 the character under it instead.
  void backspace() {
    if (index_ > 0) {
      delete_at(--index_);
    } else if (!line_.empty()) {
      delete_at(0);
    }
  }

  // At the end of the entry Right puts in a blank.
  void right() {
    if (index_ < line_.size()) {
      move_cursor(index_ + 1);
    } else {
      put_characters(" ");
    }
  }

  void delete_at(std::size_t i) {
    line_.erase_one(i);
    redraw(i);
  }

  // Erases from entry index `from` to the end, with the cursor there.
  void erase_from(std::size_t from) {
    line_.resize(from);
    index_ = from;
    redraw(from);
  }

  // Where a cursor move goes in the entry.
  std::size_t destination(Action move) const {
    std::size_t i = index_;
    switch (move) {
      case Action::kHome:
        return 0;
      case Action::kEnd:
        return line_.size();
      case Action::kLeft:
        return i > 0 ? i - 1 : 0;
      case Action::kWordLeft:
        while (i > 0 && !is_word_character(line_[i - 1])) --i;
        while (i > 0 && is_word_character(line_[i - 1])) --i;
        return i;
      case Action::kWordRight:
        while (i < line_.size() && is_word_character(line_[i])) ++i;
        while (i < line_.size() && !is_word_character(line_[i])) ++i;
        return i;
      default:
        return i;
    }
  }

  void put_batch(std::string& batch) {
    if (batch.empty()) return;
    put_characters(batch);
    batch.clear();
  }

  // Inserts or overwrites at the cursor as the mode says; refused whole, with one beep, when
  // the line would grow past its limit. In line at every call: a redirected entry is mostly
  // this.
  [[gnu::always_inline]] void put_characters(std::string_view characters) {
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
      line_.overwrite(index_, characters);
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
        screen_.echo_char(i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : ' ');
      }
      // Writing past the bottom of the window scrolled it, and the field went up with it: by
      // as many rows as the last character would have stood below the window. (A run of
      // characters put in at once can reach more than one row below it.)
      const int unscrolled_row =
          field_.row + (field_.column - 1 + static_cast<int>(end - 1)) / kScreenColumns;
      field_.row += screen_.cursor_position().row - unscrolled_row;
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
    screen_.write_entry(line_.view());
  }

  Console& console_;
  TextScreen& screen_;
  const lifecycle::Location where_;
  // Whether the echo shows anywhere: not when neither standard handle is the console.
  const bool echo_shown_;
  ScreenPosition field_;
  EntryText line_;
  std::size_t index_ = 0;
  std::size_t shown_ = 0;  // characters the field shows
  bool insert_mode_ = false;
};

// Out of line, so that the entry of a batch takes a short path.
[[gnu::noinline]] std::string_view edit_with_editor(Console& console, lifecycle::Location where,
                                                    EntryLine& line) {
  return LineEditor(console, where, line).run();
}

}  // namespace

std::string_view edit_line(Console& console, lifecycle::Location where, EntryLine& line) {
  if (!console.flags.screen_shown()) {
    // Nothing shows the editing, and the output sees only the entry: one that is a whole line
    // of characters goes in at once, viewed where it was read ahead (it stays there until the
    // input is read on, and nothing reads on before the entry is examined). The usual line
    // holds no code the stream treats its own way either, and is written without a second
    // scan; one that holds such a code (a tab) is looked for again with those codes allowed.
    if (const std::optional<std::span<const std::uint8_t>> whole =
            console.input.take_line<control::kFirstPrintable>(kMaxEntryLength,
                                                              is_plain_character)) {
      const std::string_view entry(reinterpret_cast<const char*>(whole->data()), whole->size());
      console.screen.write_entry<TextCodes::kPlain>(entry);
      return entry;
    }
    if (const std::optional<std::span<const std::uint8_t>> whole =
            console.input.take_line<control::kFirstPrintable>(kMaxEntryLength, is_character)) {
      const std::string_view entry(reinterpret_cast<const char*>(whole->data()), whole->size());
      console.screen.write_entry(entry);
      return entry;
    }
  }
  return edit_with_editor(console, where, line);
}

}  // namespace console
