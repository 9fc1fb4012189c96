#include "generator/driver.h"

#include "generator/steps.h"
#include "support/failure.h"

namespace glimro::generator {

using support::Failure;

namespace {

constexpr uint32_t expected_length = 100644;  // 0x00018924: the unpacked game
constexpr char module_name[] = "GLIMRO  ";
constexpr uint32_t key_wait_delay_microseconds = 200000;

}  // namespace

Driver::Driver(platform::Machine& machine)
    : dos_(machine.dos()), bios_(machine.bios()), console_(machine.dos(), machine.bios()) {}

void Driver::direct(std::string_view text) {
  for (char c : text) dos_.console_output(static_cast<uint8_t>(c));
}

int Driver::run() {
  const platform::Version version = dos_.version();
  if (version.major < 2) return status_failed;
  if (version.major == 2 && version.minor < 10) {
    direct("\r\nRequires DOS 2.10 or later\r\n");
    end_cause_ = EndCause::startup_failure;
    return status_failed;  // nothing was opened or changed
  }
  dos_.set_critical_hook(true);
  console_.setup();
  saved_break_checking_ = dos_.break_checking();
  dos_.set_break_checking(false);
  channels_.emplace(dos_, version);
  printer_.emplace(*channels_, console_);

  try {
    drive();
  } catch (const support::StepFailure& f) {
    // Only the pause runs under its own call site; whatever ends it ends
    // the rejection path.
    if (site_ != site::pause) failed_outside_pause_ = true;
    report(f.failure);
  } catch (const support::BreakKey&) {
    break_end();
  }
  return program_end();
}

void Driver::drive() {
  Steps s{*channels_, *printer_, console_, site_};
  s.at(site::open_game).channels.open("KEEN1.EXE", 1, std::nullopt, support::Mode::binary);
  const uint32_t length = s.at(site::game_length).channels.length(1);
  if (length != expected_length) {
    rejected_ = true;
    s.at(site::first_advice).print.print_line("I canot recognize this executable!");
    s.at(site::second_advice).print.print_line("Possibly you need to PK decompress it?");
    pause_line_ = s.at(site::pause).console.pause();
    s.at(site::end_rejected);
    return;
  }
  s.at(site::open_tiles).channels.open("TILES.TLI", 2, std::nullopt, support::Mode::output);
  s.at(site::open_script).channels.open("PAT.TXT", 3, std::nullopt, support::Mode::output);
  copy_tile_block(s);
  write_patch_script(s);
  s.at(site::close_all).channels.close_all();
  s.at(site::end_work);
  work_done_ = true;
}

void Driver::report(Failure failure) {
  end_cause_ = EndCause::step_failure;
  printer_->end_print();  // the print under way is abandoned
  console_.before_direct_output();
  direct("\r\n");
  direct(support::failure_text(failure));
  direct(" in ");
  direct("module ");
  direct(module_name);
  direct(" at address ");
  static constexpr char digits[] = "0123456789ABCDEF";
  char address[10];
  for (int i = 0; i < 4; ++i) {
    // The segment fills places 0 to 3 and the site 5 to 8, highest digit first: 0x00E1 shifted by
    // 12, 8, 4 and 0 gives 0, 0, E, 1, hence 1000:00E1.
    address[i] = digits[(code_segment >> (12 - 4 * i)) & 0xF];
    address[5 + i] = digits[(site_ >> (12 - 4 * i)) & 0xF];
  }
  address[4] = ':';
  address[9] = '\0';
  direct(address);
  direct("\r\n");
  console_.after_direct_output();
}

void Driver::break_end() {
  dos_.flush_keyboard();
  end_cause_ = EndCause::break_key;
  console_.before_direct_output();
  direct("*Break*");
  console_.after_direct_output();
}

int Driver::program_end() {
  console_.flush();
  // A failing close is reported and the end starts again; the channel has
  // been released by then, so each channel fails at most once.
  for (;;) {
    try {
      channels_->close_all();
      break;
    } catch (const support::StepFailure& f) {
      failed_outside_pause_ = true;
      report(f.failure);
    }
  }
  if (end_cause_ == EndCause::step_failure || end_cause_ == EndCause::break_key) key_wait();
  if (console_.used()) console_.restore();
  dos_.set_break_checking(saved_break_checking_);
  dos_.set_critical_hook(false);
  return exit_status();
}

int Driver::exit_status() const {
  if (failed_outside_pause_) return status_failed;
  if (rejected_) return status_not_recognised;
  return work_done_ ? status_written : status_failed;
}

void Driver::key_wait() {
  // One redirected side is enough to skip the wait, so a piped run does not stop here for a key.
  if (!console_.input_is_console() || !console_.output_is_console()) return;
  console_.before_direct_output();
  direct("\r\nHit any key to return to system");
  // The program counted down 200 rounds of 1,000 steps, a moment on the PCs
  // it was written for and nothing on today's; the moment is kept, in time.
  bios_.wait(key_wait_delay_microseconds);
  dos_.flush_and_read_key();
  direct("\r\n");
  console_.after_direct_output();
}

}  // namespace glimro::generator
