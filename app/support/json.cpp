#include "app/support/json.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace zv::app::support::json {

std::optional<boost::json::value> parse(QByteArrayView text) {
  boost::system::error_code ec;
  auto value = boost::json::parse(boost::json::string_view(text.data(), static_cast<std::size_t>(text.size())), ec);
  if (ec) return std::nullopt;
  return value;
}

QByteArray serialize(const boost::json::value& value) {
  const std::string text = boost::json::serialize(value);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

boost::json::string toJsonString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return boost::json::string(view(utf8));
}

QString toQString(const boost::json::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const boost::json::value* ObjectReader::find(std::string_view key) const {
  if (!object_) return nullptr;
  return object_->if_contains(boost::json::string_view(key.data(), key.size()));
}

}  // namespace zv::app::support::json
