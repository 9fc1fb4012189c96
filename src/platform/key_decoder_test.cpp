/*
 * Checks KeyDecoder by feeding it the bytes a terminal sends and comparing the key codes it queues
 * with expected ones. For most tests, decode or decode_chunks builds a fresh decoder, feeds it,
 * lets the lone-Esc delay pass and empties the queue, and hex turns the result into text that
 * compares and prints well. The kCases table serves two tests, one feeding a row whole and one
 * cutting it up, so a row added there is checked both ways. Tests of what the decoder keeps
 * between calls, such as a lone ESC, clear or an awaited report, drive a KeyDecoder of their own.
 * One test passes the decoded keys on to a line editor to see what they do to its text.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/line_editor.h"

namespace glimro::platform {
namespace {

using Keys = std::vector<KeyCode>;

// The span only points into s, so s must live until feed returns; a temporary string in the same
// call expression does. The length comes from size(), not from a terminating NUL, so the NUL byte
// that stands for Ctrl-2 is fed like any other byte.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Feeds the chunks one after the other, as separate reads from the terminal
// would deliver them, then lets the lone-Esc delay pass.
Keys decode_chunks(const std::vector<std::string>& chunks, KeyDecoder::Options options = {}) {
  // One decoder takes all the chunks, because the sequence under way is kept in its state from one
  // feed to the next.
  KeyDecoder d(options);
  for (const std::string& c : chunks) d.feed(bytes_of(c));
  // Called once, after the last chunk, and never between two: the chunks ESC and [A must join to
  // Up, 4800h, where a time-out after the first would already have made the ESC an Esc key. No
  // real time passes, since the call itself stands for the delay. Without it a trailing ESC would
  // stay under way and give no key.
  d.time_out();
  Keys keys;
  while (d.has_key()) keys.push_back(d.next_key());
  // The order is that of typing, as next_key hands out the oldest key first. An empty result means
  // that the bytes typed nothing, which some rows expect.
  return keys;
}

// The whole string as a single read: the braces make a list of one chunk.
Keys decode(const std::string& bytes, KeyDecoder::Options options = {}) { return decode_chunks({bytes}, options); }

// Writes the codes in order as four hex digits and a blank, so {0x1E61, 0x0082} becomes "1E61 0082
// " and no keys become an empty string. Comparing these strings checks number, order and value of
// the keys at once, and a failure prints codes that can be looked up in the tables. As each code
// ends with its own blank, the strings of two key lists can be joined with +, which the Alt-P test
// at the end relies on.
std::string hex(const Keys& keys) {
  std::string s;
  for (KeyCode k : keys) {
    // Four digits, a blank and the closing NUL take 6 of the 8 bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X ", k);
    s += buf;
  }
  return s;
}

// One row of the table. In the byte strings, a literal is split wherever a hex digit follows a \x
// escape, as in "\x1b" "a": the escape takes in every hex digit after it, so "\x1ba" would be read
// as one number, not as ESC and a. Letters beyond f need no split, as in "\x1bq".
struct Case {
  // Shown through SCOPED_TRACE when the row fails; it has no part in the check.
  const char* what;
  // A std::string rather than a plain pointer, so that a row can hold a NUL byte, as Ctrl-2 does
  // with std::string(1, '\0').
  std::string bytes;
  // The complete result in order, not just keys that must be among it. Many rows for dropped
  // sequences end in an x or a, whose code must be the only one left: that shows where the decoder
  // stopped dropping.
  Keys keys;
};

// What each key a terminal may send decodes to. Every row is also checked
// split into two reads at every point and fed a byte at a time: a sequence
// cut by the read that delivered it must decode the same.
// clang-format off
const std::vector<Case> kCases = {
    // characters, with the scan code of the US key that types them
    {"letter", "a", {0x1E61}},
    {"capital has the letter's scan code", "A", {0x1E41}},
    {"blank", " ", {0x3920}},
    {"digit", "7", {0x0837}},
    {"shifted digit", "&", {0x0826}},
    {"punctuation", "/?;:'\",<.>[]{}\\|`~-_=+",
     {0x352F, 0x353F, 0x273B, 0x273A, 0x2827, 0x2822, 0x332C, 0x333C, 0x342E, 0x343E, 0x1A5B,
      0x1B5D, 0x1A7B, 0x1B7D, 0x2B5C, 0x2B7C, 0x2960, 0x297E, 0x0C2D, 0x0C5F, 0x0D3D, 0x0D2B}},
    // control bytes as Ctrl keys
    {"Ctrl-A", "\x01", {0x1E01}},
    {"Ctrl-C", "\x03", {0x2E03}},
    {"Ctrl-H is not Backspace", "\x08", {0x2308}},
    {"Tab", "\t", {0x0F09}},
    {"Ctrl-J", "\n", {0x240A}},
    {"Enter", "\r", {0x1C0D}},
    {"Ctrl-U", "\x15", {0x1615}},
    {"Ctrl-backslash", "\x1c", {0x2B1C}},
    {"Ctrl-]", "\x1d", {0x1B1D}},
    {"Ctrl-6", "\x1e", {0x071E}},
    {"Ctrl-minus", "\x1f", {0x0C1F}},
    {"Ctrl-2", std::string(1, '\0'), {0x0300}},
    {"the erase character is Backspace", "\x7f", {0x0E08}},
    {"lone Esc, once the delay has passed", "\x1b", {0x011B}},
    {"Esc Esc", "\x1b\x1b", {0x011B, 0x011B}},
    // cursor keys
    {"Up", "\x1b[A", {0x4800}},
    {"Down", "\x1b[B", {0x5000}},
    {"Right", "\x1b[C", {0x4D00}},
    {"Left", "\x1b[D", {0x4B00}},
    {"application Up", "\x1bOA", {0x4800}},
    {"application Down", "\x1bOB", {0x5000}},
    {"application Right", "\x1bOC", {0x4D00}},
    {"application Left", "\x1bOD", {0x4B00}},
    {"Ctrl-Right", "\x1b[1;5C", {0x7400}},
    {"Ctrl-Left", "\x1b[1;5D", {0x7300}},
    {"Shift-Left is Left", "\x1b[1;2D", {0x4B00}},
    {"Alt-Up", "\x1b[1;3A", {0x9800}},
    // editing keys
    {"Home", "\x1b[H", {0x4700}},
    {"Home VT220", "\x1b[1~", {0x4700}},
    {"Home rxvt", "\x1b[7~", {0x4700}},
    {"Home application", "\x1bOH", {0x4700}},
    {"End", "\x1b[F", {0x4F00}},
    {"End VT220", "\x1b[4~", {0x4F00}},
    {"End rxvt", "\x1b[8~", {0x4F00}},
    {"End application", "\x1bOF", {0x4F00}},
    {"Ctrl-Home", "\x1b[1;5H", {0x7700}},
    {"Ctrl-Home VT220", "\x1b[1;5~", {0x7700}},
    {"Ctrl-End", "\x1b[1;5F", {0x7500}},
    {"Ctrl-End VT220", "\x1b[4;5~", {0x7500}},
    {"Ins", "\x1b[2~", {0x5200}},
    {"Del", "\x1b[3~", {0x5300}},
    {"PgUp", "\x1b[5~", {0x4900}},
    {"PgDn", "\x1b[6~", {0x5100}},
    {"Ctrl-PgUp", "\x1b[5;5~", {0x8400}},
    {"Ctrl-PgDn", "\x1b[6;5~", {0x7600}},
    {"Shift-Tab", "\x1b[Z", {0x0F00}},
    // function keys
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F4 VT220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
    {"F11 F12", "\x1b[23~\x1b[24~", {0x8500, 0x8600}},
    {"Shift-F1", "\x1b[1;2P", {0x5400}},
    {"Shift-F1 old xterm", "\x1bO2P", {0x5400}},
    {"Ctrl-F1", "\x1b[1;5P", {0x5E00}},
    {"Alt-F1", "\x1b[1;3P", {0x6800}},
    {"Shift-F3 is no cursor report unless one is awaited", "\x1b[1;2R", {0x5600}},
    {"Shift-F5", "\x1b[15;2~", {0x5800}},
    {"Ctrl-F10", "\x1b[21;5~", {0x6700}},
    {"Alt-F10", "\x1b[21;3~", {0x7100}},
    {"Shift F11 F12", "\x1b[23;2~\x1b[24;2~", {0x8700, 0x8800}},
    {"Ctrl F11 F12", "\x1b[23;5~\x1b[24;5~", {0x8900, 0x8A00}},
    {"Alt F11 F12", "\x1b[23;3~\x1b[24;3~", {0x8B00, 0x8C00}},
    {"Ctrl before Shift, as the PC's BIOS", "\x1b[1;6P", {0x5E00}},
    {"Alt before Ctrl", "\x1b[1;7P", {0x6800}},
    {"Meta counts as Alt", "\x1b[1;9P", {0x6800}},
    // rxvt's keys with modifiers: the same codes as xterm's
    {"rxvt Ctrl-Left", "\x1bOd", {0x7300}},
    {"rxvt Ctrl-Right", "\x1bOc", {0x7400}},
    {"rxvt Ctrl-Up Ctrl-Down", "\x1bOa\x1bOb", {0x8D00, 0x9100}},
    {"rxvt Shift with the arrows is the arrows", "\x1b[a\x1b[b\x1b[c\x1b[d", {0x4800, 0x5000, 0x4D00, 0x4B00}},
    {"rxvt Ctrl-Home", "\x1b[7^", {0x7700}},
    {"rxvt Ctrl-End", "\x1b[8^", {0x7500}},
    {"rxvt Shift-Del", "\x1b[3$", {0x5300}},
    {"rxvt Ctrl-PgUp", "\x1b[5^", {0x8400}},
    {"rxvt Ctrl-F1", "\x1b[11^", {0x5E00}},
    {"rxvt Ctrl with the editing keys", "\x1b[2^\x1b[3^\x1b[5^\x1b[6^\x1b[7^\x1b[8^\x1b[1^\x1b[4^",
     {0x9200, 0x9300, 0x8400, 0x7600, 0x7700, 0x7500, 0x7700, 0x7500}},
    {"rxvt Shift with the editing keys", "\x1b[2$\x1b[3$\x1b[5$\x1b[6$\x1b[7$\x1b[8$\x1b[1$\x1b[4$",
     {0x5200, 0x5300, 0x4900, 0x5100, 0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"rxvt Ctrl-Shift with the editing keys is Ctrl", "\x1b[2@\x1b[3@\x1b[5@\x1b[6@\x1b[7@\x1b[8@\x1b[1@\x1b[4@",
     {0x9200, 0x9300, 0x8400, 0x7600, 0x7700, 0x7500, 0x7700, 0x7500}},
    {"rxvt Ctrl with F1-F12",
     "\x1b[11^\x1b[12^\x1b[13^\x1b[14^\x1b[15^\x1b[17^\x1b[18^\x1b[19^\x1b[20^\x1b[21^\x1b[23^\x1b[24^",
     {0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 0x6400, 0x6500, 0x6600, 0x6700, 0x8900, 0x8A00}},
    {"rxvt Shift with F1-F12",
     "\x1b[11$\x1b[12$\x1b[13$\x1b[14$\x1b[15$\x1b[17$\x1b[18$\x1b[19$\x1b[20$\x1b[21$\x1b[23$\x1b[24$",
     {0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00, 0x8700, 0x8800}},
    {"rxvt Ctrl-Shift with F1-F12 is Ctrl",
     "\x1b[11@\x1b[12@\x1b[13@\x1b[14@\x1b[15@\x1b[17@\x1b[18@\x1b[19@\x1b[20@\x1b[21@\x1b[23@\x1b[24@",
     {0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 0x6400, 0x6500, 0x6600, 0x6700, 0x8900, 0x8A00}},
    {"$ ends the sequence: what follows types", "\x1b[3$3", {0x5300, 0x0433}},
    {"$ after a number that is no key", "\x1b[9$x", {0x2D78}},
    {"$ in a sequence of no key", "\x1b[1;2$x", {0x2D78}},
    {"rxvt's final with xterm's modifier as well", "\x1b[3;5^\x1b[8;2$x", {0x2D78}},
    {"$ without a number", "\x1b[$x", {0x2D78}},
    {"$ after SS3", "\x1bO$x", {0x2D78}},
    {"^ and @ without a number", "\x1b[^\x1b[@x", {0x2D78}},
    // the number pad in application mode, with Num Lock on
    {"pad digits", "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
     {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939}},
    {"pad point", "\x1bOn", {0x532E}},
    {"pad * + - /", "\x1bOj\x1bOk\x1bOm\x1bOo", {0x372A, 0x4E2B, 0x4A2D, 0xE02F}},
    {"pad Enter", "\x1bOM", {0xE00D}},
    {"pad = is the = key", "\x1bOX", {0x0D3D}},
    {"pad comma is the comma key", "\x1bOl", {0x332C}},
    {"Ctrl with the pad's operators and Enter", "\x1bO5j\x1bO5k\x1bO5m\x1bO5o\x1bO5M",
     {0x9600, 0x9000, 0x8E00, 0x9500, 0xE00A}},
    {"Alt with the pad's operators and Enter", "\x1bO3j\x1bO3k\x1bO3m\x1bO3o\x1bO3M",
     {0x3700, 0x4E00, 0x4A00, 0xA400, 0xA600}},
    {"Shift with the pad's operators is the key alone", "\x1bO2j\x1bO2k\x1bO2m\x1bO2o\x1bO2M",
     {0x372A, 0x4E2B, 0x4A2D, 0xE02F, 0xE00D}},
    {"Ctrl with pad 4 and 6 is Ctrl-Left and Ctrl-Right", "\x1bO5t\x1bO5v", {0x7300, 0x7400}},
    {"Ctrl with pad 7 1 9 3 8 2 0 point", "\x1bO5w\x1bO5q\x1bO5y\x1bO5s\x1bO5x\x1bO5r\x1bO5p\x1bO5n",
     {0x7700, 0x7500, 0x8400, 0x7600, 0x8D00, 0x9100, 0x9200, 0x9300}},
    {"Ctrl with pad 5", "\x1bO5u", {0x8F00}},
    {"Shift with a pad digit: Num Lock off, the cursor key", "\x1bO2w\x1bO2t\x1bO2p\x1bO2n",
     {0x4700, 0x4B00, 0x5200, 0x5300}},
    {"Shift with pad 5: the centre key", "\x1bO2u", {0x4C00}},
    {"Alt with a pad digit is the digit", "\x1bO3w\x1bO3u\x1bO3n", {0x4737, 0x4C35, 0x532E}},
    {"Ctrl with pad = and comma: the keys alone", "\x1bO5X\x1bO5l", {0x0D3D, 0x332C}},
    {"Alt with pad = and comma", "\x1bO3X\x1bO3l", {0x8300, 0x3300}},
    {"the modifier as xterm writes it", "\x1bO1;5k", {0x9000}},
    // Alt as ESC and a character
    {"Alt-A", "\x1b" "a", {0x1E00}},
    {"Alt-Shift-A is Alt-A", "\x1b" "A", {0x1E00}},
    {"Alt-Q Alt-P", "\x1bq\x1bp", {0x1000, 0x1900}},
    {"Alt-L Alt-Z Alt-M", "\x1bl\x1bz\x1bm", {0x2600, 0x2C00, 0x3200}},
    {"Alt-1 Alt-9 Alt-0", "\x1b" "1\x1b" "9\x1b" "0", {0x7800, 0x8000, 0x8100}},
    {"Alt-minus Alt-=", "\x1b-\x1b=", {0x8200, 0x8300}},
    {"Alt-Shift-1 is Alt-1", "\x1b!", {0x7800}},
    {"Alt-Enter", "\x1b\r", {0x1C00}},
    {"Alt-Backspace", "\x1b\x7f", {0x0E00}},
    {"Alt-Ctrl-A is Alt-A", "\x1b\x01", {0x1E00}},
    {"Alt-O alone, once the delay has passed", "\x1bO", {0x1800}},
    {"Alt-[ alone, once the delay has passed", "\x1b[", {0x1A00}},
    // several keys in one read
    {"keys in one read", "ab\x1b[A\x1b[1;5Dc\r", {0x1E61, 0x3062, 0x4800, 0x7300, 0x2E63, 0x1C0D}},
    // Alt as ESC before the key's own sequence (urxvt, mlterm, a terminal
    // whose Meta sends Escape)
    {"Alt-Up as ESC and Up", "\x1b\x1b[A", {0x9800}},
    {"Alt-Left in application mode", "\x1b\x1bOD", {0x9B00}},
    {"Alt-Ins and Alt-Home, rxvt style", "\x1b\x1b[2~\x1b\x1b[7~", {0xA200, 0x9700}},
    {"Alt-Up with the modifier as well", "\x1b\x1b[1;3A", {0x9800}},
    {"Alt-Shift-Up, rxvt style", "\x1b\x1b[a", {0x9800}},
    {"Alt-F1", "\x1b\x1bOP", {0x6800}},
    {"Esc, then Alt-A", "\x1b\x1b" "a", {0x011B, 0x1E00}},
    {"Esc, Esc", "\x1b\x1b", {0x011B, 0x011B}},
    {"Esc, Esc, then Up", "\x1b\x1b\x1b[A", {0x011B, 0x9800}},
    {"Esc, then an unknown sequence", "\x1b\x1b[99~a", {0x1E61}},
    // st's editing keys outside keypad transmit mode
    {"rxvt Shift-F3 and Shift-F10", "\x1b[25~\x1b[34~", {0x5600, 0x5D00}},
    {"rxvt Shift-F5, as F15", "\x1b[28~", {0x5800}},
    {"st Ins", "\x1b[4h", {0x5200}},
    {"st Del", "\x1b[P", {0x5300}},
    {"st Shift-Del", "\x1b[2K", {0x5300}},
    {"st Ctrl-Del", "\x1b[M", {0x9300}},
    {"st Ctrl-Ins", "\x1b[L", {0x9200}},
    {"st Ctrl-End", "\x1b[J", {0x7500}},
    {"st Shift-End", "\x1b[K", {0x4F00}},
    {"st Shift-Home", "\x1b[2J", {0x4700}},
    {"Shift-F1 is no st Del", "\x1b[1;2P", {0x5400}},
    {"a count is no st key", "\x1b[3J\x1b[2P", {}},
    {"Home then digits", "\x1b[1~12", {0x4700, 0x0231, 0x0332}},
    // unknown or broken sequences are dropped whole, and only they
    {"unknown number", "\x1b[99~x", {0x2D78}},
    {"unknown final", "\x1b[1;5Xx", {0x2D78}},
    {"private parameters", "\x1b[?1;2cx", {0x2D78}},
    {"secondary attributes reply", "\x1b[>0;95;0cx", {0x2D78}},
    {"bracketed paste marks", "\x1b[200~ab\x1b[201~", {0x1E61, 0x3062}},
    {"three parameters", "\x1b[1;2;3Ax", {0x2D78}},
    {"intermediate byte", "\x1b[2 qx", {0x2D78}},
    {"modifyOtherKeys", "\x1b[27;5;13~x", {0x2D78}},
    {"sub-parameters", "\x1b[1:5Ax", {0x2D78}},
    {"a count is no key", "\x1b[2Ax", {0x2D78}},
    {"cursor report nobody asked for", "\x1b[12;40Rx", {0x2D78}},
    {"overlong", "\x1b[" + std::string(40, '1') + "~x", {0x2D78}},
    {"parameter after intermediate", "\x1b[ 1~x", {0x2D78}},
    {"unknown Linux console key", "\x1b[[Zx", {0x2D78}},
    {"Alt with a key that has no Alt code", "\x1b\x1cx", {0x2D78}},
    {"control byte inside a sequence acts alone", "\x1b[2\r~", {0x1C0D, 0x5200}},
    {"ESC cuts a sequence off", "\x1b[1;\x1b[B", {0x5000}},
    {"a sequence cut short by the delay", "\x1b[1;5", {}},
    // UTF-8 to the PC's characters
    {"e acute", "\xc3\xa9", {0x0082}},
    {"sharp s", "\xc3\x9f", {0x00E1}},
    {"light shade", "\xe2\x96\x91", {0x00B0}},
    {"no-break blank", "\xc2\xa0", {0x00FF}},
    {"euro has no CP437 byte", "\xe2\x82\xac" "a", {0x1E61}},
    {"emoji has no CP437 byte", "\xf0\x9f\x98\x80" "a", {0x1E61}},
    {"smiley is no Ctrl-A", "\xe2\x98\xba" "a", {0x1E61}},
    {"musical note is no Enter", "\xe2\x99\xaa", {}},
    // A byte that is no part of a UTF-8 character is the ISO 8859-1 one of
    // its value, as a terminal set to that character set sends it
    {"e acute in ISO 8859-1", "\xe9" "a", {0x0082, 0x1E61}},
    {"one half in ISO 8859-1", "\xbd", {0x00AB}},
    {"y diaeresis, which starts nothing in UTF-8", "\xff" "a", {0x0098, 0x1E61}},
    {"copyright sign has no CP437 byte", "\xa9" "a", {0x1E61}},
    {"stray continuation, a C1 control", "\x80" "a", {0x1E61}},
    {"cut-short character: A tilde has no CP437 byte", "\xc3" "a", {0x1E61}},
    {"two ISO 8859-1 letters that start characters", "\xe9\xe9", {0x0082, 0x0082}},
    {"cut short by the delay: a circumflex and a C1 control", "\xe2\x96", {0x0083}},
    {"overlong encoding", "\xc0\xa1", {0x00AD}},
    {"overlong three-byte encoding", "\xe0\x82\xa9", {0x0085}},
    {"surrogate", "\xed\xa0\x80", {0x00A1, 0x00FF}},
    {"past U+10FFFF", "\xf4\x90\x80\x80", {0x0093}},
    {"cut short by ESC", "\xe9\x1b[A", {0x0082, 0x4800}},
    {"Esc then e acute", "\x1b\xc3\xa9", {0x011B, 0x0082}},
    {"mixed", "a\xc3\xa9 \xe2\x94\x80!", {0x1E61, 0x0082, 0x3920, 0x00C4, 0x0221}},
    // Parameters with more digits than an int holds (found by fuzzing: the
    // value overflowed): the sequence is dropped whole, the next key types.
    {"overlong key number", "\x1b[99999999999~a", {0x1E61}},
    {"overlong modifier", "\x1b[1;99999999999Ca", {0x1E61}},
    {"overlong single shift", "\x1bO6666666653va", {0x1E61}},
    {"overlong cursor report", "\x1b[99999999999;1Ra", {0x1E61}},
};
// clang-format on

TEST(KeyDecoder, DecodesEachKey) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT, so that a failing row does not keep the rows after it from being
    // checked.
    EXPECT_EQ(hex(decode(c.bytes)), hex(c.keys));
  }
}

// The expected keys are the same as for the uncut bytes, so whatever a read leaves unfinished has
// to be carried over: an ESC, half a parameter, or the first bytes of a UTF-8 character.
TEST(KeyDecoder, DecodesTheSameWhereverTheReadsSplitTheBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Both parts hold at least one byte. "\x1b[A" is cut after 1 and after 2 bytes, giving ESC
    // with [A and ESC [ with A; a row of one byte has no cut and skips the loop.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      EXPECT_EQ(hex(decode_chunks({c.bytes.substr(0, cut), c.bytes.substr(cut)})), hex(c.keys));
    }
    // The finest split: e2 96 91, the light shade, arrives as three reads, and no key may come out
    // before the third.
    std::vector<std::string> single;
    // Makes a string of one copy of b, so a NUL byte becomes a chunk of length one and not an
    // empty one.
    for (char b : c.bytes) single.emplace_back(1, b);
    EXPECT_EQ(hex(decode_chunks(single)), hex(c.keys));
  }
}

// The rows of the US keyboard run in scan code order; a letter and its
// capital, and a Ctrl-letter, share the key's scan code.
TEST(KeyDecoder, FollowsTheUsKeyboardLayout) {
  // The place of a character in its row is the distance of its scan code from first_scan: e is at
  // index 2 of the row that starts at 10h, so its scan code is 12h. A key can therefore only be
  // added to a row where the codes run on without a gap. Backslash, 2Bh, does not follow on the
  // grave accent's 29h and is left to kCases.
  const struct {
    const char* row;
    // Scan code of the row's first key; the shifted rows repeat the values of the unshifted ones,
    // since Shift changes only the character byte.
    uint8_t first_scan;
  } rows[] = {{"1234567890-=", 0x02}, {"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E},  {"zxcvbnm,./", 0x2C},
              {"!@#$%^&*()_+", 0x02}, {"QWERTYUIOP{}", 0x10}, {"ASDFGHJKL:\"~", 0x1E}, {"ZXCVBNM<>?", 0x2C}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    Keys keys = decode(r.row);
    // The loop below uses one index for both keys and row, so they must be equally long. ASSERT
    // leaves the test here rather than compare keys with the wrong characters.
    ASSERT_EQ(keys.size(), std::string(r.row).size());
    for (size_t i = 0; i < keys.size(); ++i) {
      // The high byte is the scan code and the low byte the character: e gives 1265h, so 12h is
      // checked here and 65h, its ASCII code, on the next line.
      EXPECT_EQ(keys[i] >> 8, r.first_scan + i) << "key " << r.row[i];
      EXPECT_EQ(keys[i] & 0xFF, static_cast<uint8_t>(r.row[i]));
    }
  }
  // Control byte c belongs to the letter c places into the alphabet, so 3 is Ctrl-C. Bytes 8 and
  // 10 stay in the loop because the default options make them Ctrl-H and Ctrl-J; with erase set to
  // 8, or with lf_is_pad_enter, they would be other keys.
  for (int c = 1; c <= 26; ++c) {
    if (c == '\t' || c == '\r') continue;  // Tab and Enter have keys of their own
    SCOPED_TRACE(c);
    const Keys ctrl = decode(std::string(1, static_cast<char>(c)));
    const Keys letter = decode(std::string(1, static_cast<char>('a' + c - 1)));
    ASSERT_EQ(ctrl.size(), 1u);
    // Keeps the letter's scan code and puts the control byte in place of the character: c types
    // 2E63h, so Ctrl-C has to be 2E03h.
    EXPECT_EQ(ctrl[0], (letter[0] & 0xFF00) | c);
    // ESC before the control byte gives the letter's scan code with character code 0, so ESC and
    // 03h make 2E00h, the code of plain Alt-C.
    EXPECT_EQ(hex(decode(std::string("\x1b") + static_cast<char>(c))), hex({static_cast<KeyCode>(letter[0] & 0xFF00)}))
        << "Alt-Ctrl-letter";
  }
}

// The keys as the line editor of the pause takes them: what a terminal's key
// does to the line. The editor starts in overwrite mode, and the word and
// end keys turn insert mode off, so Ins comes after them to insert.
TEST(KeyDecoder, DecodedKeysEditTheLine) {
  // In the first row the text is 13 characters long. Ctrl-Left goes back to the start of "three"
  // at 8, Ins turns insert mode on, and X goes in at 8, which leaves the cursor at 9. Without the
  // Ins, X would replace the t.
  const struct {
    const char* what;
    std::string bytes;
    const char* text;
    size_t cursor;
    // What the editor answered to the last key alone, so a row that expects enter must end with
    // the Enter key. In that row the text stays "ab" with the cursor at 2: Enter is reported, not
    // typed.
    support::EditResult last;
  } cases[] = {
      {"rxvt's Ctrl-Left moves back a word", "one two three\x1bOd\x1b[2~X", "one two Xthree", 9,
       support::EditResult::none},
      {"as xterm's does", "one two three\x1b[1;5D\x1b[2~X", "one two Xthree", 9, support::EditResult::none},
      {"rxvt's Ctrl-Right moves on a word", "one two three\x1b[7~\x1bOc\x1b[2~X", "one Xtwo three", 5,
       support::EditResult::none},
      {"rxvt's Ctrl-End removes to the end", "one two three\x1bOd\x1b[8^", "one two ", 8, support::EditResult::none},
      {"rxvt's Shift-Del removes a character", "one\x1b[7$\x1b[3$", "ne", 0, support::EditResult::none},
      {"the pad's keys type", "\x1bOq\x1bOn\x1bOr\x1bOk\x1bOo\x1bOj\x1bOm\x1bOw", "1.2+/*-7", 8,
       support::EditResult::none},
      {"the pad's Enter ends the line", "ab\x1bOM", "ab", 2, support::EditResult::enter},
      {"Ctrl with the pad's 4 moves back a word", "one two\x1bO5t", "one two", 4, support::EditResult::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new editor for each row, as text, cursor and insert mode would otherwise carry over from
    // the row before.
    support::LineEditor editor;
    support::EditResult last = support::EditResult::none;
    for (KeyCode key : decode(c.bytes)) last = editor.key(key);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(last, c.last);
  }
}

// The same two bytes change roles with the option. With erase 7Fh, 7Fh is Backspace (0E08h) and
// 08h is Ctrl-H (2308h); with erase 08h, 08h is Backspace and 7Fh gives 0E7Fh. An ESC before the
// erase character makes Alt-Backspace, 0E00h, whichever byte that is.
TEST(KeyDecoder, TheTerminalsEraseCharacterIsBackspace) {
  const struct {
    uint8_t erase;
    std::string bytes;
    Keys keys;
  } cases[] = {
      {0x7F, "\x7f\x08", {0x0E08, 0x2308}},
      {0x08, "\x7f\x08", {0x0E7F, 0x0E08}},  // stty erase ^H: DEL is Ctrl-Backspace
      {0x08, "\x1b\x08", {0x0E00}},          // Alt-Backspace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.erase);
    EXPECT_EQ(hex(decode(c.bytes, {.erase = c.erase})), hex(c.keys));
  }
}

// alacritty sends LF for the number pad's Enter, the byte of Ctrl-J; on it
// LF is that Enter, which the user presses far more often.
TEST(KeyDecoder, LfIsThePadsEnterWhereTheTerminalSendsItForThatKey) {
  const struct {
    // Changes what LF means and nothing else: CR stays the main Enter, 1C0Dh, in the last row.
    // With the option on, LF gives the codes that kCases has for the pad's own sequences, E00Dh as
    // for ESC O M and A600h as for ESC O 3 M.
    bool lf_is_pad_enter;
    std::string bytes;
    Keys keys;
  } cases[] = {
      {false, "\n", {0x240A}},
      {true, "\n", {0xE00D}},
      {true, "\x1b\n", {0xA600}},  // Alt with it
      {true, "\r", {0x1C0D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(hex(decode(c.bytes, {.lf_is_pad_enter = c.lf_is_pad_enter})), hex(c.keys));
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  d.feed(0x1B);
  EXPECT_FALSE(d.has_key());
  // This state tells a caller that it has to wait: no key is ready, yet bytes are held that either
  // more input or time_out must resolve.
  EXPECT_TRUE(d.incomplete());
  d.time_out();
  // ASSERT, because next_key may only be called while a key is queued.
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(d.next_key(), 0x011B);
  EXPECT_FALSE(d.incomplete());

  // A delay with nothing under way changes nothing.
  d.feed(bytes_of("\x1b[A"));
  // The final A completes the sequence by itself, so Up is there before any delay. The time_out
  // after it must neither add a key nor take one away, which the checks on the queue below show.
  EXPECT_FALSE(d.incomplete());
  d.time_out();
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(d.next_key(), 0x4800);
  EXPECT_FALSE(d.has_key());
}

TEST(KeyDecoder, ClearDropsKeysAndTheSequenceUnderWay) {
  KeyDecoder d;
  // Leaves both kinds of state behind: two finished keys in the queue and an ESC [ still waiting
  // for its end.
  d.feed(bytes_of("ab\x1b["));
  d.clear();
  EXPECT_FALSE(d.has_key());
  EXPECT_FALSE(d.incomplete());
  // Shows that the sequence is really gone: had the ESC [ survived clear, this A would complete it
  // and come out as Up, 4800h.
  d.feed(bytes_of("A"));
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(d.next_key(), 0x1E41);  // a capital A, not Up
}

// The same bytes mean different things depending on whether a report is awaited. ESC [ 1 ; 2 R is
// the position 1, 2 here but Shift-F3, 5600h, in kCases; in the last row the first answer uses up
// the expectation, so the second sequence is that key again. An ESC before the report is an Esc
// key typed ahead, 011Bh, and not Alt, since a report is no key that could be held with it.
TEST(KeyDecoder, CursorReportAmongTypedKeys) {
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    Keys keys;
    CursorReport report;
  } cases[] = {
      {"keys before and after", {"x\x1b[12;40Ry"}, {0x2D78, 0x1579}, {12, 40}},
      {"split", {"x\x1b[1", "2;4", "0R", "y"}, {0x2D78, 0x1579}, {12, 40}},
      {"sequence before", {"\x1b[A\x1b[5;1R"}, {0x4800}, {5, 1}},
      {"looks like Shift-F3", {"\x1b[1;2R"}, {}, {1, 2}},
      {"Esc typed before", {"\x1b\x1b[24;80R"}, {0x011B}, {24, 80}},
      {"only the first is the report", {"\x1b[3;4R\x1b[1;2R"}, {0x5600}, {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    // Must come before the bytes: a report is recognised as its sequence ends, not looked for
    // afterwards.
    d.expect_cursor_report();
    for (const std::string& chunk : c.chunks) d.feed(bytes_of(chunk));
    Keys keys;
    while (d.has_key()) keys.push_back(d.next_key());
    EXPECT_EQ(hex(keys), hex(c.keys));
    auto r = d.take_cursor_report();
    // r is dereferenced below, so a missing report has to end the test here.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->row, c.report.row);
    EXPECT_EQ(r->column, c.report.column);
    EXPECT_FALSE(d.take_cursor_report().has_value()) << "answered once";
  }
}

// The expectation has to outlast time_out, because the answer can still arrive after the caller
// stopped waiting. Only a and b, the characters around it, may come out as keys.
TEST(KeyDecoder, LateCursorReportIsStillNoKey) {
  KeyDecoder d;
  d.expect_cursor_report();
  d.feed(bytes_of("a"));
  d.time_out();  // the terminal did not answer in time; the caller gave up
  d.feed(bytes_of("\x1b[7;9Rb"));
  Keys keys;
  while (d.has_key()) keys.push_back(d.next_key());
  EXPECT_EQ(hex(keys), hex({0x1E61, 0x3062}));
}

// Most rows end with ESC [ 1 ; 1 R, the position answer that follows the shape answer. In the row
// where it comes first, it ends the wait for a shape, so the ESC P after it is Alt-P at once and
// the a types. In the row cut off by a sequence, the ESC inside the string is not followed by a
// backslash: it starts Up instead, and the half-read shape is lost.
TEST(KeyDecoder, CursorShapeReportAmongTypedKeys) {
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    Keys keys;
    // Three outcomes have to be told apart: no value when no shape answer was completed, known
    // false when the terminal answered that it does not know the request, and known true with the
    // number, which is 0 when the answer gives none.
    std::optional<CursorShapeReport> report;
  } cases[] = {
      {"keys before and after", {"x\x1bP1$r6 q\x1b\\y\x1b[1;1R"}, {0x2D78, 0x1579}, CursorShapeReport{true, 6}},
      {"split anywhere", {"\x1bP", "1$r", "2 q\x1b", "\\z\x1b[1;1R"}, {0x2C7A}, CursorShapeReport{true, 2}},
      {"not known to the terminal", {"\x1bP0$r\x1b\\\x1b[1;1R"}, {}, CursorShapeReport{}},
      {"no number", {"\x1bP1$r q\x1b\\\x1b[1;1R"}, {}, CursorShapeReport{true, 0}},
      {"another setting's answer is dropped whole", {"\x1bP1$r0m\x1b\\a\x1b[1;1R"}, {0x1E61}, std::nullopt},
      {"cut off by a sequence", {"\x1bP1$r2\x1b[A\x1b[1;1R"}, {0x4800}, std::nullopt},
      {"no answer: after the position ESC P is Alt-P", {"\x1b[1;1R\x1bPa"}, {0x1900, 0x1E61}, std::nullopt},
      {"ESC P alone, before any answer, is Alt-P", {"\x1bP"}, {0x1900}, std::nullopt},
      {"Esc typed just before", {"\x1b\x1bP1$r4 q\x1b\\\x1b[1;1R"}, {0x011B}, CursorShapeReport{true, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    // Both calls just set a flag, so their order does not matter here; what counts is the order in
    // which the answers arrive in the bytes.
    d.expect_cursor_report();
    d.expect_cursor_shape_report();
    for (const std::string& chunk : c.chunks) d.feed(bytes_of(chunk));
    // Needed for the row with ESC P alone: while a shape is awaited, those two bytes may be the
    // start of its answer, and only the delay turns them into Alt-P, 1900h.
    d.time_out();
    Keys keys;
    while (d.has_key()) keys.push_back(d.next_key());
    EXPECT_EQ(hex(keys), hex(c.keys));
    const std::optional<CursorShapeReport> r = d.take_cursor_shape_report();
    // Compares presence first, so that once r holds a value, c.report does too and both can be
    // dereferenced below.
    ASSERT_EQ(r.has_value(), c.report.has_value());
    if (r) {
      EXPECT_EQ(r->known, c.report->known);
      EXPECT_EQ(r->shape, c.report->shape);
    }
    EXPECT_FALSE(d.take_cursor_shape_report().has_value()) << "answered once";
  }
}

// With no shape awaited, ESC P is complete as it stands and the bytes after it are typed keys.
// Decoding the three parts separately and joining their codes must therefore give the same as
// decoding the whole.
TEST(KeyDecoder, EscPIsAltPWhenNoShapeIsAsked) {
  EXPECT_EQ(hex(decode("\x1bP1$r6 q\x1b\\")), hex(decode("\x1bP")) + hex(decode("1$r6 q")) + hex(decode("\x1b\\")));
  // The comparison above has the decoder on both sides, so this line fixes the actual code of
  // Alt-P.
  EXPECT_EQ(hex(decode("\x1bP")), hex({0x1900}));
}

}  // namespace
}  // namespace glimro::platform
