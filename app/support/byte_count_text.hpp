#pragma once
// A file's size as file lists count it, on either end of a transfer.
#include <cstdint>

#include <QString>

namespace zv::app::support {

// Decimal units (1 kB is 1,000 bytes), in the system locale's words.
QString fileByteCountText(std::int64_t bytes);

}  // namespace zv::app::support
