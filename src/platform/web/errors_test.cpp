// The web host's error table: what each of the browser's conditions means to
// DOS, for the DOS functions that tell them apart. One row per case.
#include "platform/web/errors.h"

#include <gtest/gtest.h>

#include <ostream>

namespace glimro::platform::host {
namespace {

namespace c = critical_code;
namespace e = dos_error;
namespace w = web_condition;
using K = Verdict::Kind;

struct Case {
  const char* name;
  int condition;
  Operation operation;
  Verdict expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class WebErrorTable : public testing::TestWithParam<Case> {};

TEST_P(WebErrorTable, GivesTheVerdict) {
  const Case& row = GetParam();
  const Verdict got = judge(row.condition, row.operation);
  EXPECT_EQ(int(got.kind), int(row.expected.kind));
  EXPECT_EQ(got.code, row.expected.code);
  EXPECT_EQ(got.extended, row.expected.extended);
  EXPECT_EQ(int(got.place), int(row.expected.place));
}

using O = Operation;

INSTANTIATE_TEST_SUITE_P(
    Conditions, WebErrorTable,
    testing::Values(
        // A name missing from the folder; the folder itself gone at a create;
        // the file gone from the folder while open: the disk taken out.
        Case{"missing_name_at_open", w::not_found, O::open, error(e::file_not_found)},
        Case{"folder_gone_at_create", w::not_found, O::create, error(e::path_not_found)},
        Case{"file_gone_at_write", w::not_found, O::write, critical(c::not_ready, Place::disk)},
        Case{"file_gone_at_close", w::not_found, O::close, critical(c::not_ready, Place::disk)},
        Case{"missing_folder_in_path", w::no_such_directory, O::open, error(e::path_not_found)},
        Case{"folder_named_as_file", w::type_mismatch, O::open, error(e::access_denied)},
        Case{"folder_named_at_create", w::type_mismatch, O::create, error(e::access_denied)},
        // A name made by another between the look for it and the make.
        Case{"made_meanwhile", w::name_taken, O::create, act(K::name_taken)},
        // A folder the page may read but not write: a write-protected disk.
        Case{"read_only_folder_create", w::not_allowed, O::create, critical(c::write_protected, Place::disk)},
        Case{"read_only_folder_write", w::not_allowed, O::write, critical(c::write_protected, Place::disk)},
        Case{"read_only_folder_commit", w::not_allowed, O::close, critical(c::write_protected, Place::disk)},
        Case{"reading_refused", w::not_allowed, O::open, error(e::access_denied)},
        // Held or changed by another tab or worker: DOS's sharing checks.
        Case{"locked_at_open", w::no_modification, O::open, error(e::access_denied, e::sharing_violation)},
        Case{"locked_at_write", w::no_modification, O::write, error(e::access_denied, e::sharing_violation)},
        Case{"changed_meanwhile", w::invalid_state, O::close, error(e::access_denied, e::sharing_violation)},
        // A full disk or quota: a short write, or a full directory at create.
        Case{"quota_at_write", w::quota_exceeded, O::write, act(K::short_count)},
        Case{"quota_at_create", w::quota_exceeded, O::create, error(e::access_denied, e::cannot_make_entry)},
        Case{"quota_at_commit", w::quota_exceeded, O::close, error(e::access_denied)},
        Case{"move_before_start", w::before_start, O::seek, act(K::wrap_position)},
        Case{"not_open", w::not_open, O::read, error(e::invalid_handle)},
        Case{"wrong_direction", w::wrong_direction, O::read, error(e::access_denied)},
        // Faults of the browser's own: read and write faults.
        Case{"unreadable", w::not_readable, O::open, critical(c::read_fault, Place::disk)},
        Case{"read_given_up", w::aborted, O::read, critical(c::read_fault, Place::disk)},
        Case{"write_given_up", w::aborted, O::write, critical(c::write_fault, Place::disk)},
        Case{"kept_out", w::security, O::open, error(e::access_denied)},
        Case{"name_refused", w::bad_name, O::create, error(e::access_denied)},
        // Anything else.
        Case{"other_at_write", w::other, O::write, error(e::access_denied)},
        Case{"other_at_seek", w::other, O::seek, error(e::invalid_function)},
        Case{"unknown_number", 999, O::open, error(e::access_denied)}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimro::platform::host
