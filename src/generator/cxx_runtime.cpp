// What the program takes from the C++ runtime in place of the library's own,
// so that a static binary does not carry parts of the library it never uses.
//
// The library's default terminate handler demangles the name of the
// exception's type and prints it through stdio: that alone links the
// demangler and printf. Its helpers that throw the standard library's
// exceptions (a string or vector grown past its maximum size, an index out
// of range) translate their messages through gettext, with its catalogue
// loader and character set conversion, and build exception objects holding
// a copy-on-write string.
//
// None of those exceptions is caught anywhere in the program, so each one
// ends in std::terminate, and a terminate ends the program by abort(), as
// the default handler does after its message; raising them is left out and
// std::terminate called at once. Out of memory is caught (a channel that
// cannot get its buffer fails as DOS did), so std::bad_alloc and its
// derived std::bad_array_new_length are thrown as the library throws them.
#include <cstdlib>
#include <exception>
#include <new>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
[[noreturn]] void __throw_bad_alloc() { throw bad_alloc(); }
[[noreturn]] void __throw_bad_array_new_length() { throw bad_array_new_length(); }
[[noreturn]] void __throw_length_error(const char*) { std::terminate(); }
[[noreturn]] void __throw_logic_error(const char*) { std::terminate(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::terminate(); }
}  // namespace std
