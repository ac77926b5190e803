// The program's host in a web page: the screen as 25 rows of text in the page, the keyboard
// from the page's key events, the clock from performance.now(), a printer panel beside the
// screen. The program runs on the page's own thread; its waits give the thread back to the
// browser (Asyncify) and sleep until a key event or the deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/web/browser_keys.h"
#include "platform/web/page_text.h"

namespace platform {

// Ticks of performance.now(), which counts from the page's start.
class WebClock final : public Clock {
 public:
  Ticks now() const override;
  // Milliseconds from now until the clock shows `deadline`; 0 when it does already.
  double ms_until(Ticks deadline) const;
};

// The copy goes to the page's printer panel, a line of text as it is printed.
class WebPrinter final : public Printer {
 public:
  bool print(std::uint8_t character) override {
    text_.put(character, pending_);
    return true;
  }
  bool copy_switched(bool on) override;
  void present();

 private:
  PrinterText text_;
  std::string pending_;
};

// The cells are kept here and handed to the page a changed row at a time, with the printer
// panel's new lines, when the program is about to wait: the page cannot draw while the program
// runs anyway.
class WebScreen final : public CellScreen {
 public:
  explicit WebScreen(WebPrinter& printer) : printer_(printer) {}

  // The page rings the bell at once: it sounds while the program runs on.
  void bell() override;
  // Hands the changed rows, the cursor and the printer's new lines to the page.
  void show() override;

  // Bytes written to standard output, which is this screen: shown at the cursor as a teletype
  // shows them (CR, LF, the bell), for the reports made before the console is taken over.
  void type_bytes(std::span<const std::uint8_t> bytes);

 private:
  WebPrinter& printer_;
};

class WebKeyboard final : public Keyboard {
 public:
  // `beep` sounds the bell for a key with no code page 437 character.
  WebKeyboard(WebClock& clock, std::function<void()> beep)
      : clock_(clock), beep_(std::move(beep)) {}

  void attach() override;
  void detach() override;
  void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) override;

 private:
  // Takes the key events the page has queued.
  void take_events(std::vector<KeyPress>& presses);

  WebClock& clock_;
  std::function<void()> beep_;
  BrowserKeys keys_;
};

// Both standard handles are the console: nothing is redirected in a page.
class WebStreams final : public StandardStreams {
 public:
  explicit WebStreams(WebScreen& screen) : screen_(screen) {}

  bool input_is_console() const override { return true; }
  bool output_is_console() const override { return true; }
  std::size_t read_input(std::span<std::uint8_t> /*buffer*/) override { return 0; }
  bool write_output(std::span<const std::uint8_t> bytes) override {
    screen_.type_bytes(bytes);
    return true;
  }

 private:
  WebScreen& screen_;
};

class WebPlatform {
 public:
  WebPlatform() = default;
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  Platform& host() { return host_; }
  // The end of the run: the last screen shown, and the page told that the program has ended.
  void finish(int exit_code);

 private:
  WebClock clock_;
  WebPrinter printer_;
  WebScreen screen_{printer_};
  WebKeyboard keyboard_{clock_, [this] { screen_.bell(); }};
  WebStreams streams_{screen_};
  Platform host_{screen_, keyboard_, clock_, streams_, printer_};
};

}  // namespace platform
