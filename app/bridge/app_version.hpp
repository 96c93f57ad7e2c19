#pragma once
// The application's version texts: the one shown to the user, the one reported to the core and to peers, and the
// form in which a peer's reported version is shown.
#include <optional>

#include <QString>

namespace zv::app::bridge {

// The two raw values of the build's bundle information (the short version and the build number).
struct BundleVersion {
  QString shortVersion;
  QString buildNumber;
  static BundleVersion current();
};

struct ZVAppVersion {
  // Trimmed; "1.0" when missing or blank.
  static QString shortVersion(const BundleVersion& bundle = BundleVersion::current());
  // Trimmed; "1" when missing or blank.
  static QString buildNumber(const BundleVersion& bundle = BundleVersion::current());
  // "1.2.3 (45)": what the core announces and peers see.
  static QString reportedString(const BundleVersion& bundle = BundleVersion::current());
  // "v1.2.3 (45)".
  static QString tag(const BundleVersion& bundle = BundleVersion::current());
  // "v1.2.3 (Build 45)".
  static QString detailedLabel(const BundleVersion& bundle = BundleVersion::current());
};

}  // namespace zv::app::bridge
