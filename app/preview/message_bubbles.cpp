/*
 * Builds speech bubbles from message records and draws them in a list view. BubbleOf turns an SMS
 * or WhatsApp record into a Bubble, and MessageListModel serves rows by calling a BubbleSource on
 * demand and caching the results. MessageBubbleDelegate measures and paints each row. sizeHint and
 * paint both go through TextRect and LayOutText with the same wrap mode, so the height a row is
 * given matches the text drawn in it. The delegate casts the index's model to MessageListModel, so
 * it belongs only on views showing that model.
 */
#include "app/preview/message_bubbles.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/language/language_table.h"
#include "app/skin/skin_style.h"
#include "engine/selection/text_formatters.h"

namespace retrivo::app {
namespace {

constexpr int kOuterMargin = 15;   // left, right, top of each element
constexpr int kHeaderHeight = 20;  // the header label above a bubble
constexpr int kHeaderGap = 5;
constexpr int kTextMarginX = 10;  // inside the bubble
constexpr int kTextMarginY = 8;
constexpr int kTailInset = 10;  // the bubble's side towards its speaker
constexpr int kTitleHeight = 20;
// Example: a 500 px row leaves 470 after the outer margins, so a bubble is at most 376 px wide and
// its text at most 346.
constexpr double kBubbleShare = 0.8;  // a bubble takes at most this much of the width
constexpr QColor kReceivedText{0x4D, 0x4D, 0x4D};
constexpr QColor kTitleColour{0xD7, 0xD7, 0xD7};

QString DeletedWord() {
  const LanguageTable& language = LanguageTable::Instance();
  // Looked up on each call, so a language switch shows in the next read.
  return LanguageTable::Text(language.Section("DataList"), QStringLiteral("Deleted"));
}

QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Example: date "2024-01-02 10:00:00" and "Ann" give "2024-01-02 10:00:00 Ann:".
QString Header(const std::string& date, const QString& who) {
  return QStringLiteral("%1 %2:").arg(Q(date), who);
}

// Lays `text` out at most `width` wide, breaking between words, and inside a
// word only when it is longer than a line (addresses, links). Returns the
// size it takes; with a painter, also draws it at `origin`.
QSize LayOutText(const QString& text, const QFont& font, int width, QPainter* painter = nullptr,
                 QPointF origin = {}) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  qreal widest = 0;
  // Each line gets the full width; height sums the line heights and widest tracks the longest
  // natural line, so short text yields a narrow bubble.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  // Drawing reuses this same layout, so painted lines break exactly where they were measured.
  if (painter != nullptr) layout.draw(painter, origin);
  // Rounded up so the returned box is never smaller than the fractional size that was laid out.
  return {static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height))};
}

}  // namespace

Bubble BubbleOf(const MessageItem& message, const QString& me) {
  Bubble bubble;
  bubble.sent = message.outgoing != 0;
  bubble.deleted = message.deleted != 0;
  // An empty contact name falls back to the address.
  const std::string& who = message.contactName.empty() ? message.address : message.contactName;
  bubble.header = Header(message.date, bubble.sent ? me : Q(who));
  // MessageShownText gives the body for SMS records; the WhatsApp overload uses the text field as
  // it is.
  bubble.text = Q(MessageShownText(message));
  return bubble;
}

Bubble BubbleOf(const WhatsAppMessage& message, const QString& me) {
  Bubble bubble;
  bubble.sent = message.fromMe != 0;
  bubble.deleted = message.deleted != 0;
  const std::string& who = message.senderName.empty() ? message.senderNumber : message.senderName;
  bubble.header = Header(message.date, bubble.sent ? me : Q(who));
  bubble.text = Q(message.text);
  return bubble;
}

void MessageListModel::SetSource(size_t count, BubbleSource source) {
  beginResetModel();
  // A view's rows are ints.
  count_ = std::min<size_t>(count, static_cast<size_t>(std::numeric_limits<int>::max()));
  source_ = std::move(source);
  // The cache is dropped with the old source, since its rows belonged to that source.
  cache_.clear();
  endResetModel();
}

void MessageListModel::SetBubbles(std::vector<Bubble> bubbles) {
  const size_t count = bubbles.size();
  // The vector moves into the lambda that becomes the source; BubbleAt's range check keeps each
  // row below its size.
  SetSource(count, [bubbles = std::move(bubbles)](size_t row) { return bubbles[row]; });
}

Bubble MessageListModel::BubbleAt(size_t row) const {
  // Rows out of range and a missing source give an empty bubble without calling source_.
  if (row >= count_ || !source_) return {};
  if (const auto found = cache_.find(row); found != cache_.end()) return found->second;
  // When the cache is full, the whole cache is cleared rather than one entry, so at most
  // kCachedBubbles bubbles are held; because cache_ is mutable, this const method can fill it.
  if (cache_.size() >= kCachedBubbles) cache_.clear();
  return cache_.emplace(row, source_(row)).first->second;
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root index has rows.
  return parent.isValid() ? 0 : static_cast<int>(count_);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Bubble bubble = BubbleAt(static_cast<size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:  // what a screen reader reads: who, when, what
      // The title row reads only its header; other rows read the header, a space, then the text.
      return bubble.title ? bubble.header : bubble.header + QLatin1Char(' ') + bubble.text;
    case kHeaderRole:
      return bubble.header;
    case kSentRole:
      return bubble.sent;
    case kDeletedRole:
      return bubble.deleted;
    case kTitleRole:
      return bubble.title;
    case Qt::ForegroundRole:
      // Only deleted rows set a foreground; other rows leave it to the view.
      return bubble.deleted ? QVariant(kDeletedColour) : QVariant();
    case Qt::AccessibleDescriptionRole:  // the colour, in words
      return bubble.deleted ? DeletedWord() : QString();
    default:
      return {};
  }
}

QRect MessageBubbleDelegate::TextRect(const QStyleOptionViewItem& option, const QString& text,
                                      bool sent, int width) {
  // The 40 px floors keep textMax positive, at least 10, for very narrow rows.
  const int available = std::max(40, width - 2 * kOuterMargin);
  const int bubbleMax = std::max(40, static_cast<int>(available * kBubbleShare));
  const int textMax = bubbleMax - 2 * kTextMarginX - kTailInset;
  const QSize measured = LayOutText(text, option.font, textMax);
  const int bubbleWidth = measured.width() + 2 * kTextMarginX + kTailInset;
  // A sent bubble ends at the right outer margin; a received one starts at the left margin.
  const int left = sent ? kOuterMargin + available - bubbleWidth : kOuterMargin;
  const int top = kOuterMargin + kHeaderHeight + kHeaderGap;
  // The text is inset by kTextMarginX, plus the tail inset on the left of a received bubble; the
  // height is at least one line, so empty text still gets a bubble.
  return QRect(left + kTextMarginX + (sent ? 0 : kTailInset), top + kTextMarginY, measured.width(),
               std::max(measured.height(), option.fontMetrics.height()));
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Uses the viewport width so the measured wrap matches the painted row width; without a view,
  // the width is at least 240 px.
  const int width =
      view != nullptr ? view->viewport()->width() : std::max(option.rect.width(), 240);
  // Title rows get a fixed height without measuring any text.
  if (index.data(MessageListModel::kTitleRole).toBool()) return {width, kTitleHeight + 10};
  const auto* model = static_cast<const MessageListModel*>(index.model());
  const Bubble bubble = model->BubbleAt(static_cast<size_t>(index.row()));
  // TextRect is in row coordinates, so its bottom plus the lower text margin and 2 px is the row
  // height.
  const QRect text = TextRect(option, bubble.text, bubble.sent, width);
  // (TextRect is measured with the same layout that paints.)
  return {width, text.bottom() + kTextMarginY + 2};
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // save and restore bracket every pen and hint change, including the early return for title rows.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  const QPalette& palette = option.palette;
  if (index.data(MessageListModel::kTitleRole).toBool()) {
    painter->setPen(kTitleColour);
    painter->drawText(row, Qt::AlignCenter, index.data(MessageListModel::kHeaderRole).toString());
    painter->restore();
    return;
  }
  const auto* model = static_cast<const MessageListModel*>(index.model());
  const Bubble bubble = model->BubbleAt(static_cast<size_t>(index.row()));
  // Header above the bubble, on the speaker's side.
  const QRect header(row.left() + kOuterMargin, row.top() + kOuterMargin,
                     row.width() - 2 * kOuterMargin, kHeaderHeight);
  painter->setPen(palette.color(QPalette::PlaceholderText));
  // The header is elided to one line so a long name does not overflow the row.
  painter->drawText(header, (bubble.sent ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(bubble.header, Qt::ElideRight, header.width()));
  // The bubble.
  QRect text = TextRect(option, bubble.text, bubble.sent, row.width());
  // Moves the row-relative text box into view coordinates.
  text.translate(row.left(), row.top());
  // Grows the text box back out to the bubble: the margins on every side, plus the tail inset on
  // the speaker's side.
  QRect shape = text.adjusted(-kTextMarginX - (bubble.sent ? 0 : kTailInset), -kTextMarginY,
                              kTextMarginX + (bubble.sent ? kTailInset : 0), kTextMarginY);
  QPainterPath path;
  path.addRoundedRect(shape, 13, 13);
  const bool dark = IsDarkPalette(palette);
  // Sent bubbles use the accent whatever the palette; received ones pick their fill by whether the
  // palette is dark.
  const QColor fill =
      bubble.sent ? kDeviceAccent : (dark ? QColor(0x3A, 0x3F, 0x47) : QColor(0xEC, 0xEE, 0xF1));
  painter->fillPath(path, fill);
  // A deleted bubble also gets an outline in the deleted colour.
  if (bubble.deleted) painter->strokePath(path, QPen(kDeletedColour, 2));
  QColor ink = bubble.sent ? QColor(Qt::white) : (dark ? QColor(0xE6, 0xE6, 0xE6) : kReceivedText);
  // On a sent bubble, deleted text uses its own fixed colour instead of kDeletedColour.
  if (bubble.deleted) ink = bubble.sent ? QColor(0xFF, 0xD3, 0xA8) : kDeletedColour;
  painter->setPen(ink);
  // No measured line is wider than the rounded-up widest line, so this width, one pixel more,
  // keeps the same line breaks.
  LayOutText(bubble.text, option.font, text.width() + 1, painter, text.topLeft());
  painter->restore();
}

}  // namespace retrivo::app
