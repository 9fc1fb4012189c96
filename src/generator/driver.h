// The program from start to end: start-up, the acceptance check, the
// rejection and work paths, and the three ways out (the failure report, the
// break end, the program end).
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/channels.h"
#include "support/console.h"
#include "support/failure.h"
#include "support/printing.h"

namespace glimro::generator {

class Driver {
 public:
  explicit Driver(platform::Machine& machine);
  // Runs the program once; answers its exit status: 0 when the work path
  // has completed, 1 after the rejection path, a failure or a break.
  int run();

 private:
  enum class EndCause { none, step_failure, startup_failure, break_key };

  void drive();
  void report(support::Failure failure);
  void break_end();
  int program_end();
  void key_wait();
  void direct(std::string_view text);

  platform::Dos& dos_;
  platform::Bios& bios_;
  support::Console console_;
  std::optional<support::Channels> channels_;
  std::optional<support::Printer> printer_;
  uint16_t site_ = 0;
  EndCause end_cause_ = EndCause::none;
  bool work_done_ = false;
  bool saved_break_checking_ = false;
  std::string pause_line_;  // stored, never looked at
};

}  // namespace glimro::generator
