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
  // Runs the program once; answers its exit status, as grep and diff tell
  // their cases apart (the program's own always ended with 0):
  // 0 the work path has completed and both files are written;
  // 1 the executable was not recognised, however the pause then ended (a
  //   line, a break key, or a failure of its input such as the end of
  //   redirected input);
  // 2 a failure report anywhere else, or a start-up failure.
  int run();

  static constexpr int status_written = 0;
  static constexpr int status_not_recognised = 1;
  static constexpr int status_failed = 2;

 private:
  enum class EndCause { none, step_failure, startup_failure, break_key };

  void drive();
  void report(support::Failure failure);
  void break_end();
  int program_end();
  int exit_status() const;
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
  bool rejected_ = false;
  bool failed_outside_pause_ = false;  // a report that the pause did not cause
  bool saved_break_checking_ = false;
  std::string pause_line_;  // stored, never looked at
};

}  // namespace glimro::generator
