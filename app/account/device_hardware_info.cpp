#include "app/account/device_hardware_info.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>

#include <QStringList>

namespace zv::app::account {
namespace {

struct ModelRow {
  const char* name;
  std::initializer_list<const char*> identifiers;
};

const ModelRow kMarketingNames[] = {
    {"MacBook Pro (13-inch, M1, 2020)", {"MacBookPro17,1"}},
    {"MacBook Pro (16-inch, 2021)", {"MacBookPro18,1", "MacBookPro18,2"}},
    {"MacBook Pro (14-inch, 2021)", {"MacBookPro18,3", "MacBookPro18,4"}},
    {"MacBook Pro (13-inch, M2, 2022)", {"Mac14,7"}},
    {"MacBook Pro (14-inch, 2023)", {"Mac14,5", "Mac14,9"}},
    {"MacBook Pro (16-inch, 2023)", {"Mac14,6", "Mac14,10"}},
    {"MacBook Pro (14-inch, Nov 2023)", {"Mac15,3", "Mac15,6", "Mac15,8", "Mac15,10"}},
    {"MacBook Pro (16-inch, Nov 2023)", {"Mac15,7", "Mac15,9", "Mac15,11"}},
    {"MacBook Pro (14-inch, 2024)", {"Mac16,1", "Mac16,6", "Mac16,8"}},
    {"MacBook Pro (16-inch, 2024)", {"Mac16,5", "Mac16,7"}},
    {"MacBook Air (M1, 2020)", {"MacBookAir10,1"}},
    {"MacBook Air (13-inch, M2, 2022)", {"Mac14,2"}},
    {"MacBook Air (15-inch, M2, 2023)", {"Mac14,15"}},
    {"MacBook Air (13-inch, M3, 2024)", {"Mac15,12"}},
    {"MacBook Air (15-inch, M3, 2024)", {"Mac15,13"}},
    {"MacBook Air (13-inch, M4, 2025)", {"Mac16,12"}},
    {"MacBook Air (15-inch, M4, 2025)", {"Mac16,13"}},
    {"Mac mini (M1, 2020)", {"Macmini9,1"}},
    {"Mac mini (2023)", {"Mac14,3", "Mac14,12"}},
    {"Mac mini (2024)", {"Mac16,10", "Mac16,11"}},
    {"Mac Studio (2022)", {"Mac13,1", "Mac13,2"}},
    {"Mac Studio (2023)", {"Mac14,13", "Mac14,14"}},
    {"Mac Studio (2025)", {"Mac15,14", "Mac16,9"}},
    {"iMac (24-inch, M1, 2021)", {"iMac21,1", "iMac21,2"}},
    {"iMac (24-inch, 2023)", {"Mac15,4", "Mac15,5"}},
    {"iMac (24-inch, 2024)", {"Mac16,2", "Mac16,3"}},
    {"Mac Pro (2023)", {"Mac14,8"}},
    {"MacBook Pro (15-inch, 2018)", {"MacBookPro15,1"}},
    {"MacBook Pro (13-inch, 2018)", {"MacBookPro15,2"}},
    {"MacBook Pro (15-inch, 2019)", {"MacBookPro15,3"}},
    {"MacBook Pro (13-inch, 2019)", {"MacBookPro15,4"}},
    {"MacBook Pro (16-inch, 2019)", {"MacBookPro16,1", "MacBookPro16,4"}},
    {"MacBook Pro (13-inch, 2020)", {"MacBookPro16,2", "MacBookPro16,3"}},
    {"MacBook Air (13-inch, 2018)", {"MacBookAir8,1"}},
    {"MacBook Air (13-inch, 2019)", {"MacBookAir8,2"}},
    {"MacBook Air (13-inch, 2020)", {"MacBookAir9,1"}},
    {"iMac (27-inch, 2019)", {"iMac19,1"}},
    {"iMac (21.5-inch, 2019)", {"iMac19,2"}},
    {"iMac (27-inch, 2020)", {"iMac20,1", "iMac20,2"}},
    {"Mac mini (2018)", {"Macmini8,1"}},
    {"Mac Pro (2019)", {"MacPro7,1"}},
};

// Tried in this order: "MacBook" would also match the longer prefixes before it.
const std::pair<const char*, const char*> kFamilies[] = {
    {"MacBookPro", "MacBook Pro"}, {"MacBookAir", "MacBook Air"}, {"MacBook", "MacBook"},
    {"Macmini", "Mac mini"},       {"MacPro", "Mac Pro"},         {"iMac", "iMac"},
};

const char* const kReleaseWords[] = {"early",   "mid",      "late",    "jan",     "feb",      "mar",     "apr",
                                     "may",     "jun",      "jul",     "aug",     "sep",      "oct",     "nov",
                                     "dec",     "january",  "february", "march",  "april",    "june",    "july",
                                     "august",  "september", "october", "november", "december"};

// Placeholders that firmware writes where a vendor left a field empty.
bool isPlaceholder(const QString& value) {
  static const char* const kPlaceholders[] = {"to be filled by o.e.m.", "default string", "system product name",
                                              "system manufacturer",    "system version", "not applicable",
                                              "not specified",          "none",           "o.e.m.",
                                              "oem",                    "n/a",            "unknown"};
  const QString lower = value.trimmed().toLower();
  if (lower.isEmpty()) return true;
  for (const char* p : kPlaceholders) {
    if (lower == QLatin1String(p)) return true;
  }
  return false;
}

// The first line of a file, trimmed; empty when it is missing or unreadable.
QString firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return QString::fromUtf8(line).trimmed();
}

// A DMI field of the firmware, none when missing or a placeholder.
std::optional<QString> dmi(const std::filesystem::path& root, const char* field) {
  const QString value = firstLine(root / "sys/class/dmi/id" / field);
  if (isPlaceholder(value)) return std::nullopt;
  return value;
}

// The "model name" of the first processor in /proc/cpuinfo.
QString cpuModelName(const std::filesystem::path& root) {
  std::ifstream in(root / "proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (QString::fromUtf8(line.substr(0, colon)).trimmed() == u"model name") {
      return QString::fromUtf8(line.substr(colon + 1)).trimmed();
    }
  }
  return {};
}

// The members of /etc/os-release, with their quotes removed.
std::map<QString, QString> osRelease(const std::filesystem::path& root) {
  std::map<QString, QString> values;
  std::ifstream in(root / "etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.starts_with('#')) continue;
    QString value = QString::fromUtf8(line.substr(eq + 1)).trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    values[QString::fromUtf8(line.substr(0, eq)).trimmed()] = value;
  }
  return values;
}

QString osVersionText(const std::filesystem::path& root) {
  auto release = osRelease(root);
  const QString name = release[QStringLiteral("NAME")];
  const QString version = release[QStringLiteral("VERSION_ID")];
  if (!name.isEmpty() && !version.isEmpty()) return name + u' ' + version;
  if (const QString pretty = release[QStringLiteral("PRETTY_NAME")]; !pretty.isEmpty()) return pretty;
  return name.isEmpty() ? QStringLiteral("Linux") : name;
}

// The name a card shows for a machine that is no Mac: the vendor and its product (Lenovo writes the product's
// marketing name into the version field), or the bare identifier.
QString pcModelName(const std::filesystem::path& root, const QString& identifier) {
  const auto vendor = dmi(root, "sys_vendor");
  QString product = identifier;
  if (vendor && vendor->compare(u"LENOVO", Qt::CaseInsensitive) == 0) {
    if (const auto version = dmi(root, "product_version")) product = *version;
  }
  if (!vendor || product.startsWith(*vendor, Qt::CaseInsensitive)) return product;
  return *vendor + u' ' + product;
}

}  // namespace

const bridge::ZVDeviceHardwareInfo& currentHardwareInfo() {
  static const bridge::ZVDeviceHardwareInfo info = [] {
    utsname u{};
    const QString kernel = ::uname(&u) == 0 ? QString::fromUtf8(u.release) : QString();
    return detectHardwareInfo("/", kernel);
  }();
  return info;
}

bridge::ZVDeviceHardwareInfo detectHardwareInfo(const std::filesystem::path& root, const QString& kernelRelease) {
  bridge::ZVDeviceHardwareInfo info;
  info.osBuild = kernelRelease.trimmed();
  info.osVersion = osVersionText(root);
  const auto product = dmi(root, "product_name");
  info.hardwareIdentifier = product.value_or(QStringLiteral("PC"));
  info.chipName = normalizeChipName(cpuModelName(root));
  if (const auto mac = marketingName(info.hardwareIdentifier)) {
    info.hardwareModel = *mac;
  } else if (const auto family = macFamilyName(info.hardwareIdentifier)) {
    info.hardwareModel = *family;
  } else {
    info.hardwareModel = pcModelName(root, info.hardwareIdentifier);
  }
  return info;
}

std::optional<QString> marketingName(const QString& modelIdentifier) {
  for (const auto& row : kMarketingNames) {
    for (const char* id : row.identifiers) {
      if (modelIdentifier == QLatin1String(id)) return QString::fromLatin1(row.name);
    }
  }
  return std::nullopt;
}

std::optional<QString> macFamilyName(const QString& modelIdentifier) {
  for (const auto& [prefix, name] : kFamilies) {
    if (modelIdentifier.startsWith(QLatin1String(prefix))) return QString::fromLatin1(name);
  }
  if (modelIdentifier.startsWith(u"Mac")) return QStringLiteral("Mac");
  return std::nullopt;
}

QString normalizeChipName(const QString& name) {
  QString text = name.trimmed();
  if (text.isEmpty() || text.startsWith(u"Apple ")) return text;
  if (!text.contains(u"Intel")) return text;
  text.remove(QStringLiteral("(R)")).remove(QStringLiteral("(TM)")).remove(QStringLiteral("CPU"));
  if (const auto at = text.indexOf(u'@'); at >= 0) text = text.left(at).trimmed();
  return text.split(u' ', Qt::SkipEmptyParts).join(u' ');
}

bool isReleaseDescriptor(const QString& piece) {
  const QStringList words = piece.split(u' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return false;
  const QString& year = words.last();
  bool number = false;
  const int value = year.toInt(&number, 10);
  if (year.size() != 4 || !number || value < 2010 || value > 2045) return false;
  for (qsizetype i = 0; i + 1 < words.size(); ++i) {
    const QString lower = words[i].toLower();
    if (std::none_of(std::begin(kReleaseWords), std::end(kReleaseWords),
                     [&](const char* w) { return lower == QLatin1String(w); })) {
      return false;
    }
  }
  return true;
}

QString compactModelName(const QString& model, const QString& chipName) {
  const auto open = model.indexOf(u'(');
  const auto close = model.lastIndexOf(u')');
  if (open < 0 || close < 0 || close <= open) return model;
  const QString base = model.left(open).trimmed();
  const QString inner = model.mid(open + 1, close - open - 1);
  const QString chipShort = chipName.startsWith(u"Apple ") ? chipName.mid(6) : chipName;
  QStringList kept;
  for (const QString& raw : inner.split(u',')) {
    const QString piece = raw.trimmed();
    if (piece.isEmpty() || isReleaseDescriptor(piece)) continue;
    if (!chipName.isEmpty() && (piece.compare(chipName, Qt::CaseInsensitive) == 0 ||
                                piece.compare(chipShort, Qt::CaseInsensitive) == 0)) {
      continue;
    }
    kept << piece;
  }
  return kept.isEmpty() ? base : base + u' ' + kept.join(u' ');
}

QString formatOSVersionLabel(const QString& version, const QString& platform) {
  QString text = version.trimmed();
  if (text.startsWith(u"Version ")) text = text.mid(8);
  if (const auto at = text.indexOf(u" ("); at >= 0) text = text.left(at);
  text = text.trimmed();
  if (text.isEmpty()) return {};
  const QString lower = text.toLower();
  for (const char* prefix : {"macos", "ios", "ipados", "windows"}) {
    if (lower.startsWith(QLatin1String(prefix))) return text;
  }
  if (platform == u"macos") return QStringLiteral("macOS ") + text;
  if (platform == u"ios") return QStringLiteral("iOS ") + text;
  if (platform == u"windows") return QStringLiteral("Windows ") + text;
  return text;
}

std::optional<QString> formatCardSubtitle(const QString& platform, const std::optional<QString>& hardwareModel,
                                          const std::optional<QString>& chipName, const QString& osVersion) {
  const QString model = hardwareModel.value_or(QString()).trimmed();
  const QString chip = normalizeChipName(chipName.value_or(QString()));
  const QString lowerPlatform = platform.toLower();
  if (!model.isEmpty()) {
    const QString label = compactModelName(model, chip);
    const QString lowerLabel = label.toLower();
    if (lowerLabel.startsWith(u"iphone") || chip.isEmpty()) return label;
    if (label.contains(chip, Qt::CaseInsensitive)) return label;
    const QString chipShort = chip.startsWith(u"Apple ") ? chip.mid(6) : chip;
    if (!chipShort.isEmpty() && label.contains(chipShort, Qt::CaseInsensitive)) return label;
    if (lowerPlatform != u"macos" && !lowerLabel.startsWith(u"ipad")) return label;
    return label + QStringLiteral(" · ") + chip;
  }
  if (!chip.isEmpty()) return chip;
  const QString os = formatOSVersionLabel(osVersion, lowerPlatform);
  if (os.isEmpty()) return std::nullopt;
  return os;
}

}  // namespace zv::app::account
