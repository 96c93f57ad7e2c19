#pragma once
// How a task ended by an exception: the expected end of an abort, or a failure to report.
#include <exception>
#include <string>

namespace zv::runtime {

// True when error is the end of an aborted wait: operation_aborted, also as the first of the exceptions that
// an aborted `a || b` reports together.
bool is_abort(const std::exception_ptr& error);

// The what() of error, or "unknown exception".
std::string describe_exception(const std::exception_ptr& error);

}  // namespace zv::runtime
