/*
 * Drives the preview pane: it switches between a read-only text view, a message-bubble list and a
 * contact card, and fills whichever one a selected row needs. For a media row, PreviewMedia copies
 * the stored file out through the source, either directly or inside the modal extraction window
 * for large files, and records its output path and kind. OnPreviewReady then inserts a picture
 * into the text view, retrying on a timer while the file is unreadable, or starts an external
 * player process for sound or video. Init must run before any Show or Preview call, because
 * ShowView uses the controls, the card and the model it creates without null checks.
 */
#include "app/preview/preview_wnd.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>
#include <system_error>

#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/main_window/main_wnd.h"
#include "app/preview/message_bubbles.h"
#include "app/preview/preview_process_wnd.h"
#include "app/skin/skin_style.h"
#include "app/startup/player_processes.h"
#include "engine/source/recovery_source.h"
#include "ui_ContactInfo.h"

namespace retrivo::app {
namespace {

// With a 100 ms interval and six retries, a picture that stays unreadable is given up after about
// 600 ms, and "NoFile" is shown instead.
constexpr int kPictureRetryMs = 100;
constexpr int kPictureRetries = 6;
// Every picture is registered as a document resource under this one URL and referenced by it from
// the image format.
const QUrl kPictureUrl(QStringLiteral("retrivo-preview://picture"));
constexpr QColor kNoteColour{0x40, 0x40, 0x40};
constexpr QColor kSeparatorColour{0xD7, 0xD7, 0xD7};

// Decodes the records' std::string fields as UTF-8 with an explicit length, so embedded NUL bytes
// do not cut the text short.
QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString PreviewText(const char* key) {
  const LanguageTable& language = LanguageTable::Instance();
  return LanguageTable::Text(language.Section("PreviewVtrWnd"), QString::fromLatin1(key));
}

MediaKind KindOf(const std::filesystem::path& output) {
  // The extension is lower-cased first, so "tmp.JPG" is still treated as a picture; any other
  // extension gives kNone and nothing is shown.
  QString extension = QString::fromStdString(output.extension().string()).toLower();
  if (extension == QLatin1String(".jpg")) return MediaKind::kPicture;
  if (extension == QLatin1String(".wav")) return MediaKind::kSound;
  if (extension == QLatin1String(".avi")) return MediaKind::kVideo;
  return MediaKind::kNone;
}

QString PlayerPath(const char* name) {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// The title row, then one bubble per message in stored order.
template <typename Message>
std::vector<Bubble> BubblesOf(const RecordList<Message>& messages) {
  std::vector<Bubble> bubbles;
  // The extra slot is for the title bubble pushed ahead of the messages.
  bubbles.reserve(messages.size() + 1);
  bubbles.push_back(Bubble{PreviewText("MessagesTitle"), {}, false, false, true});
  const QString me = PreviewText("Me");
  for (const Message& message : messages) bubbles.push_back(BubbleOf(message, me));
  return bubbles;
}

}  // namespace

CPreviewVrtWnd::CPreviewVrtWnd(QObject* parent) : QObject(parent) {
  // The timer is only configured here; OnPreviewReady starts it when the first picture insert
  // fails.
  retryTimer_.setInterval(kPictureRetryMs);
  connect(&retryTimer_, &QTimer::timeout, this, &CPreviewVrtWnd::OnPictureRetry);
}

CPreviewVrtWnd::~CPreviewVrtWnd() {
  EndPlayers();
}

void CPreviewVrtWnd::Init(CMainWnd* mainWindow, const PreviewControls& controls) {
  main_ = mainWindow;
  controls_ = controls;
  controls_.previewEdit->setReadOnly(true);
  controls_.previewEdit->setOpenLinks(false);
  controls_.previewEdit->setAccessibleName(QStringLiteral("PreviewEdit"));

  messages_ = new MessageListModel(this);
  QListView* list = controls_.messagesList;
  list->setModel(messages_);
  list->setItemDelegate(new MessageBubbleDelegate(list));
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setLayoutMode(QListView::Batched);
  list->setBatchSize(200);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setUniformItemSizes(false);

  // The card is parented to the preview layout widget and added to its layout, alongside the text
  // view and the list, so that ShowView only has to toggle visibility.
  contactCard_ = new QWidget(controls_.previewLayout);
  contactUi_ = std::make_unique<Ui::ContactInfo>();
  contactUi_->setupUi(contactCard_);
  contactUi_->LblContactPicture->setPixmap(
      TintedPixmap(":/skin/images/category/contact.svg", {48, 48}, kDeviceAccent, contactCard_));
  controls_.previewLayout->layout()->addWidget(contactCard_);
  // ShowView runs before ApplyLanguage, and both need the card that was just created.
  ShowView(View::kRichText);
  ApplyLanguage();
}

void CPreviewVrtWnd::ApplyLanguage() {
  if (contactCard_ == nullptr) return;
  ApplyLanguageSection(contactCard_, LanguageTable::Instance().Section("ContactInfo"));
}

void CPreviewVrtWnd::ShowView(View view) {
  view_ = view;
  controls_.previewEdit->setVisible(view == View::kRichText);
  controls_.messagesList->setVisible(view == View::kMessages);
  contactCard_->setVisible(view == View::kContact);
  // Hidden views are emptied so stale content does not reappear when the user switches back to
  // them.
  if (view != View::kRichText) controls_.previewEdit->clear();
  if (view != View::kMessages) messages_->Clear();
}

void CPreviewVrtWnd::Reset() {
  retryTimer_.stop();
  retries_ = 0;
  lastExtracted_.clear();
  // These guards let Reset run before Init without touching null controls.
  if (contactCard_ != nullptr) ShowView(View::kRichText);
  if (controls_.previewEdit != nullptr) controls_.previewEdit->clear();
  HidePane();
}

void CPreviewVrtWnd::ShowPane(View view) {
  controls_.switchLayout->show();
  controls_.optOnOffPreview->setChecked(true);
  controls_.previewLayout->show();
  ShowView(view);
}

void CPreviewVrtWnd::HidePane() {
  if (controls_.switchLayout == nullptr) return;
  controls_.switchLayout->hide();
  controls_.previewLayout->hide();
  // The blocker keeps this programmatic uncheck from emitting toggled, so handlers connected to
  // the checkbox do not react to it.
  const QSignalBlocker quiet(controls_.optOnOffPreview);
  controls_.optOnOffPreview->setChecked(false);
}

// ---- Media ------------------------------------------------------------------

void CPreviewVrtWnd::PreviewMedia(std::string storedPath, std::string name) {
  if (view_ != View::kRichText) ShowView(View::kRichText);
  if (source_ == nullptr) return;
  // Selecting the same stored path again reuses the output already copied and only signals
  // readiness again; every failure or cancel below clears lastExtracted_, so that selection
  // extracts again.
  if (storedPath == lastExtracted_) {  // the file is there already
    if (main_ != nullptr) emit main_->UM_PREVIEW_READY();
    return;
  }
  lastExtracted_ = storedPath;
  controls_.previewEdit->clear();
  retryTimer_.stop();
  EndPlayers();
  ++extractionsStarted_;
  extractionWindowUsed_ = false;
  kind_ = MediaKind::kNone;
  outputPath_.clear();

  std::error_code error;
  // If the size cannot be read, error is set and the file takes the direct path below. A size of
  // exactly 65536 bytes is also copied directly; 65537 bytes opens the window.
  const uint64_t size = std::filesystem::file_size(storedPath, error);
  Status status = kStatusOk;
  if (!error && size > kPreviewDirectLimit) {
    extractionWindowUsed_ = true;
    CPreviewProcessWnd window(main_ != nullptr ? static_cast<QWidget*>(main_) : nullptr, *source_,
                              storedPath, Q(name));
    // Run blocks in the window's modal loop until the copy ends or the user confirms a cancel.
    if (window.Run() != kResultOk) {
      lastExtracted_.clear();  // cancelled: a later click extracts again
      return;
    }
    status = window.ExtractionStatus();
    outputPath_ = window.OutputPath();
  } else {
    status = source_->ExtractPreview(storedPath, outputPath_, nullptr, 0);
  }
  if (status != kStatusOk) {
    lastExtracted_.clear();
    outputPath_.clear();
  }
  // The kind comes from the extension of the output path, not of the stored path, so a stored HEIC
  // picture with a ".jpg" output is treated as a picture.
  kind_ = outputPath_.empty() ? MediaKind::kNone : KindOf(outputPath_);
  if (main_ != nullptr) {
    emit main_->UM_PREVIEW_READY();
  } else {
    // With no main window to carry the signal, the file is shown at once.
    OnPreviewReady();
  }
}

void CPreviewVrtWnd::OnPreviewReady() {
  // A new result replaces the old text and stops any retry timer still running from a previous
  // picture.
  controls_.previewEdit->clear();
  retryTimer_.stop();
  switch (kind_) {
    case MediaKind::kPicture:
      if (!InsertPicture()) {
        retries_ = 0;
        retryTimer_.start();
      }
      break;
    case MediaKind::kSound:
      PlaySound();
      break;
    case MediaKind::kVideo:
      PlayVideo();
      break;
    case MediaKind::kNone:
      break;
  }
}

bool CPreviewVrtWnd::InsertPicture() {
  QImageReader reader(QString::fromStdString(outputPath_.string()));
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  // An image that is null or at most 2 pixels in either dimension counts as not yet readable, so
  // the caller starts or keeps the retry timer.
  if (image.isNull() || image.width() <= 2 || image.height() <= 2) return false;
  QTextDocument* document = controls_.previewEdit->document();
  document->addResource(QTextDocument::ImageResource, kPictureUrl, image);
  // The picture is only ever scaled down. For example, a viewport 424 pixels wide gives room 400,
  // so a 1600×1200 image gets scale 0.25 and is shown at 400×300, while a 300×200 image keeps
  // scale 1. The floor of 40 covers a viewport that has not been laid out yet.
  const int room = std::max(40, controls_.previewEdit->viewport()->width() - 24);
  QTextImageFormat format;
  format.setName(kPictureUrl.toString());
  const double scale = std::min(1.0, static_cast<double>(room) / image.width());
  format.setWidth(image.width() * scale);
  format.setHeight(image.height() * scale);
  QTextCursor cursor(document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignCenter);
  cursor.setBlockFormat(centred);
  cursor.insertImage(format);
  return true;
}

void CPreviewVrtWnd::OnPictureRetry() {
  if (InsertPicture()) {
    retryTimer_.stop();
    return;
  }
  // A failed tick only counts; the timer keeps running until the sixth failure.
  if (++retries_ < kPictureRetries) return;
  retryTimer_.stop();
  controls_.previewEdit->clear();
  AppendCentred(PreviewText("NoFile"));
}

void CPreviewVrtWnd::AppendCentred(const QString& text) {
  QTextCursor cursor(controls_.previewEdit->document());
  cursor.movePosition(QTextCursor::End);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignCenter);
  cursor.setBlockFormat(centred);
  cursor.insertText(text);
  cursor.insertBlock();
}

// ---- Players ----------------------------------------------------------------

void CPreviewVrtWnd::EndPlayers() {
  // Both players are ended, so starting one kind of media also stops the other.
  for (std::unique_ptr<QProcess>* player : {&videoPlayer_, &soundPlayer_}) {
    if (*player == nullptr) continue;
    (*player)->disconnect(this);
    // Disconnecting first matters: killing the video player emits finished, and with its handlers
    // still connected that would show the "cannot play" message for a file the user simply left.
    if ((*player)->state() != QProcess::NotRunning) {
      (*player)->kill();  // this process id only
      (*player)->waitForFinished(1000);
    }
    // reset destroys the QProcess only after the wait of up to 1000 ms, so the object is not
    // deleted while its process is still running.
    player->reset();
  }
}

void CPreviewVrtWnd::PlaySound() {
  EndPlayers();
  soundPlayer_ = std::make_unique<QProcess>();
  soundPlayer_->setProgram(PlayerPath("player1"));
  soundPlayer_->setArguments({QString::fromStdString(outputPath_.string())});
  soundPlayer_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The sound player's standard output is discarded while its errors go to this program's stderr;
  // only FailedToStart shows MSG1207.
  soundPlayer_->setStandardOutputFile(QProcess::nullDevice());
  QProcess* player = soundPlayer_.get();
  connect(player, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      (void)CMessageBox::Show(kMessageBoxInformation, main_, QString(),
                              LanguageTable::Instance().Message("MSG1207"), 550, 200);
    }
  });
  player->start();
  RegisterPlayer(player);
}

void CPreviewVrtWnd::PlayVideo() {
  EndPlayers();
  videoPlayer_ = std::make_unique<QProcess>();
  videoPlayer_->setProgram(PlayerPath("player"));
  // The command line the video player has always taken; it keeps what it
  // needs and ignores the rest.
  videoPlayer_->setArguments({"-aspect", "16:9", "-vo", "direct3d", "-lavdopts", "threads=4",
                              "-geometry", "845:260", "-x", "326", "-y", "189",
                              QString::fromStdString(outputPath_.string())});
  // Channels are merged so that a position written to stderr also reaches the "%" check.
  videoPlayer_->setProcessChannelMode(QProcess::MergedChannels);
  QProcess* player = videoPlayer_.get();
  // The flag is shared by both handlers below and kept alive by their captures as long as the
  // connections exist.
  auto playing = std::make_shared<bool>(false);
  // The player writes its position with a "%" as soon as it plays; a player
  // that ends, or never starts, without one cannot play the file.
  connect(player, &QProcess::readyReadStandardOutput, this, [player, playing] {
    if (player->readAllStandardOutput().contains('%')) *playing = true;
  });
  // failed runs both on finished and on FailedToStart, and setting the flag makes sure the message
  // is shown at most once for one player.
  const auto failed = [this, playing] {
    if (*playing) return;
    *playing = true;  // tell it once
    (void)CMessageBox::Show(kMessageBoxInformation, main_, QString(),
                            LanguageTable::Instance().Message("MSG1207"), 550, 200);
  };
  connect(player, &QProcess::finished, this, failed);
  connect(player, &QProcess::errorOccurred, this, [failed](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) failed();
  });
  player->start();
  RegisterPlayer(player);
}

// ---- Notes, conversations, contacts -----------------------------------------

void CPreviewVrtWnd::ShowNote(const NoteItem& note) {
  ShowView(View::kRichText);
  QTextBrowser* edit = controls_.previewEdit;
  edit->clear();
  QTextCursor cursor(edit->document());
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignCenter);
  QTextBlockFormat left;
  left.setAlignment(Qt::AlignLeft);
  QTextCharFormat separator;
  separator.setForeground(kSeparatorColour);
  cursor.setBlockFormat(centred);
  cursor.insertText(QStringLiteral("  ---------------------------------------------------  "),
                    separator);
  QTextCharFormat body;
  // On a dark palette the text uses the palette's own colour, because the fixed grey would be hard
  // to read; deleted notes always use kDeletedColour.
  QColor ink = IsDarkPalette(edit->palette()) ? edit->palette().color(QPalette::Text) : kNoteColour;
  body.setForeground(note.deleted != 0 ? kDeletedColour : ink);
  const QString indent(4, QLatin1Char(' '));
  const auto line = [&](const QString& text) {
    cursor.insertBlock(left);
    cursor.insertText(text, body);
  };
  line(PreviewText("NoteTitle"));
  line(indent + Q(note.title));
  line(PreviewText("NoteBody"));
  const QStringList lines = Q(note.body).split(QLatin1Char('\n'));
  // Only the first body line gets the indent. For example, a body of "a\nb" gives the lines "
  // a" and "b".
  for (qsizetype i = 0; i < lines.size(); ++i) line((i == 0 ? indent : QString()) + lines[i]);
  // Moving the cursor to the start scrolls the view back to the top of the note.
  edit->moveCursor(QTextCursor::Start);
}

void CPreviewVrtWnd::ShowConversation(const RecordList<MessageItem>& messages) {
  ShowBubbles(BubblesOf(messages));
}

void CPreviewVrtWnd::ShowChat(const RecordList<WhatsAppMessage>& messages) {
  ShowBubbles(BubblesOf(messages));
}

void CPreviewVrtWnd::ShowBubbles(std::vector<Bubble> bubbles) {
  ShowView(View::kMessages);
  messages_->SetBubbles(std::move(bubbles));
  controls_.messagesList->scrollToTop();
}

void CPreviewVrtWnd::ShowContact(const ContactItem& contact) {
  ShowView(View::kContact);
  // An invalid colour makes paint clear the style sheet, so a label recoloured for a deleted
  // contact goes back to the default colour.
  const QColor ink = contact.deleted != 0 ? kDeletedColour : QColor();
  const auto paint = [&ink](QLabel* label) {
    label->setStyleSheet(ink.isValid() ? QStringLiteral("color: %1;").arg(ink.name()) : QString());
  };
  contactUi_->TxtUserName->setText(Q(contact.name));
  paint(contactUi_->TxtUserName);
  const std::pair<QLabel*, QLabel*> rows[] = {
      {contactUi_->LblPhoneDesc, contactUi_->TxtPhone},
      {contactUi_->LblEmailDesc, contactUi_->TxtEmail},
      {contactUi_->LblAddressDesc, contactUi_->TxtAddress},
      {contactUi_->LblUrlDesc, contactUi_->TxtUrl},
      {contactUi_->LblSocialDesc, contactUi_->TxtSocial},
      {contactUi_->LblCompanyDesc, contactUi_->TxtCompany}};
  // This array must stay in the same order as rows; each value fills the label pair at the same
  // index.
  const std::string* values[] = {&contact.phones, &contact.email,  &contact.address,
                                 &contact.url,    &contact.social, &contact.company};
  for (size_t i = 0; i < std::size(rows); ++i) {
    // A field that is empty hides both its caption and its value; the name row is never hidden.
    const bool empty = values[i]->empty();
    rows[i].first->setVisible(!empty);
    rows[i].second->setVisible(!empty);
    rows[i].second->setText(Q(*values[i]));
    paint(rows[i].second);
  }
}

}  // namespace retrivo::app
