// DOS in a web page: the host's side of it.
//
// Names. The folder the user gave the page is the root of drive C:, the only
// drive, as the current directory is on the POSIX host: "C:\NAME.EXT" is
// NAME.EXT in it, "C:\DIR\NAME" is NAME in its folder DIR. A browser's names
// have two cases: the folder opens, makes and lists names exactly as spelt,
// and the DOS core finds a name in another case from its listings
// (name_lookup.h).
//
// Files. The page's folder offers what a browser's file system does: open an
// entry (read a slice at a time), make one, list a folder's names, read and
// write at an offset, cut at a length, tell which file an open one is, and
// close, which commits what was written.
// The file pointer of each open file and what it was opened for are kept
// here; everything else DOS keeps is the DOS core's.
//
// Standard input, output and error are CON, the terminal on the page.
#include "platform/web/files.h"

#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/web/errors.h"

namespace glimro::platform {
namespace {

// The page's folder (web/folder.js). Each answers a handle, a count or 0,
// or the negated condition (host::web_condition) the browser rejected with.
// Paths are the DOS path's parts joined with "/", bytes as they are.
EM_ASYNC_JS(int, page_open, (const char* path, size_t length, int for_writing), {
  return await Module.folder.open(String.fromCharCode(... HEAPU8.subarray(path, path + length)), !!for_writing);
});
EM_ASYNC_JS(int, page_make, (const char* path, size_t length),
            { return await Module.folder.make(String.fromCharCode(... HEAPU8.subarray(path, path + length))); });
// The names of a folder ("" the root) that are bytes, each followed by "/",
// which no name holds: kept for page_listed, and their length answered.
// clang-format off
EM_ASYNC_JS(int, page_list, (const char* path, size_t length), {
  const names = await Module.folder.names(String.fromCharCode(...HEAPU8.subarray(path, path + length)));
  if (typeof names === 'number') return names;
  const bytes = names.filter((name) => [...name].every((ch) => ch.charCodeAt(0) < 256));
  Module.listed = bytes.map((name) => name + '/').join("");
  return Module.listed.length;
});
// clang-format on
EM_JS(void, page_listed, (uint8_t * into), {
  const listed = Module.listed;
  for (let i = 0; i < listed.length; ++i) HEAPU8[into + i] = listed.charCodeAt(i);
  Module.listed = "";
});
EM_JS(double, page_size, (int file), { return Module.folder.size(file); });
// Which file of the folder an open one is, whatever name opened it: the
// same number for every handle on one file, 0 when the folder cannot tell.
EM_JS(double, page_identity, (int file), { return Module.folder.identity(file); });
// A read takes the slice of the file it asks for, and no more: a large file
// is never taken into the page whole.
EM_ASYNC_JS(int, page_read, (int file, double offset, uint8_t* into, size_t count),
            { return await Module.folder.read(file, offset, HEAPU8.subarray(into, into + count)); });
EM_ASYNC_JS(int, page_write, (int file, double offset, const uint8_t* bytes, size_t count),
            { return await Module.folder.write(file, offset, HEAPU8.slice(bytes, bytes + count)); });
EM_ASYNC_JS(int, page_truncate, (int file, double length), { return await Module.folder.truncate(file, length); });
EM_ASYNC_JS(int, page_close, (int file), { return await Module.folder.close(file); });

using host::Operation;
using host::Verdict;
namespace condition = host::web_condition;

// CON: the file the standard handles stand on. The folder's files are
// numbered from 5 on (web/folder.js).
constexpr HostFile console_file = 0;
constexpr Handle standard_handles = 3;  // input, output, error

// A page's answer as a status: its condition, if it was one.
HostStatus status_of(int result) { return {result < 0 ? -result : 0, false}; }

class WebFiles final : public HostFiles {
 public:
  explicit WebFiles(ConsoleDevice& terminal) : terminal_(terminal) {}

  HandleNumbers numbering() const override { return HandleNumbers::table; }

  std::optional<HostFile> inherited(Handle handle) override {
    if (handle < standard_handles) return console_file;
    return std::nullopt;
  }

  HostOpened open(const DosPath& path, uint8_t access_code) override {
    const std::string joined = joined_path(path);
    return opened(page_open(joined.data(), joined.size(), access_code != access::read_only), access_code);
  }

  NameCase name_case() const override { return NameCase::exact; }

  // DOS's attributes have no counterpart in a browser's file system.
  HostOpened make(const DosPath& path, uint8_t) override {
    const std::string joined = joined_path(path);
    return opened(page_make(joined.data(), joined.size()), access::read_write);
  }

  HostStatus list(const std::vector<std::string_view>& directories, NameSink& names) override {
    std::string joined = joined_path({directories, {}});
    if (!joined.empty()) joined.pop_back();  // the last "/"
    const int length = page_list(joined.data(), joined.size());
    if (length < 0) return status_of(length);
    std::string listed(size_t(length), '\0');
    page_listed(reinterpret_cast<uint8_t*>(listed.data()));
    std::string_view rest = listed;
    while (!rest.empty()) {
      const size_t end = rest.find('/');
      names.offer(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    return {};
  }

  HostAnswer<size_t> read(HostFile file, std::span<uint8_t> into) override {
    if (file == console_file) {
      // CON in raw mode: the keys as typed, one a call.
      if (into.empty()) return {{}, 0};
      into[0] = terminal_.read_char();
      return {{}, 1};
    }
    Open* open = find(file);
    if (open == nullptr) return {{condition::not_open, false}, 0};
    if (open->access == access::write_only) return {{condition::wrong_direction, false}, 0};
    const int got = page_read(int(file), double(open->position), into.data(), into.size());
    if (got < 0) return {status_of(got), 0};
    open->position += uint64_t(got);
    return {{}, size_t(got)};
  }

  HostAnswer<size_t> write(HostFile file, std::span<const uint8_t> bytes) override {
    if (file == console_file) {
      for (const uint8_t ch : bytes) terminal_.teletype(ch);
      return {{}, bytes.size()};
    }
    Open* open = find(file);
    if (open == nullptr) return {{condition::not_open, false}, 0};
    if (open->access == access::read_only) return {{condition::wrong_direction, false}, 0};
    const int put = page_write(int(file), double(open->position), bytes.data(), bytes.size());
    if (put < 0) return {status_of(put), 0};
    open->position += uint64_t(put);
    return {{}, size_t(put)};
  }

  HostAnswer<uint64_t> seek(HostFile file, int64_t distance, uint8_t from) override {
    if (file == console_file) return {{}, 0};
    Open* open = find(file);
    if (open == nullptr) return {{condition::not_open, false}, 0};
    int64_t base = 0;
    if (from == seek_from::current) base = int64_t(open->position);
    if (from == seek_from::end) base = int64_t(page_size(int(file)));
    const int64_t target = base + distance;
    if (target < 0) return {{condition::before_start, false}, 0};
    open->position = uint64_t(target);
    return {{}, open->position};
  }

  HostStatus cut(HostFile file) override {
    if (file == console_file) return {};
    Open* open = find(file);
    if (open == nullptr) return {condition::not_open, false};
    if (open->access == access::read_only) return {condition::wrong_direction, false};
    return status_of(page_truncate(int(file), double(open->position)));
  }

  HostStatus close(HostFile file) override {
    if (file == console_file) return {};
    std::erase_if(files_, [file](const Open& f) { return f.file == file; });
    return status_of(page_close(int(file)));
  }

  HostAnswer<HostKind> kind(HostFile file) override {
    return {{}, file == console_file ? HostKind::console : HostKind::disk_file};
  }

  std::optional<HostIdentity> identity(HostFile file) override {
    if (file == console_file || find(file) == nullptr) return std::nullopt;
    const double which = page_identity(int(file));
    if (which <= 0) return std::nullopt;
    return HostIdentity{0, uint64_t(which)};
  }

  Verdict judge(HostCondition condition, Operation operation) const override {
    return host::judge(condition, operation);
  }

 private:
  // A file of the folder open now: its pointer, and what it was opened for.
  struct Open {
    HostFile file;
    uint8_t access;
    uint64_t position;
  };

  static std::string joined_path(const DosPath& path) {
    std::string joined;
    for (const std::string_view directory : path.directories) {
      joined.append(directory);
      joined.push_back('/');
    }
    joined.append(path.name);
    return joined;
  }

  HostOpened opened(int result, uint8_t access_code) {
    if (result < 0) return {status_of(result), 0, HostKind::disk_file, false};
    files_.push_back({HostFile(result), access_code, 0});
    return {{}, HostFile(result), HostKind::disk_file, false};
  }

  Open* find(HostFile file) {
    for (Open& f : files_)
      if (f.file == file) return &f;
    return nullptr;
  }

  ConsoleDevice& terminal_;
  std::vector<Open> files_;
};

}  // namespace

std::unique_ptr<HostFiles> make_web_files(ConsoleDevice& terminal) { return std::make_unique<WebFiles>(terminal); }

}  // namespace glimro::platform
