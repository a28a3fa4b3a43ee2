/*
 * Builds one of five message boxes from a kind number. KnownKind folds unknown kinds to Error,
 * kLooks gives that kind's window name, icon and default title key, and BuildLayout sets up the
 * matching layout. The constructor then looks up named child widgets, so a layout without an icon,
 * OK or Cancel button simply goes without them. Show wraps construction and the modal Open into
 * one call that returns 1 or 2.
 */
#include "app/dialogs/message_box.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>

#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "ui_MessageBox_Confirm.h"
#include "ui_MessageBox_Error.h"
#include "ui_MessageBox_Information.h"
#include "ui_MessageBox_Question.h"
#include "ui_MessageBox_Warning.h"

namespace retrivo::app {
namespace {

struct KindLook {
  const char* layout;        // window name of the layout
  const char* icon;          // skin picture
  const char* defaultTitle;  // "Messages" key
};

// Indexed by kind, so the rows must follow the MessageBoxKind values 0 to 4; Warning takes MSG0405
// and Question MSG0404.
constexpr KindLook kLooks[] = {
    {"MessageBox_Error", ":/skin/images/MessageBox/error.svg", "MSG0401"},
    {"MessageBox_Confirm", ":/skin/images/MessageBox/confirmation.svg", "MSG0402"},
    {"MessageBox_Information", ":/skin/images/MessageBox/information.svg", "MSG0403"},
    {"MessageBox_Warning", ":/skin/images/MessageBox/warning.svg", "MSG0405"},
    {"MessageBox_Question", ":/skin/images/MessageBox/question.svg", "MSG0404"},
};

// Example: kind 7 or -1 gives 0, so both the base window name and the layout are the Error ones.
int KnownKind(int kind) {
  return kind >= kMessageBoxError && kind <= kMessageBoxQuestion ? kind : kMessageBoxError;
}

template <typename Layout>
void Build(QDialog* dialog) {
  // The generated layout object is only needed while it creates the widgets, which setupUi parents
  // to the dialog, so it can go out of scope.
  Layout layout;
  layout.setupUi(dialog);
}

void BuildLayout(int kind, QDialog* dialog) {
  switch (kind) {
    case kMessageBoxConfirm:
      return Build<Ui::MessageBox_Confirm>(dialog);
    case kMessageBoxInformation:
      return Build<Ui::MessageBox_Information>(dialog);
    case kMessageBoxWarning:
      return Build<Ui::MessageBox_Warning>(dialog);
    case kMessageBoxQuestion:
      return Build<Ui::MessageBox_Question>(dialog);
    default:
      return Build<Ui::MessageBox_Error>(dialog);
  }
}

}  // namespace

// KnownKind runs in both initialisers because the base class is built before kind_ exists.
CMessageBox::CMessageBox(int kind, QWidget* owner, const QString& title, const QString& text)
    : CPopUpWnd(owner, kLooks[KnownKind(kind)].layout), kind_(KnownKind(kind)) {
  BuildLayout(kind_, this);
  // Unlike the other popups, Enter here reaches the focused button, which starts as okbtn.
  PassEnterToFocus(true);
  title_ = findChild<QLabel*>("title");
  message_ = findChild<QLabel*>("message");
  SetCaption(findChild<QWidget*>("CaptionBar"), findChild<QAbstractButton*>("closebtn"));
  if (auto* icon = findChild<QLabel*>("icon")) {
    icon->setPixmap(QIcon(kLooks[kind_].icon).pixmap(48, 48));
  }
  if (auto* ok = findChild<QAbstractButton*>("okbtn")) {
    connect(ok, &QAbstractButton::clicked, this, [this] { done(kResultOk); });
    ok->setFocus();
  }
  if (auto* cancel = findChild<QAbstractButton*>("cancelbtn")) {
    connect(cancel, &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  }

  const LanguageTable& language = LanguageTable::Instance();
  ApplyLanguageSection(this, language.Section("MessageBox"), LanguageForm::kPopup);
  // Only a null title falls back; an empty, non-null title shows as empty.
  const QString shownTitle = title.isNull() ? language.Message(kLooks[kind_].defaultTitle) : title;
  if (title_ != nullptr) title_->setText(shownTitle);
  if (message_ != nullptr) message_->setText(text);
  setWindowTitle(shownTitle);
}

QString CMessageBox::Title() const {
  return title_ != nullptr ? title_->text() : QString();
}

QString CMessageBox::Text() const {
  return message_ != nullptr ? message_->text() : QString();
}

int CMessageBox::Show(int kind, QWidget* owner, const QString& title, const QString& text,
                      int width, int height) {
  CMessageBox box(kind, owner, title, text);
  return box.Open(width, height);
}

}  // namespace retrivo::app
