// The page's terminal as the line to an ECMA-48 terminal.
//
// xterm.js takes the same control sequences as the terminals of the POSIX
// host and sends keys as they do, so the page's screen is the shared
// ECMA-48 terminal over a line whose ends are the page's (web/page.js):
// output goes to xterm.js in one write, the keys come as the bytes xterm.js
// sends for them (Backspace is DEL, 7Fh, as it sends it), and xterm.js
// answers the position request with the keys, as a terminal does. Its size
// is the page's, 80 by 25, and it shows UTF-8.
//
// Waiting for a key, and the BIOS's delay, give the page back its event loop
// while the program's stack is put aside (Asyncify), so the page keeps
// drawing and taking keys while the program waits.
#include "platform/web/terminal.h"

#include <emscripten.h>

#include "platform/ansi_terminal.h"
#include "platform/pc_screen.h"

namespace glimro::platform {
namespace {

// The page's side (web/page.js).
EM_JS(void, page_screen_size, (uint16_t * into), {
  const size = Module.screen.size();
  HEAPU16.set([ size.columns, size.rows ], into >> 1);
});
EM_JS(void, page_show, (const char* bytes, size_t count), { Module.screen.write(HEAPU8.slice(bytes, bytes + count)); });
EM_JS(size_t, page_take_keys, (uint8_t * into, size_t room),
      { return Module.screen.takeKeys(HEAPU8.subarray(into, into + room)); });
// Resolves when a key has come or after `milliseconds` (never, if negative).
EM_ASYNC_JS(void, page_await_keys, (int milliseconds), { await Module.screen.awaitKeys(milliseconds); });
EM_JS(void, page_discard_keys, (), { Module.screen.discardKeys(); });

// The line to xterm.js. Nothing needs putting back when the program ends
// other than what the ECMA-48 terminal's finish() sends: the page outlives
// the program, and nothing else can end it halfway.
class XtermLine final : public TerminalLine {
 public:
  void write(std::string_view bytes, const TerminalModes&, const TerminalModes&) override {
    page_show(bytes.data(), bytes.size());
  }

  Received receive(Input, uint8_t* into, size_t size, int timeout_ms) override {
    size_t count = page_take_keys(into, size);
    if (count == 0 && timeout_ms != 0) {
      page_await_keys(timeout_ms);
      count = page_take_keys(into, size);
    }
    if (count == 0) return {Received::Kind::timed_out, 0};
    return {Received::Kind::bytes, count};
  }

  void discard_input() override { page_discard_keys(); }

  TerminalSize size() override {
    uint16_t size[2] = {};
    page_screen_size(size);
    return {size[0], size[1]};
  }

  Clock::time_point now() override { return Clock::now(); }

  void sleep(uint32_t microseconds) override { emscripten_sleep(microseconds / 1000); }
};

class XtermTerminal final : public PcScreenConsole {
 public:
  XtermTerminal() : PcScreenConsole(ansi_), ansi_(line_, options()) {
    line_.discard_input();  // keys typed before the program started are not its
  }
  ~XtermTerminal() override { ansi_.finish(); }

 private:
  static AnsiTerminal::Options options() {
    AnsiTerminal::Options options;
    options.answers = AnsiTerminal::Options::Answers::with_keys;
    options.utf8 = true;
    options.erase = 0x7F;
    return options;
  }

  XtermLine line_;
  AnsiTerminal ansi_;
};

}  // namespace

std::unique_ptr<HostConsole> open_page_terminal() { return std::make_unique<XtermTerminal>(); }

}  // namespace glimro::platform
