#pragma once
// The sign-in panel's model: the panel's own fields (the e-mail form unfolded, the mode, the inputs, the reset
// arrow's turns), the view it shows (recomputed from those and the service's sign-in state on every change), and
// its actions, each one call of the account actions. The panel never navigates: a sign-in stores the token and
// the main window's screen rule moves on. Main thread.
#include <functional>

#include <QObject>
#include <QString>

#include "app/account/account_actions.hpp"
#include "app/bridge/core_service.hpp"
#include "app/support/property.hpp"
#include "app/workbench/sign_in_rules.hpp"

namespace zv::app::workbench {

class SignInModel : public QObject {
  Q_OBJECT

 public:
  // describeDevice: this machine's description at the moment of a sign-in call.
  SignInModel(bridge::ZVCoreService& core, account::AccountActions& actions,
              std::function<bridge::SavedPresenceSpec()> describeDevice, QObject* parent = nullptr);

  support::Property<bool> showEmailAuth{false};
  support::Property<bool> isRegisterMode{false};
  support::Property<bool> showPasswordPlain{false};
  support::Property<double> authRefreshSpinDegrees{0};
  support::Property<QString> passwordInput;
  support::Property<QString> displayNameInput;
  support::Property<QString> verificationCodeInput;
  // Everything the panel shows, derived from the fields above and the service's state.
  const support::Property<SignInView>& view() const { return view_; }
  // The e-mail field's text is the service's address.
  const support::Property<QString>& email() const { return core_.preferences.email; }

  void signInWithBrowser();
  void toggleEmailAuth();
  void resetAuthState();
  void chooseMode(bool registerMode);
  // The code field's text after an edit: kept as the filter leaves it.
  void editVerificationCode(const QString& typed);
  void setEmail(const QString& email);
  void sendCode();
  void togglePasswordPlain();
  // Does nothing while the submit is disabled.
  void submit();

 private:
  SignInInputs inputs() const;
  void recompute();

  bridge::ZVCoreService& core_;
  account::AccountActions& actions_;
  std::function<bridge::SavedPresenceSpec()> describeDevice_;
  support::Property<SignInView> view_;
};

}  // namespace zv::app::workbench
