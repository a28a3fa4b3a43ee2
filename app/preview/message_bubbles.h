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
// lays them out in batches. A conversation can hold hundreds of thousands of
// messages: the model makes a bubble only when the view asks for its row,
// from the conversation's record list, and keeps just the last few thousand.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <unordered_map>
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

  // Makes bubble `row` (0 = the title row) when it is asked for.
  using BubbleSource = std::function<Bubble(size_t row)>;

  using QAbstractListModel::QAbstractListModel;

  void SetSource(size_t count, BubbleSource source);
  void SetBubbles(std::vector<Bubble> bubbles);
  void Clear() { SetSource(0, {}); }

  [[nodiscard]] size_t Count() const { return count_; }
  [[nodiscard]] Bubble BubbleAt(size_t row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  static constexpr size_t kCachedBubbles = 4096;

  size_t count_ = 0;
  BubbleSource source_;
  mutable std::unordered_map<size_t, Bubble> cache_;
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
