#include "platform/windows/windows_keyboard.h"

#include <array>

#include "platform/ticks.h"

namespace platform {
namespace {

// MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR), looked up in USER32.dll at the first key record, so
// that the program's start loads no windowing library (a batch run never loads it); 0 where
// it cannot be had.
UINT key_character(UINT virtual_key) {
  using MapVirtualKey = UINT(WINAPI*)(UINT, UINT);
  static const MapVirtualKey map = []() -> MapVirtualKey {
    const HMODULE user = LoadLibraryW(L"user32.dll");
    if (user == nullptr) return nullptr;
    // Through the generic function pointer type, which every function pointer converts to.
    return reinterpret_cast<MapVirtualKey>(
        reinterpret_cast<void (*)()>(GetProcAddress(user, "MapVirtualKeyW")));
  }();
  return map != nullptr ? map(virtual_key, MAPVK_VK_TO_CHAR) : 0;
}

}  // namespace

// With a signal at 1000000, a key record at 1200000 is dropped and clears the memory, so a report
// at 1300000 counts. Two reports from the same source both count, however close.
bool BreakReports::is_new_press(bool signal, std::uint64_t micros) {
  if (last_micros_ && last_signal_ != signal && micros - *last_micros_ < kBreakPairMicros) {
    // The second report of the same press; the next one counts again.
    last_micros_.reset();
    return false;
  }
  last_micros_ = micros;
  last_signal_ = signal;
  return true;
}

void WindowsKeyboard::take_break(bool signal, std::vector<KeyPress>& presses) {
  if (breaks_.is_new_press(signal, clock_.micros())) {
    presses.push_back(KeyPress::named(NamedKey::kBreak, kCtrl));
  }
}

void WindowsKeyboard::take_key(const KEY_EVENT_RECORD& key, std::vector<KeyPress>& presses) {
  ConsoleKeyEvent event;
  event.down = key.bKeyDown != 0;
  event.virtual_key = key.wVirtualKeyCode;
  event.text = static_cast<char16_t>(key.uChar.UnicodeChar);
  event.control = key.dwControlKeyState;
  const UINT base = key_character(key.wVirtualKeyCode);
  event.base = static_cast<char16_t>(base & 0xFFFFu);
  // A key held down may come as one record that counts its repeats.
  const int repeats = event.down ? std::max<int>(1, key.wRepeatCount) : 1;
  for (int i = 0; i < repeats; ++i) {
    const KeyOutcome outcome = keys_.translate(event);
    if (outcome.kind == KeyOutcome::Kind::kUnmappable) {
      if (hooks_.beep) hooks_.beep();
    } else if (outcome.kind == KeyOutcome::Kind::kPress) {
      if (outcome.press.is(NamedKey::kBreak, kCtrl)) {
        // Where Ctrl+C stops the run, so does Ctrl+Break.
        if (console_.ctrl_break_interrupts()) {
          console_.interrupt();
          throw Interrupted();
        }
        take_break(false, presses);
      } else {
        presses.push_back(outcome.press);
      }
    }
  }
}

void WindowsKeyboard::take_events(std::vector<KeyPress>& presses) {
  // Comparing with != keeps the count right when the unsigned counter wraps round to 0.
  for (const unsigned raised = console_.breaks(); breaks_seen_ != raised; ++breaks_seen_) {
    take_break(true, presses);
  }
  const HANDLE input = console_.input();
  if (input == INVALID_HANDLE_VALUE) return;
  std::array<INPUT_RECORD, 64> records{};
  for (;;) {
    DWORD waiting = 0;
    // ReadConsoleInputW blocks on an empty input, so the number waiting is asked first.
    if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &got) ||
        got == 0) {
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT) {
        take_key(record.Event.KeyEvent, presses);
      } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT && hooks_.on_resize) {
        hooks_.on_resize();
      }
    }
  }
}

void WindowsKeyboard::wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) {
  const std::size_t first = presses.size();
  const HANDLE input = console_.input();
  for (;;) {
    if (console_.interrupted()) throw Interrupted();
    take_events(presses);
    if (presses.size() > first) return;
    if (deadline && clock_.now() >= *deadline) return;
    if (input == INVALID_HANDLE_VALUE && !deadline) throw KeyboardLost();
    DWORD timeout = INFINITE;
    if (deadline) {
      const std::uint64_t until = micros_of_tick(*deadline);
      const std::uint64_t now = clock_.micros();
      timeout = until > now ? static_cast<DWORD>((until - now + 999) / 1000) : 0;
    }
    std::array<HANDLE, 2> handles{console_.break_event(), input};
    const DWORD count = input == INVALID_HANDLE_VALUE ? 1 : 2;
    if (WaitForMultipleObjects(count, handles.data(), FALSE, timeout) == WAIT_FAILED) {
      // Nothing left to wait on: a console that went away.
      if (!deadline) throw KeyboardLost();
      Sleep(timeout);
    }
  }
}

}  // namespace platform
