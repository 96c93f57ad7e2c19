#include "app/support/byte_count_text.hpp"

#include <QLocale>

namespace zv::app::support {

QString fileByteCountText(std::int64_t bytes) {
  return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace zv::app::support
