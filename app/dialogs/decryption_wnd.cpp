/*
 * Shows a masked password prompt, worded for a device or a backup, and keeps the text only when OK
 * is clicked. AskPassword builds the prompt on the stack, runs it modally through Open, and
 * returns a deep copy of the password before the destructor overwrites the dialog's own buffer.
 */
#include "app/dialogs/decryption_wnd.h"

#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "ui_DecryptionWnd.h"

namespace retrivo::app {

CDecryptionWnd::CDecryptionWnd(QWidget* owner, PasswordWording wording)
    : CPopUpWnd(owner, "DecryptionWnd"),
      ui_(std::make_unique<Ui::DecryptionWnd>()),
      wording_(wording) {
  ui_->setupUi(this);
  SetCaption(ui_->CaptionBar, ui_->closebtn);
  ui_->EditPassword->setEchoMode(QLineEdit::Password);
  ui_->EditPassword->setMaxLength(kMaxPasswordLength);
  ui_->LblPassword->setBuddy(ui_->EditPassword);

  const LanguageTable& language = LanguageTable::Instance();
  ApplyLanguageSection(this, language.Section(WindowName()), LanguageForm::kPopup);
  // Set after the section is applied, so this message replaces any text the section gave
  // Description.
  ui_->Description->setText(
      language.Message(wording_ == PasswordWording::kDevice ? "MSG0601" : "MSG0602"));
  setWindowTitle(ui_->Title->text());
  ui_->EditPassword->setFocus();

  connect(ui_->BtnOK, &QPushButton::clicked, this, [this] {
    // Cancel, close and Escape skip this, so password_ stays empty on those answers.
    password_ = ui_->EditPassword->text();
    done(kResultOk);
  });
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &CPopUpWnd::reject);
}

CDecryptionWnd::~CDecryptionWnd() {
  // The caller has its copy; this one is overwritten before it is freed.
  password_.fill(QChar('\0'));
}

std::optional<QString> AskPassword(QWidget* owner, PasswordWording wording) {
  CDecryptionWnd prompt(owner, wording);
  if (prompt.Open(550, 200) != kResultOk) return std::nullopt;
  return QString(prompt.Password().data(), prompt.Password().size());  // a deep copy
}

}  // namespace retrivo::app
