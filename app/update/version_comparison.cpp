#include "app/update/version_comparison.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <QStringList>

namespace zv::app::update {
namespace {

// An optional "+" or "-" and decimal digits, within 64 bits.
std::optional<std::int64_t> integerText(const QString& text) {
  const qsizetype digitsFrom = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
  if (text.size() == digitsFrom) return std::nullopt;
  for (qsizetype i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Dotted numbers; an empty part adds nothing, and a part that is not a whole integer ("0-beta", "2x") counts as 0.
std::vector<std::int64_t> versionParts(const QString& normalized) {
  std::vector<std::int64_t> numbers;
  for (const QString& part : normalized.split(u'.', Qt::SkipEmptyParts)) numbers.push_back(integerText(part).value_or(0));
  return numbers;
}

// Text order, case-sensitive, with each run of decimal digits compared by its value.
int compareNumericText(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      qsizetype ei = i;
      qsizetype ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      QStringView da = QStringView(a).sliced(i, ei - i);
      QStringView db = QStringView(b).sliced(j, ej - j);
      while (da.size() > 1 && da.front() == u'0') da = da.sliced(1);
      while (db.size() > 1 && db.front() == u'0') db = db.sliced(1);
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (const int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

QString normalizeVersionString(const QString& version) {
  QString trimmed = version.trimmed();
  if (trimmed.startsWith(u'v') || trimmed.startsWith(u'V')) trimmed.remove(0, 1);
  return trimmed;
}

bool isRemoteNewer(const QString& remoteVersion, const QString& remoteBuild, const QString& localVersion,
                   const QString& localBuild) {
  const QString rv = normalizeVersionString(remoteVersion);
  const QString lv = normalizeVersionString(localVersion);
  const QString rb = remoteBuild.trimmed();
  const QString lb = localBuild.trimmed();
  if (rv.isEmpty() || rb.isEmpty()) return false;

  const std::vector<std::int64_t> r = versionParts(rv);
  const std::vector<std::int64_t> l = versionParts(lv);
  for (std::size_t i = 0; i < std::max(r.size(), l.size()); ++i) {
    const std::int64_t a = i < r.size() ? r[i] : 0;
    const std::int64_t b = i < l.size() ? l[i] : 0;
    if (a != b) return a > b;
  }
  // A tie on the version: releases count their builds upward, so the build tells a release from its pre-release.

  const auto rn = integerText(rb);
  const auto ln = integerText(lb);
  if (rn && ln) return *rn > *ln;
  return compareNumericText(rb, lb) > 0;
}

}  // namespace zv::app::update
