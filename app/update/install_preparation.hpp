#pragma once
// Before anything of a downloaded update is used: the bundle is proved to be the offered one (digest), signed with
// the release key, of the offered version and exactly as its signed list says; then either a staged tree is
// unpacked beside the installed one for an in-place replacement, or the verified bundle is put where the user
// installs it by hand. One blocking operation, run off the main thread; it touches no published state and leaves
// the work folder to its caller.
#include <expected>
#include <optional>
#include <variant>

#include <QString>

#include "app/update/bundle/release_key.hpp"
#include "app/update/update_error.hpp"

namespace zv::app::update {

struct PreparationInputs {
  QString bundlePath;      // the download in the work folder
  QString expectedSHA256;  // lower case
  QString workFolder;
  std::optional<bundle::PublicKey> releaseKey;  // none: no bundle verifies
  QString version;         // of the offer; the bundle must be this version and build
  QString build;
  std::optional<QString> installRoot;  // the running program's bundle install tree, if it has one
  QString downloadsFolder;              // where a bundle for a manual installation goes
};

struct ReadyForInPlaceReplace {
  QString stagedPath;  // the unpacked tree in the work folder
  QString targetPath;  // the installed tree it replaces
  bool operator==(const ReadyForInPlaceReplace&) const = default;
};
struct OpenVerifiedBundle {
  QString bundlePath;
  bool operator==(const OpenVerifiedBundle&) const = default;
};
using InstallPreparationResult = std::variant<ReadyForInPlaceReplace, OpenVerifiedBundle>;

// The SHA-256 of a file as 64 lower-case hexadecimal digits, read in pieces of 262144 bytes.
std::expected<QString, UpdateError> sha256OfFile(const QString& path);

// The file name of a verified bundle kept for a manual installation.
QString manualBundleFileName(const QString& version, const QString& build);

std::expected<InstallPreparationResult, UpdateError> installVerifiedUpdate(const PreparationInputs& inputs);

// The replacement again once its staged tree proved still exactly its signed list, of the offer's version: checked
// just before it is handed to the swap.
std::expected<ReadyForInPlaceReplace, UpdateError> checkStagedTree(const ReadyForInPlaceReplace& replace,
                                                                   const std::optional<bundle::PublicKey>& releaseKey,
                                                                   const QString& version, const QString& build);

}  // namespace zv::app::update
