// CMessageBox: the program's five message boxes.
//
//   kind  layout                      icon            buttons        default title
//   0     MessageBox_Error.ui         error           OK             MSG0401
//   1     MessageBox_Confirm.ui       confirmation    OK, Cancel     MSG0402
//   2     MessageBox_Information.ui   information     OK             MSG0403
//   3     MessageBox_Warning.ui       warning         OK             MSG0405
//   4     MessageBox_Question.ui      question        OK, Cancel     MSG0404
//
// Any other kind is an Error box. Show answers 1 for "okbtn", 2 for
// "cancelbtn", "closebtn", Escape or a close. The section "MessageBox"
// gives the buttons' texts; a null title means the default title.
#pragma once

#include "app/dialogs/popup_wnd.h"

class QLabel;

namespace retrivo::app {

enum MessageBoxKind : int {
  kMessageBoxError = 0,
  kMessageBoxConfirm = 1,
  kMessageBoxInformation = 2,
  kMessageBoxWarning = 3,
  kMessageBoxQuestion = 4,
};

class CMessageBox : public CPopUpWnd {
  Q_OBJECT

 public:
  CMessageBox(int kind, QWidget* owner, const QString& title, const QString& text);

  static int Show(int kind, QWidget* owner, const QString& title, const QString& text, int width,
                  int height);

  [[nodiscard]] int Kind() const { return kind_; }
  [[nodiscard]] QString Title() const;
  [[nodiscard]] QString Text() const;

 private:
  int kind_;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace retrivo::app
