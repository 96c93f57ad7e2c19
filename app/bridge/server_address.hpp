#pragma once
// The server base addresses that account and device requests try, in order.
#include <QString>
#include <QStringList>

namespace zv::app::bridge {

// The address without surrounding blanks and trailing slashes; an "https://" address twice (it is retried once),
// any other once; empty for a blank address.
QStringList authBaseURLCandidates(const QString& serverAddress);

}  // namespace zv::app::bridge
