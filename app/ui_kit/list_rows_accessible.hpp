#pragma once
// The rows of a flat list (a pop-up's choices, a folder's entries) as assistive technology reads them: each row is
// shown only while its list shows, and is off screen while scrolled out of the list's area. Qt's own rows report
// themselves shown whenever they lie inside the list's rectangle, even in a closed pop-up, a hidden window or a
// page that is not on top, so a screen reader would read choices nobody sees. A list whose rows do something
// when clicked, or draw a button, can say so: the row then offers that as its press, and the button is an item
// of its own inside the row.
#include <functional>
#include <optional>

#include <QAbstractItemView>

namespace zv::app::ui_kit {

struct ListRowActions {
  // What a click on the row does; none: the row offers no action.
  std::function<void(const QModelIndex&)> press;
  // A button that some rows draw.
  struct Button {
    QString name;
    std::function<bool(const QModelIndex&)> shownIn;
    // Where the row draws it, in the list's viewport.
    std::function<QRect(const QModelIndex&)> rect;
    std::function<bool()> enabled;
    std::function<void(const QModelIndex&)> press;
  };
  std::optional<Button> button;
};

// Call before assistive technology first asks for `list` (right after making it).
void followListShowing(QAbstractItemView* list, ListRowActions actions = {});

}  // namespace zv::app::ui_kit
