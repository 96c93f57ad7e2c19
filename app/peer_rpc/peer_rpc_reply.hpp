#pragma once
// The host's answer to a peer request: the ok flag and the reply's compact JSON text, as the core sends it back.
#include <QByteArray>

namespace zv::app::peer_rpc {

struct Reply {
  bool ok = false;
  // UTF-8, as it goes to the core: a file's piece is hundreds of kilobytes, never widened to UTF-16 on its way.
  QByteArray json;
};

}  // namespace zv::app::peer_rpc
