// The web page as a machine: DOS over the folder the user gave the page, the
// terminal on the page as the screen and keyboard.
#include <memory>

#include "platform/web/files.h"
#include "platform/web/terminal.h"

namespace glimro::platform {
namespace {

class PageMachine final : public Machine {
 public:
  PageMachine() : terminal_(PageTerminal::open()), dos_(make_web_dos(*terminal_)) {}

  Dos& dos() override { return *dos_; }
  Bios& bios() override { return *terminal_; }

 private:
  // Destroyed in reverse: DOS, then the terminal (its modes restored).
  std::unique_ptr<PageTerminal> terminal_;
  std::unique_ptr<Dos> dos_;
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() { return std::make_unique<PageMachine>(); }

}  // namespace glimro::platform
