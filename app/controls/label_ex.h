// CLabelExUI ("LabelEx"): a label whose text format can be set (the speech
// bubbles set word wrapping) and that draws with the enabled or disabled
// text colour it is given, falling back to the palette's.
#pragma once

#include <QColor>
#include <QLabel>

namespace retrivo::app {

class CLabelExUI : public QLabel {
  Q_OBJECT

 public:
  explicit CLabelExUI(QWidget* parent = nullptr);

  // Qt::AlignmentFlag values plus word wrapping.
  void SetTextStyle(Qt::Alignment alignment, bool wordWrap);
  void SetTextColor(const QColor& color);
  void SetDisabledTextColor(const QColor& color);
  // Markup (rich text) or plain text.
  void SetShowHtml(bool html);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColour();
  QColor textColor_;
  QColor disabledTextColor_;
};

}  // namespace retrivo::app
