#pragma once
// What a start of the program was given: the "zvremote" addresses among its arguments (other arguments are
// left alone), and what it hands to an instance that runs already.
#include <QList>
#include <QStringList>
#include <QUrl>

namespace zv::app::shell {

// The address a later start without addresses hands over, so that the running instance shows its window.
inline const QUrl kShowWindowAddress{QStringLiteral("zvremote://open")};

QList<QUrl> openedAddresses(const QStringList& arguments);
// The addresses themselves, or the request to show the window when there are none.
QList<QUrl> addressesToHandOver(const QList<QUrl>& opened);

}  // namespace zv::app::shell
