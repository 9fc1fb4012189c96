// Numbered file channels over DOS handles: open with its fall-backs, the
// channel buffer and its write-out, the length query, positioned reads,
// close, and the critical-error handler that turns hardware faults into
// failures.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/failure.h"

namespace glimro::support {

enum class Mode : uint8_t { output = 2, binary = 32 };

struct ChannelRecord {
  Mode mode = Mode::binary;
  platform::Handle handle = 0;
  uint8_t line_width = 255;  // 255: printing never breaks a line
  bool character_device = false;
  bool truncate_pending = false;  // output to a disk file: cut at the first write-out
  uint16_t buffer_size = 0;
  uint16_t fill = 0;
  std::unique_ptr<uint8_t[]> buffer;
  std::string full_path;
  int channel = 0;
  uint32_t bytes_asked = 0;  // what reads asked of a character device so far
};

// What the critical-error handler needs to know of the DOS call under way.
struct Underway {
  ChannelRecord* closing = nullptr;         // a channel being closed, final write-out included
  std::optional<platform::Handle> created;  // a freshly created file open is closing
};

// The failure that a critical error stands for; sharing tells whether DOS
// reported a sharing or lock violation as its cause.
Failure critical_failure(const platform::Critical& c, bool sharing);

class Channels {
 public:
  Channels(platform::Dos& dos, platform::Version version) : dos_(dos), version_(version) {}

  // Opens name on channel; record_length absent means the default.
  void open(std::string_view name, int channel, std::optional<int> record_length, Mode mode);
  // The file's length in bytes.
  uint32_t length(int channel);
  // Closes every open channel, the earliest opened first.
  void close_all();
  // The record of an open channel, or null.
  ChannelRecord* find(int channel) const {
    return channel > 0 && channel < static_cast<int>(numbered_.size()) ? numbered_[channel] : nullptr;
  }
  // Writes what the channel buffer holds and empties it.
  void write_out(ChannelRecord& record);
  // Fills buffer from the file, starting at the 1-based byte position; what
  // lies past the end reads as zero bytes.
  void positioned_read(int channel, int32_t position, std::span<uint8_t> buffer);
  // Stores printed bytes in the channel buffer, writing the buffer out
  // whenever a byte arrives for a full one. A print that fits in the room
  // left, as a record of the tile block always does, is one copy.
  void store(ChannelRecord& record, std::string_view bytes) {
    if (record.mode != Mode::binary && !bytes.empty() &&
        bytes.size() <= static_cast<size_t>(record.buffer_size - record.fill)) {
      std::memcpy(record.buffer.get() + record.fill, bytes.data(), bytes.size());
      record.fill = static_cast<uint16_t>(record.fill + bytes.size());
      return;
    }
    store_with_write_outs(record, bytes);
  }

  // Turns a refused DOS call into its failure: a critical error through the
  // handler, any other error through the caller's choice (otherwise).
  [[noreturn]] void refused(const platform::Outcome& outcome, Failure otherwise, Underway underway = {},
                            bool check_sharing = true);
  // Sharing or lock violation, as function 59h tells it (DOS 3.0 and later).
  bool sharing_violation();

  // Resolves a name into a full path: drive, current directory, upper case.
  std::string resolve(std::string_view name);

  size_t open_count() const { return records_.size(); }

 private:
  // The rest of store: an empty string, a binary-mode channel, or more
  // bytes than the buffer has room for.
  void store_with_write_outs(ChannelRecord& record, std::string_view bytes);
  platform::Handle dos_open(const std::string& path, Mode mode);
  void write_out(ChannelRecord& record, bool closing);
  void close_one(ChannelRecord& record);
  void release(ChannelRecord& record);
  // Releases what the call under way leaves behind before its failure.
  void let_go(Underway underway);
  [[noreturn]] void critical(const platform::Critical& c, Underway underway);

  platform::Dos& dos_;
  platform::Version version_;
  std::vector<std::unique_ptr<ChannelRecord>> records_;  // in open order
  // The same records by channel number, found in one step by every read and
  // print; entry 0 stays empty.
  std::array<ChannelRecord*, 256> numbered_{};
};

}  // namespace glimro::support
