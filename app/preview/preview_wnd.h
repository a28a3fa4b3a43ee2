// CPreviewVrtWnd: the preview pane on the right of the scan page
// ("PreviewVtrWnd": "SwitchLayout", "PreviewLayout", "PreviewEdit",
// "MessagesList", "OptOnOffPreview", and the contact card "ContactInfo").
//
//   view            shows                            how
//   --------------  -------------------------------  ---------------------------------
//   rich text       a note, a picture                "PreviewEdit" (QTextBrowser), the
//                                                    picture as a document image
//   message list    a conversation, a WhatsApp chat  "MessagesList", bubbles drawn by
//                                                    MessageBubbleDelegate
//   contact card    a contact                        "ContactInfo" (ContactInfo.ui)
//
// Media rows are first copied out of the backup by the scan's source
// (ExtractPreview: "tmp.jpg", "tmp.wav", "tmp.avi" in the program's private
// work folder, HEIC pictures decoded to JPEG): files up to 64 KiB at once,
// larger ones in the extraction window CPreviewProcessWnd, which shows the
// progress and can be cancelled. UM_PREVIEW_READY then shows the file: a
// picture in the text view, a sound in "player1", a video in "player" (both
// in the program folder, started and ended by process id).
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/records.h"

class QCheckBox;
class QListView;
class QTextBrowser;
class QWidget;

namespace Ui {
class ContactInfo;
}

namespace retrivo {
class IPhoneRecoveryParse;
}

namespace retrivo::app {

class CMainWnd;
class MessageListModel;
struct Bubble;

// The biggest stored file that is copied for a preview without the
// extraction window.
inline constexpr uint64_t kPreviewDirectLimit = 65536;

enum class MediaKind { kNone = 0, kPicture = 1, kSound = 2, kVideo = 3 };

struct PreviewControls {
  QWidget* switchLayout = nullptr;
  QWidget* previewLayout = nullptr;
  QTextBrowser* previewEdit = nullptr;
  QListView* messagesList = nullptr;
  QCheckBox* optOnOffPreview = nullptr;
};

class CPreviewVrtWnd : public QObject {
  Q_OBJECT

 public:
  explicit CPreviewVrtWnd(QObject* parent = nullptr);
  ~CPreviewVrtWnd() override;

  void Init(CMainWnd* mainWindow, const PreviewControls& controls);
  void ApplyLanguage();
  // The source that copies stored files (the scan's; null: no media preview).
  void SetSource(IPhoneRecoveryParse* source) { source_ = source; }

  void Reset();
  enum class View { kRichText, kMessages, kContact };
  void ShowPane(View view);
  void HidePane();

  // A media row: Camera Roll, Photo Stream, attachments, app files.
  // (Copies: the rows they come from may be replaced while the extraction
  // window runs.)
  void PreviewMedia(std::string storedPath, std::string name);
  void ShowNote(const NoteItem& note);
  void ShowConversation(const RecordList<MessageItem>& messages);
  void ShowChat(const RecordList<WhatsAppMessage>& messages);
  void ShowContact(const ContactItem& contact);

  // UM_PREVIEW_READY.
  void OnPreviewReady();

  // What the pane shows (tests and the accessibility layer).
  [[nodiscard]] View CurrentView() const { return view_; }
  [[nodiscard]] MediaKind LastKind() const { return kind_; }
  [[nodiscard]] const std::filesystem::path& OutputPath() const { return outputPath_; }
  [[nodiscard]] MessageListModel& Messages() const { return *messages_; }
  [[nodiscard]] QWidget* ContactCard() const { return contactCard_; }
  [[nodiscard]] int ExtractionsStarted() const { return extractionsStarted_; }
  [[nodiscard]] bool ExtractionWindowUsed() const { return extractionWindowUsed_; }

 private:
  void ShowView(View view);
  void ShowBubbles(std::vector<Bubble> bubbles);
  bool InsertPicture();
  void OnPictureRetry();
  void AppendCentred(const QString& text);
  void PlaySound();
  void PlayVideo();
  void EndPlayers();

  CMainWnd* main_ = nullptr;
  PreviewControls controls_;
  QWidget* contactCard_ = nullptr;
  std::unique_ptr<Ui::ContactInfo> contactUi_;
  MessageListModel* messages_ = nullptr;
  IPhoneRecoveryParse* source_ = nullptr;
  View view_ = View::kRichText;
  std::string lastExtracted_;  // source path of the last extraction started
  std::filesystem::path outputPath_;
  MediaKind kind_ = MediaKind::kNone;
  QTimer retryTimer_;
  int retries_ = 0;
  int extractionsStarted_ = 0;
  bool extractionWindowUsed_ = false;
  std::unique_ptr<QProcess> videoPlayer_;
  std::unique_ptr<QProcess> soundPlayer_;
};

}  // namespace retrivo::app
