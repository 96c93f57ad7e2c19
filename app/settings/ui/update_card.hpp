#pragma once
// The update card: the header with the running version and the control the state offers, and the body the
// state shows (up to date, the offer, the download with its progress, the verification, the installation, the
// hand-over to a manual installation, a failure with its retry). Drawn again from the update manager's state at
// every change; the buttons call the manager.
#include <QWidget>

#include "app/settings/update_card_view.hpp"
#include "app/settings/update_source.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace zv::app::settings::ui {

class UpdateCard : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateCard(UpdateSource& updates, QWidget* parent = nullptr);

 private:
  void showView(const UpdateCardView& view);
  QWidget* trailingControl(const UpdateCardView& view);
  QWidget* body(const UpdateCardView& view);

  UpdateSource& updates_;
  QHBoxLayout* header_;
  QWidget* trailing_ = nullptr;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
};

}  // namespace zv::app::settings::ui
