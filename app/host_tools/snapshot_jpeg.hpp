#pragma once
// A captured picture as a small JPEG for the viewer's device list.
#include <QByteArray>

#include "app/platform/video/i420_picture.hpp"

namespace zv::app::host_tools {

// The picture's first height rows as JPEG at quality (0..100); empty when nothing came out.
QByteArray jpegOf(const platform::I420Picture& picture, int height, int quality);

}  // namespace zv::app::host_tools
