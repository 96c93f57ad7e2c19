#pragma once
// The host preferences' stored forms and the small rules around them: the raw values of the keep-awake policy
// and the close action, the received-files folder (its default, how a stored path is read, its creation), the
// stored preset, the remote-terminal switch, and when to hold the machine awake. Pure, or reading only what they
// are handed.
#include <optional>

#include <QSettings>
#include <QString>
#include <QVariant>

namespace zv::app::shell {

enum class KeepAwakePolicy { never, acPowerOnly, always };
enum class CloseWindowAction { hideToMenuBar, quitApp };

QString rawValue(KeepAwakePolicy policy);
QString rawValue(CloseWindowAction action);
// Exact, case-sensitive matches of the raw values; anything else gives none.
std::optional<KeepAwakePolicy> keepAwakePolicyFromRaw(const QString& raw);
std::optional<CloseWindowAction> closeWindowActionFromRaw(const QString& raw);

inline constexpr char kKeepAwakePolicyKey[] = "zv.mac.keepAwakePolicy";
inline constexpr char kCloseWindowActionKey[] = "zv.mac.closeWindowAction";
inline constexpr char kReceiveFilesPathKey[] = "zv.mac.receiveFilesPath";
inline constexpr char kDefaultStreamPresetKey[] = "zv.mac.defaultStreamPreset";
inline constexpr char kRestrictFsToReceiveDirKey[] = "zv.mac.restrictFsToReceiveDir";
inline constexpr char kAllowRemoteTerminalKey[] = "zv.mac.allowRemoteTerminal";
inline constexpr char kAutoPrivacyScreenKey[] = "zv.mac.autoPrivacyScreen";
inline constexpr char kAutoLockOnDisconnectKey[] = "zv.mac.autoLockOnDisconnect";

// home + "/Downloads/ZVRemote"; the file system is not touched.
QString defaultReceiveFolderPath(const QString& home);
// The folder as the preferences load it: the stored text as stored when it is not blank, else the default.
QString loadedReceiveFolderPath(const QVariant& stored, const QString& home);
// The folder as the host's file tools read it: the stored text trimmed, a leading "~" expanded to home; the
// default when blank. The folder is created (a failure does not change the answer).
QString currentReceiveFolderPath(const QSettings& settings, const QString& home);
// Why path may not take received files, or none when it may: it must be an existing folder (links followed) that
// this user owns, with the owner's write and search rights, on a file system that takes writes. The host writes
// what peers send there, so a folder another user controls is never taken.
std::optional<QString> receiveFolderRefusal(const QString& path);
// Creates path with its missing parents; true when it exists as a folder afterwards.
bool ensureDirectoryExists(const QString& path);
// The stored preset clamped to 0...255; 1 when nothing usable is stored.
std::uint8_t loadedStreamPreset(const QVariant& stored);
// False unless a true is stored under "zv.mac.allowRemoteTerminal".
bool isRemoteTerminalAllowed(const QSettings& settings);
// A value stored as a bool, whatever form the settings file gave it back in; fallback when absent or not a bool.
bool storedBool(const QVariant& stored, bool fallback);
// Whether to hold the machine awake: always; or on mains power (no power information counts as mains).
bool keepAwakeWanted(KeepAwakePolicy policy, std::optional<bool> onMainsPower);

}  // namespace zv::app::shell
