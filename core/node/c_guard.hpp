#pragma once
// The guard around every C entry point: nothing thrown inside one crosses into its C caller, which could not
// handle it. An escaping exception is logged with the function's name and the function returns its failure value.
#include <exception>
#include <type_traits>
#include <utility>

namespace zv::node {

// Logs an exception that reached the C boundary; what is null for one that is no std::exception.
void report_escaped(const char* function, const char* what) noexcept;

// body's result, or failure()'s once body threw.
template <class Body, class Failure>
auto c_guard(const char* function, Body&& body, Failure&& failure) noexcept -> std::invoke_result_t<Body&> {
  try {
    return body();
  } catch (const std::exception& e) {
    report_escaped(function, e.what());
  } catch (...) {
    report_escaped(function, nullptr);
  }
  return failure();
}

// body's result, or the value-initialised result (0, null) once body threw.
template <class Body>
auto c_guard(const char* function, Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using R = std::invoke_result_t<Body&>;
  return c_guard(function, std::forward<Body>(body), [] { return R(); });
}

}  // namespace zv::node
