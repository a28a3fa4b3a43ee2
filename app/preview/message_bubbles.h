// The message-list view of the preview: a conversation or a WhatsApp chat as
// speech bubbles.
//
//   +-------------------------------------------+
//   |   -------------- Messages --------------   |   the header row
//   |  2024-01-02 10:00:00 Ann:                 |   received: left, grey bubble
//   |  ( Hello there                 )          |
//   |                 2024-01-02 10:01:00 Me:   |   sent: right, accent bubble
//   |          (                 Hi Ann! )      |
//   +-------------------------------------------+
//
// A deleted message's text is drawn in the deleted colour. Rows are measured
// once per width (word wrap), so long conversations scroll smoothly; the list
// lays them out in batches.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

#include "model/records.h"

namespace retrivo::app {

struct Bubble {
  QString header;  // "<date> Me:" or "<date> <name or number>:"; the top row: its title
  QString text;
  bool sent = false;
  bool deleted = false;
  bool title = false;  // the "Messages" header row
};

// "<date> Me:" for the owner's messages, else "<date> <name>:" with the
// contact name, or the address (number) when there is none.
[[nodiscard]] Bubble BubbleOf(const MessageItem& message, const QString& me);
[[nodiscard]] Bubble BubbleOf(const WhatsAppMessage& message, const QString& me);

class MessageListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { kHeaderRole = Qt::UserRole + 1, kSentRole, kDeletedRole, kTitleRole };

  using QAbstractListModel::QAbstractListModel;

  void SetBubbles(std::vector<Bubble> bubbles);
  void Clear() { SetBubbles({}); }
  [[nodiscard]] const std::vector<Bubble>& Bubbles() const { return bubbles_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Bubble> bubbles_;
};

class MessageBubbleDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The bubble's text rectangle for a row of `width` (exposed for tests).
  [[nodiscard]] static QRect TextRect(const QStyleOptionViewItem& option, const QString& text,
                                      bool sent, int width);
};

}  // namespace retrivo::app
