// The emulator that the programs under test run under when they are built
// for another machine (a cross build's qemu-user), or "" when they run as
// they are. GLIMRO_EMULATOR is given by the build.
#pragma once

namespace glimro::testing {

inline constexpr char kEmulator[] = GLIMRO_EMULATOR;

}  // namespace glimro::testing
