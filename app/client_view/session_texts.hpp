#pragma once
// The session screen's texts and the pure rules behind them: the toolbar's labels, the display menu's entries,
// the "更多" menu's switches and the status overlay's lines.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "app/peer_rpc/peer_rpc_records.hpp"

namespace zv::app::client_view::texts {

// "24 ms" for 23.6; none when there is no round-trip time yet.
std::optional<QString> latency(double rttMs);
QString viewOnlyButton(bool viewOnly);
QString soundButton(bool muted);
QString more();
QString collapseHelp();
QString exit();
// The remote canvas as assistive technology names it.
QString remoteCanvasName();

// The current display: the one with activeId, or with activeId 0 the one the host marks active.
std::optional<peer_rpc::RemoteDisplayItem> currentDisplay(const std::vector<peer_rpc::RemoteDisplayItem>& displays,
                                                          std::uint32_t activeId);
// "屏幕 2/3"; none with fewer than two displays (the menu is not shown).
std::optional<QString> displaysButton(const std::vector<peer_rpc::RemoteDisplayItem>& displays, std::uint32_t activeId);
// "显示器 2（主屏） · 2560×1440" for a blank name.
QString displayMenuItem(const peer_rpc::RemoteDisplayItem& display);
QString followActiveWindow();
QString refreshDisplays();

QString qualityTitle();
// The picker's choices in their order: (preset, text).
std::vector<std::pair<std::uint8_t, QString>> qualityChoices();
QString fileTransfer();
QString privacyItem(bool enabled);
QString gameMouseItem(bool captured);
QString refreshPicture();

QString recoveryTitle();
QString recoveryDetail(const QString& bufferingText);
QString leaveDesktop();
QString reconnectNow();
QString bannerTitle(const QString& bufferingText);
QString bannerSubtitle();

}  // namespace zv::app::client_view::texts
