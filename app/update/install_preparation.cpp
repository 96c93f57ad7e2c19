#include "app/update/install_preparation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include "app/bridge/digest_text.hpp"
#include "app/update/bundle/archive_reader.hpp"
#include "app/update/install_location.hpp"
#include "app/update/update_texts.hpp"

namespace zv::app::update {
namespace {

constexpr qint64 kDigestChunk = 262144;

UpdateError bundleError(const bundle::BundleError& e) {
  const QString detail = QString::fromStdString(e.detail);
  switch (e.fault) {
    case bundle::BundleFault::unreadable:
      return {error_code::kUnpack, texts::unpackFailed(), detail};
    case bundle::BundleFault::content:
      return {error_code::kContent, texts::contentRefused(), detail};
    case bundle::BundleFault::signature:
      return {error_code::kSignature, texts::signatureRefused(), detail};
    case bundle::BundleFault::io:
      break;
  }
  return {error_code::kStaging, texts::stagingFailed(), detail};
}

UpdateError noReleaseKey() {
  return {error_code::kSignature, texts::signatureRefused(), QStringLiteral("this build has no release key")};
}

bundle::ReadOptions readOptions(const bundle::PublicKey& key, const QString& version, const QString& build) {
  bundle::ReadOptions options;
  options.key = key;
  options.expected = {version.toStdString(), build.toStdString()};
  return options;
}

// Only a regular file of that name is removed: a folder or a link in its place stays, and the copy then fails.
void removeRegularFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.constData());
}

std::expected<InstallPreparationResult, UpdateError> keepForManualInstallation(const PreparationInputs& in) {
  if (!isWritable(in.downloadsFolder)) return OpenVerifiedBundle{in.bundlePath};
  const QString copy = in.downloadsFolder + u'/' + manualBundleFileName(in.version, in.build);
  removeRegularFile(copy);
  QFile source(in.bundlePath);
  if (!source.copy(copy)) return std::unexpected(UpdateError{source.error(), source.errorString(), copy});
  return OpenVerifiedBundle{copy};
}

}  // namespace

std::expected<QString, UpdateError> sha256OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(UpdateError{file.error(), file.errorString(), path});
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (;;) {
    const QByteArray chunk = file.read(kDigestChunk);
    if (chunk.isEmpty()) {
      if (file.error() != QFileDevice::NoError) {
        return std::unexpected(UpdateError{file.error(), file.errorString(), path});
      }
      break;
    }
    hash.addData(chunk);
  }
  return bridge::sha256HexString(hash.result()).join(QString());
}

QString manualBundleFileName(const QString& version, const QString& build) {
  return QStringLiteral("ZVRemote-linux-") + version + QStringLiteral("-b") + build + QStringLiteral(".tar.gz");
}

std::expected<InstallPreparationResult, UpdateError> installVerifiedUpdate(const PreparationInputs& in) {
  const auto digest = sha256OfFile(in.bundlePath);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != in.expectedSHA256) {
    return std::unexpected(UpdateError{error_code::kIntegrity, texts::integrityFailed(), *digest});
  }
  if (!in.releaseKey) return std::unexpected(noReleaseKey());
  const QByteArray bundlePath = QFile::encodeName(in.bundlePath);
  bundle::ReadOptions options = readOptions(*in.releaseKey, in.version, in.build);
  if (auto verified = bundle::readBundle(bundlePath.toStdString(), options); !verified) {
    return std::unexpected(bundleError(verified.error()));
  }

  if (chooseInstallation(in.installRoot, in.workFolder) == InstallChoice::manual) return keepForManualInstallation(in);

  const QString staged = in.workFolder + QStringLiteral("/zvremote");
  options.extractTo = QFile::encodeName(staged).toStdString();
  if (auto unpacked = bundle::readBundle(bundlePath.toStdString(), options); !unpacked) {
    UpdateError error = bundleError(unpacked.error());
    // The bundle verified a moment ago: whatever fails now is the staging.
    error.code = error_code::kStaging;
    error.description = texts::stagingFailed();
    return std::unexpected(error);
  }
  return ReadyForInPlaceReplace{staged, *in.installRoot};
}

std::expected<ReadyForInPlaceReplace, UpdateError> checkStagedTree(const ReadyForInPlaceReplace& replace,
                                                                   const std::optional<bundle::PublicKey>& releaseKey,
                                                                   const QString& version, const QString& build) {
  if (!releaseKey) return std::unexpected(noReleaseKey());
  const auto expected = readOptions(*releaseKey, version, build).expected;
  const auto checked = bundle::checkTree(QFile::encodeName(replace.stagedPath).toStdString(), *releaseKey, expected);
  if (!checked) {
    return std::unexpected(UpdateError{error_code::kStaging, texts::stagingFailed(),
                                       QString::fromStdString(checked.error().detail)});
  }
  return replace;
}

}  // namespace zv::app::update
