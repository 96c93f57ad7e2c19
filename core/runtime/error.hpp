#pragma once
// The general failure value of the core: a message text, often the Chinese text shown to the user.
// Modules return zv::Result<T>; no exception crosses a module boundary.
#include <expected>
#include <string>
#include <utility>

#include "core/runtime/expected.hpp"

namespace zv {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = Expected<T, Error>;

// Status of an operation that yields no value.
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace zv
