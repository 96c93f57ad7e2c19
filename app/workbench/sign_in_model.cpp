#include "app/workbench/sign_in_model.hpp"

namespace zv::app::workbench {

SignInModel::SignInModel(bridge::ZVCoreService& core, account::AccountActions& actions,
                         std::function<bridge::SavedPresenceSpec()> describeDevice, QObject* parent)
    : QObject(parent), core_(core), actions_(actions), describeDevice_(std::move(describeDevice)) {
  const auto again = [this](const auto&) { recompute(); };
  core_.signIn.isBusyAuth.observe(this, again);
  core_.signIn.authError.observe(this, again);
  core_.signIn.isSendingRegisterCode.observe(this, again);
  core_.signIn.registerCodeCooldown.observe(this, again);
  core_.signIn.registerCodeNotice.observe(this, again);
  core_.preferences.email.observe(this, again);
  showEmailAuth.observe(this, again);
  isRegisterMode.observe(this, again);
  passwordInput.observe(this, again);
  verificationCodeInput.observe(this, again);
  recompute();
}

SignInInputs SignInModel::inputs() const {
  return SignInInputs{core_.signIn.isBusyAuth.get(),
                      core_.signIn.authError.get(),
                      showEmailAuth.get(),
                      isRegisterMode.get(),
                      core_.preferences.email.get(),
                      passwordInput.get(),
                      verificationCodeInput.get(),
                      core_.signIn.isSendingRegisterCode.get(),
                      core_.signIn.registerCodeCooldown.get(),
                      core_.signIn.registerCodeNotice.get()};
}

void SignInModel::recompute() { view_.set(signInView(inputs())); }

void SignInModel::signInWithBrowser() { actions_.authenticateWithAppleWeb(describeDevice_()); }

void SignInModel::toggleEmailAuth() {
  showEmailAuth.set(!showEmailAuth.get());
  core_.signIn.authError.set(std::nullopt);
}

void SignInModel::resetAuthState() {
  authRefreshSpinDegrees.set(authRefreshSpinDegrees.get() + 360);
  actions_.resetAuthState();
}

void SignInModel::chooseMode(bool registerMode) {
  isRegisterMode.set(registerMode);
  core_.signIn.authError.set(std::nullopt);
  if (!registerMode) core_.signIn.registerCodeNotice.set(std::nullopt);
}

void SignInModel::editVerificationCode(const QString& typed) {
  verificationCodeInput.set(filterVerificationCode(typed));
}

void SignInModel::setEmail(const QString& email) { core_.preferences.email.set(email); }

void SignInModel::sendCode() {
  if (view_.get().canSendCode) actions_.sendRegisterVerificationCode();
}

void SignInModel::togglePasswordPlain() { showPasswordPlain.set(!showPasswordPlain.get()); }

void SignInModel::submit() {
  if (!view_.get().submitEnabled) return;
  actions_.authenticate(isRegisterMode.get(), passwordInput.get(), displayNameInput.get(),
                        verificationCodeInput.get(), describeDevice_());
}

}  // namespace zv::app::workbench
