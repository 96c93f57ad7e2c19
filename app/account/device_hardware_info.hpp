#pragma once
// What this machine says about itself (model, model identifier, processor, system version and build), detected
// once a process from the system's own files, and the captions the device cards make of such values.
#include <filesystem>
#include <optional>

#include <QString>

#include "app/bridge/core_service.hpp"

namespace zv::app::account {

// This machine's description, detected on first use (safe from any thread) and kept for the process.
const bridge::ZVDeviceHardwareInfo& currentHardwareInfo();
// The description from the system files under `root` ("/" for this machine: /sys/class/dmi/id, /proc/cpuinfo,
// /etc/os-release) and the kernel release. Never fails: a missing source gives its fallback.
bridge::ZVDeviceHardwareInfo detectHardwareInfo(const std::filesystem::path& root, const QString& kernelRelease);

// The marketing name of a Mac model identifier (exact match), none for any other.
std::optional<QString> marketingName(const QString& modelIdentifier);
// The family of a Mac model identifier ("MacBook Pro", ...), none for an identifier of no Mac family.
std::optional<QString> macFamilyName(const QString& modelIdentifier);
// A processor name without the vendor's marks: "Intel(R) Core(TM) i7-8850H CPU @ 2.60GHz" -> "Intel Core i7-8850H".
QString normalizeChipName(const QString& name);
// A piece of a marketing name that only dates it: "2021", "Nov 2023", "Late 2013".
bool isReleaseDescriptor(const QString& piece);
// A marketing name without its release and chip notes: "MacBook Pro (14-inch, Nov 2023)" -> "MacBook Pro 14-inch".
QString compactModelName(const QString& model, const QString& chipName);
// A system version for a caption: "Version 14.5 (Build 23F79)" on "macos" -> "macOS 14.5".
QString formatOSVersionLabel(const QString& version, const QString& platform);
// The caption of a device card: model and chip, or what there is of them, or the system version.
std::optional<QString> formatCardSubtitle(const QString& platform, const std::optional<QString>& hardwareModel,
                                          const std::optional<QString>& chipName, const QString& osVersion);

}  // namespace zv::app::account
