/*
 * Implements a QFrame that acts as a radio button. A release inside the card, Space, or the
 * accessible Press action all go through click(), which selects the card through setChecked and
 * emits clicked. setChecked re-polishes the card and its labels for style sheets keyed on the
 * selected property, notifies assistive technology and emits toggled. paintEvent draws from
 * checked_, hovered_ and keyboardFocus_, which the hover and focus handlers keep current.
 */
#include "app/controls/option_card.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace retrivo::app {

COptionCard::COptionCard(QWidget* parent) : QFrame(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void COptionCard::setChecked(bool checked) {
  // Returns early when nothing changes, so toggled fires only on a real change, while click() on
  // an already selected card still emits clicked.
  if (checked_ == checked) return;
  checked_ = checked;
  // Style sheets read the "selected" property: recompute the labels' colours.
  style()->unpolish(this);
  // Unpolishing and polishing makes the style reread the selected property; the labels are
  // repolished as well, so rules that match on the card's property reach them.
  style()->polish(this);
  for (QLabel* label : findChildren<QLabel*>()) {
    label->style()->unpolish(label);
    label->style()->polish(label);
  }
  update();
  // Only the checked flag is marked as changed in the event.
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  emit toggled(checked_);
}

void COptionCard::SetTextLabels(QLabel* title, QLabel* description) {
  title_ = title;
  description_ = description;
}

QString COptionCard::Title() const {
  return title_ != nullptr ? title_->text() : QString();
}

QString COptionCard::Description() const {
  return description_ != nullptr ? description_->text() : QString();
}

void COptionCard::SetAccent(const QColor& accent) {
  accent_ = accent;
  update();
}

void COptionCard::click() {
  setChecked(true);
  emit clicked();
}

void COptionCard::mousePressEvent(QMouseEvent* event) {
  // A left press only arms pressed_ and takes focus; the selection waits for the release, and
  // other buttons go to QFrame.
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  pressed_ = true;
  setFocus(Qt::MouseFocusReason);
}

void COptionCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QFrame::mouseReleaseEvent(event);
  pressed_ = false;
  // A release outside the card cancels the click, as with a push button.
  if (rect().contains(event->position().toPoint())) click();
}

void COptionCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    click();
    return;
  }
  QFrame::keyPressEvent(event);
}

void COptionCard::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QFrame::enterEvent(event);
}

void COptionCard::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QFrame::leaveEvent(event);
}

void COptionCard::focusInEvent(QFocusEvent* event) {
  // Only Tab, Backtab and shortcut focus draw the focus frame; a mouse press focuses with
  // MouseFocusReason and shows none.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                   event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  update();
  QFrame::focusInEvent(event);
}

void COptionCard::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  update();
  QFrame::focusOutEvent(event);
}

void COptionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel so the 1.5-pixel outline is not clipped at the widget edge.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(box, 10, 10);
  if (checked_) {
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, accent_.lighter(112));
    fill.setColorAt(1, accent_.darker(108));
    painter.fillPath(path, fill);
  } else {
    QColor base = palette().color(QPalette::Base);
    // Hover lightens a dark base by 30% and darkens a light one by 4%, so the change shows on
    // either kind of palette.
    if (hovered_) base = base.lightness() < 128 ? base.lighter(130) : base.darker(104);
    painter.fillPath(path, base);
    QColor outline = accent_;
    outline.setAlpha(hovered_ ? 230 : 140);
    painter.setPen(QPen(outline, 1.5));
    painter.drawPath(path);
  }
  if (hasFocus() && keyboardFocus_) {
    QPen focus(palette().color(QPalette::Highlight), 2, Qt::DotLine);
    // On the accent fill the focus frame is white; otherwise it uses the palette's highlight
    // colour.
    painter.setPen(checked_ ? QPen(Qt::white, 2, Qt::DotLine) : focus);
    painter.drawRoundedRect(box.adjusted(4, 4, -4, -4), 7, 7);
  }
}

namespace {

class OptionCardAccessible : public QAccessibleWidget {
 public:
  explicit OptionCardAccessible(COptionCard* card)
      : QAccessibleWidget(card, QAccessible::RadioButton) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return Card()->Title();
    if (kind == QAccessible::Description) return Card()->Description();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = Card()->isChecked();
    return state;
  }

  QStringList actionNames() const override {
    // Press is listed first, ahead of the base widget's actions.
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      Card()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  // The constructor accepts only a COptionCard, so the cast matches the widget it was given.
  COptionCard* Card() const { return static_cast<COptionCard*>(widget()); }
};

}  // namespace

QAccessibleInterface* CreateOptionCardAccessible(COptionCard* card) {
  return new OptionCardAccessible(card);
}

}  // namespace retrivo::app
