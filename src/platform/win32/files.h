// DOS on Windows: the Win32 file API under the DOS core; the console,
// when there is one (console.h), is CON.
#pragma once

#include <memory>

#include "platform/dos_core.h"

namespace glimro::platform {

class QuietBreakKeys;
class WrittenFiles;

// The process's files below its current directory, which stands as the
// root of drive C:, with its standard handles as DOS's first three.
// `breaks`, when given, holds the break keys Windows signals; a redirected
// standard input gives way to them (dos_core.h). `written`, when given,
// learns what becomes of each disk file opened or made for writing. Both
// must outlive the result.
std::unique_ptr<HostFiles> make_windows_files(QuietBreakKeys* breaks = nullptr, WrittenFiles* written = nullptr);

}  // namespace glimro::platform
