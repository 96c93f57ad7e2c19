#include "app/bridge/app_version.hpp"

#include "app/bridge/bundle_info.hpp"

namespace zv::app::bridge {
namespace {

QString orDefault(const QString& raw, const char* fallback) {
  const QString trimmed = raw.trimmed();
  return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}

QString withV(const QString& text) { return text.startsWith(u'v') ? text : u'v' + text; }

}  // namespace

BundleVersion BundleVersion::current() {
  return {QString::fromUtf8(bundle::kShortVersion), QString::fromUtf8(bundle::kBuildNumber)};
}

QString ZVAppVersion::shortVersion(const BundleVersion& b) { return orDefault(b.shortVersion, "1.0"); }

QString ZVAppVersion::buildNumber(const BundleVersion& b) { return orDefault(b.buildNumber, "1"); }

QString ZVAppVersion::reportedString(const BundleVersion& b) {
  return shortVersion(b) + QStringLiteral(" (") + buildNumber(b) + u')';
}

QString ZVAppVersion::tag(const BundleVersion& b) { return withV(shortVersion(b)) + QStringLiteral(" (") + buildNumber(b) + u')'; }

QString ZVAppVersion::detailedLabel(const BundleVersion& b) {
  return withV(shortVersion(b)) + QStringLiteral(" (Build ") + buildNumber(b) + u')';
}

}  // namespace zv::app::bridge
