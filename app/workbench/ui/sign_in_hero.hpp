#pragma once
// The sign-in panel's left half: the product on the dark hero gradient with two soft glows, its three features
// and the encryption footer. Everything is clipped to the hero, so the glows never spill onto the sign-in side.
#include <QWidget>

namespace zv::app::workbench::ui {

class SignInHero : public QWidget {
  Q_OBJECT

 public:
  explicit SignInHero(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zv::app::workbench::ui
