// CDecryptionWnd: the password prompt, for a backup file or for a device
// that encrypts its backups.
//
// "Description" reads MSG0601 (device wording) or MSG0602 (backup wording);
// "EditPassword" is masked and takes at most 256 characters. OK ("BtnOK")
// keeps the typed password and answers 1; "BtnCancel", "closebtn" and
// Escape answer 2. Enter does nothing. The caller decides what an empty
// password means. The password lives in memory only; the prompt forgets it
// when it goes.
#pragma once

#include <memory>
#include <optional>

#include "app/dialogs/popup_wnd.h"

namespace Ui {
class DecryptionWnd;
}

namespace retrivo::app {

enum class PasswordWording { kDevice = 0, kBackup = 1 };

inline constexpr int kMaxPasswordLength = 256;

class CDecryptionWnd : public CPopUpWnd {
  Q_OBJECT

 public:
  CDecryptionWnd(QWidget* owner, PasswordWording wording);
  ~CDecryptionWnd() override;

  // The password typed when the prompt answered 1, else empty.
  [[nodiscard]] const QString& Password() const { return password_; }

 private:
  std::unique_ptr<Ui::DecryptionWnd> ui_;
  PasswordWording wording_;
  QString password_;
};

// Runs the prompt (550 x 200). The typed password when the user confirmed,
// nothing when the prompt was cancelled.
[[nodiscard]] std::optional<QString> AskPassword(QWidget* owner, PasswordWording wording);

}  // namespace retrivo::app
