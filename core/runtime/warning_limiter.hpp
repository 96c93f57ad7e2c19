#pragma once
// Keeps warnings that anyone can trigger at will (a failed integrity or username check, a datagram from an
// unknown source, a packet that does not decode) from flooding the log: a few lines a second at most, from all
// sources together, each written line telling how many were left out before it, in all and from its own source.
// Counts per source are kept for a bounded number of sources, so that a flood from ever new addresses costs no
// memory.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/clock.hpp"
#include "core/runtime/trace.hpp"

namespace zv::runtime::trace {

class WarningLimiter {
 public:
  static constexpr std::uint32_t kLinesPerSecond = 5;
  // Sources whose left-out warnings are counted one by one; when more leave some out, the one with the fewest
  // makes room.
  static constexpr std::size_t kTrackedSources = 32;
  // Longer source texts are cut to this for the table.
  static constexpr std::size_t kSourceKeyMax = 64;

  // Up to lines_per_second lines a second, the first as many at once.
  explicit WarningLimiter(std::shared_ptr<Clock> clock = system_clock(),
                          std::uint32_t lines_per_second = kLinesPerSecond);

  struct Admitted {
    // Warnings from every source left out since the previous written line.
    std::uint64_t left_out = 0;
    // Warnings from this line's source left out since its own previous written line (while it was tracked).
    std::uint64_t left_out_from_source = 0;
  };
  // Counts one warning from source: what its line adds, or none when the line is left out.
  std::optional<Admitted> admit(std::string_view source);

  // Writes the warning when admit(source) lets it through, with the fields "left_out" and
  // "left_out_from_source" after the given ones whenever some were.
  void warn(std::string_view module, std::string_view message, std::string_view source,
            std::initializer_list<Field> fields = {});

 private:
  struct Entry {
    std::string source;
    std::uint64_t left_out = 0;
  };
  void count_left_out(std::string_view source);
  std::uint64_t take_left_out(std::string_view source);

  const std::shared_ptr<Clock> clock_;
  const Clock::Duration line_cost_;
  std::mutex mutex_;
  Clock::Duration credit_;
  Clock::TimePoint refilled_;
  std::uint64_t left_out_ = 0;
  std::array<Entry, kTrackedSources> sources_;
};

}  // namespace zv::runtime::trace
