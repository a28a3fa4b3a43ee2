// COptionCard: one of the two start options ("OptIosDevice",
// "OptBackupFile"): a large selectable card with an icon, a title label and
// a description label, in its own colour.
//
// It behaves as a radio button of its group: a click or Space selects it
// (never unselects it) and emits clicked(); the owner unselects the other
// card. Assistive technology sees a radio button named by the title, with
// the description, its checked state and a "Press" action.
#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>

class QAccessibleInterface;
class QLabel;

namespace retrivo::app {

class COptionCard : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool selected READ isChecked WRITE setChecked NOTIFY toggled)

 public:
  explicit COptionCard(QWidget* parent = nullptr);

  [[nodiscard]] bool isChecked() const { return checked_; }
  void setChecked(bool checked);

  // The labels whose texts name the card for assistive technology.
  void SetTextLabels(QLabel* title, QLabel* description);
  [[nodiscard]] QString Title() const;
  [[nodiscard]] QString Description() const;

  // The card's own colour: its fill when selected, its outline otherwise.
  void SetAccent(const QColor& accent);
  [[nodiscard]] QColor Accent() const { return accent_; }

  // Selects the card as a click does.
  void click();

 signals:
  void toggled(bool checked);
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool checked_ = false;
  bool pressed_ = false;
  bool hovered_ = false;
  bool keyboardFocus_ = false;  // focus reached by the keyboard shows a focus frame
  QColor accent_{0x2F, 0x80, 0xED};
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
};

// What assistive technology sees of a card: a radio button (see above).
QAccessibleInterface* CreateOptionCardAccessible(COptionCard* card);

}  // namespace retrivo::app
