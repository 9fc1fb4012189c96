// A PC in memory for the tests of the program's logic: the real DOS core
// over the host whose files are in memory (memory_files.h), and the PC's
// screen and keyboard over cells and key queues (MemoryBios), which is also the
// console the core sends functions 06h and 0Ch to while a standard handle is
// the console.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "harness/memory_files.h"
#include "platform/dos_core.h"
#include "harness/memory_bios.h"
#include "platform/platform.h"

namespace glimro::testing {

// The PC screen as the console device of DOS.
class ScreenConsole final : public platform::ConsoleDevice {
 public:
  explicit ScreenConsole(platform::PcScreen& screen) : screen_(screen) {}
  void teletype(uint8_t ch) override { screen_.teletype(ch); }
  void discard_typed_keys() override { screen_.discard_typed_keys(); }
  uint8_t read_char() override { return screen_.read_char(); }

 private:
  platform::PcScreen& screen_;
};

class MemoryMachine final : public platform::Machine {
 public:
  explicit MemoryMachine(uint16_t columns = 80, uint16_t rows = 25, bool consoles = false)
      : input_is_console(consoles),
        output_is_console(consoles),
        bios_(columns, rows),
        files_(std::make_unique<MemoryFiles>()),
        memory_(files_.get()) {
    memory_->files[input_name] = {"", platform::HostKind::device};
    memory_->files[output_name] = {"", platform::HostKind::device};
  }

  // Set before DOS starts, at the first dos(): whether the standard
  // handles are the console (both, with `consoles`), and what function 30h
  // answers (SETVER's version for the program), when not DOS 5.
  bool input_is_console = false;
  bool output_is_console = false;
  std::optional<platform::Version> version;

  MemoryFiles& files() { return *memory_; }
  // A redirected standard input's bytes, and what reached the standard
  // output, redirected or the console's (function 40h on handle 1).
  std::string& stdin_bytes() { return memory_->files[input_name].bytes; }
  // How many of them have been read.
  size_t stdin_taken() const { return memory_->held.count(0) != 0 ? size_t(memory_->held.at(0).position) : 0; }
  const std::string& stdout_bytes() { return memory_->files[output_name].bytes; }
  // The bytes of a file below the root.
  const std::string& file(const std::string& name) { return memory_->files.at(name).bytes; }

  platform::DosCore& dos() override {
    if (!dos_) start();
    return *dos_;
  }
  testing::MemoryBios& bios() override { return bios_; }

 private:
  static constexpr const char* input_name = "<stdin>";
  static constexpr const char* output_name = "<stdout>";

  void start() {
    using platform::HostKind;
    memory_->files[input_name].kind = input_is_console ? HostKind::console : HostKind::device;
    memory_->files[output_name].kind = output_is_console ? HostKind::console : HostKind::device;
    memory_->held[0] = {input_name, 0};
    memory_->held[1] = {output_name, 0};
    memory_->held[2] = {output_name, 0};
    for (platform::Handle h = 0; h < 3; ++h) memory_->standard[h] = h;
    dos_ = std::make_unique<platform::DosCore>(std::move(files_), &console_);
    if (version) dos_->report_version(*version);
  }

  testing::MemoryBios bios_;
  ScreenConsole console_{bios_};
  std::unique_ptr<MemoryFiles> files_;  // until DOS starts and takes them
  MemoryFiles* memory_;
  std::unique_ptr<platform::DosCore> dos_;
};

}  // namespace glimro::testing
