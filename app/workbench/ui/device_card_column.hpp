#pragma once
// The cards of one device group, stacked 10 apart at the group's width, one per row of the group's keyed list.
// A long list costs what shows: a card is made only once its row comes into view (the viewport and one card's
// height either side), and the first and the last card always exist, so that Tab from either side enters the
// group and every card that takes the focus (and is scrolled into view by it) brings its neighbours. A card once
// made stays until its device goes. Each row is as tall as the cards of its shape (a caption line or none, tools
// or none), learnt from the first card of that shape.
#include <map>
#include <vector>

#include <QWidget>

#include "app/support/list_model.hpp"
#include "app/workbench/device_page_model.hpp"

namespace zv::app::workbench::ui {

class DeviceCardView;

class DeviceCardColumn : public QWidget {
  Q_OBJECT

 public:
  using CardList = support::ListModel<DeviceCard, QString>;

  // list follows cards; Tab reaches the cards' controls after firstStop, in row order.
  DeviceCardColumn(DevicePageModel& model, const CardList& list, const support::Property<std::vector<DeviceCard>>& cards,
                   QWidget* firstStop, QWidget* parent = nullptr);
  // The card of row, or null while it is not made.
  DeviceCardView* card(int row) const;
  // Makes the cards whose rows are in view; called whenever what shows of the column may have changed.
  void revealCards();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void insertRows(int first, int last);
  void removeRows(int first, int last);
  void moveRow(int from, int to);
  void updateRows(int first, int last);
  DeviceCardView* make(int row);
  // Row heights and tops from the rows' shapes; the made cards placed at them.
  void layoutRows();
  void placeCard(int row);
  // The column's part that its ancestors leave in view, in its own coordinates, counted at its full height.
  QRect shownArea() const;
  // Raises the made cards in row order (the accessible tree's order) and chains their controls for Tab.
  void orderCards();

  DevicePageModel& model_;
  const CardList& list_;
  QWidget* firstStop_;
  std::vector<DeviceCardView*> cards_;  // per row; null while not made
  std::vector<int> tops_;               // per row, and the column's height last
  std::map<int, int> shapeHeights_;     // shape -> card height
  bool ordered_ = true;  // the made cards in row order among the children and for Tab
  int minimumWidth_ = 0;
  int hintWidth_ = 0;
};

}  // namespace zv::app::workbench::ui
