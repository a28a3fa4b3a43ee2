#include "app/scan/scan_page.h"

#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>

#include "app/dialogs/message_box.h"
#include "app/language/apply_language.h"
#include "app/language/language_table.h"
#include "app/language/message_format.h"
#include "app/lists/file_list_ctrl.h"
#include "app/main_window/main_wnd.h"
#include "app/preview/preview_wnd.h"
#include "app/scan/selection_carry.h"
#include "app/skin/skin_style.h"
#include "device/device_connection.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/selection/text_formatters.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "platform/paths.h"
#include "ui_PageScan.h"

namespace retrivo::app {
namespace {

constexpr int kTopBarScanning = 0;  // "ScanToolBar"
constexpr int kTopBarFinished = 1;  // "ReocveryToolBar"
constexpr int kMiddleInfo = 0;      // "iPhoneInfoLayout"
constexpr int kMiddleList = 1;      // "DataListLayout"
constexpr int kCategoryRole = Qt::UserRole;
constexpr int kDeletedOnlyRole = Qt::UserRole + 1;  // "D" on, anything else off

// The category tree: groups and their categories, in the order shown.
struct TreeGroup {
  const char* key;  // text key in the language section "NodeTree"
  std::array<int32_t, 7> categories;
};
constexpr std::array kTreeGroups{
    TreeGroup{"PhotosVideos",
              {kCategoryCameraRoll, kCategoryPhotoStream, kCategoryAppPhotos, kCategoryAppVideos}},
    TreeGroup{"MessagesCallLogs",
              {kCategoryMessages, kCategoryMessageAttachments, kCategoryContacts, kCategoryCalls,
               kCategoryNotes, kCategoryWhatsApp, kCategoryWhatsAppAttachments}},
};

// Text keys ("NodeTree") and icons of the categories, by number.
constexpr std::array<const char*, 12> kCategoryKeys{
    "",         "CameraRoll", "PhotoStream", "AppPhotos",    "AppVideos", "Messages",
    "MessagesAttachments",    "Contacts",    "CallHistory", "Notes",     "WhatsApp",
    "WhatsAppAttachments"};
constexpr std::array<const char*, 12> kCategoryIcons{
    "",        "camera", "stream",  "app_photos", "app_videos", "messages", "attachment",
    "contact", "call",   "note",    "whatsapp",   "attachment"};

// The categories a finished scan step filled.
std::vector<int32_t> CategoriesOf(ScanStep step) {
  switch (step) {
    case ScanStep::kCameraMedia:
      return {kCategoryCameraRoll, kCategoryPhotoStream};
    case ScanStep::kMessages:
      return {kCategoryMessages};
    case ScanStep::kMessageAttachments:
      return {kCategoryMessageAttachments};
    case ScanStep::kContacts:
      return {kCategoryContacts};
    case ScanStep::kCalls:
      return {kCategoryCalls};
    case ScanStep::kNotes:
      return {kCategoryNotes};
    case ScanStep::kAppFiles:
      return {kCategoryAppPhotos, kCategoryAppVideos};
    case ScanStep::kWhatsAppChats:
      return {kCategoryWhatsApp};
    case ScanStep::kWhatsAppAttachments:
      return {kCategoryWhatsAppAttachments};
    default:
      return {};
  }
}

// Items of a category in a result being filled: rows for the lists
// (conversations and chats, not messages; app files split by kind).
uint64_t ItemsOf(const ScanResultSet& result, int32_t category) {
  const auto appFiles = [&result](int32_t wanted) {
    return static_cast<uint64_t>(std::count_if(
        result.appFiles.begin(), result.appFiles.end(),
        [wanted](const AppFileItem& file) { return AppFileCategory(file.name) == wanted; }));
  };
  switch (category) {
    case kCategoryCameraRoll:
      return result.cameraRoll.size();
    case kCategoryPhotoStream:
      return result.photoStream.size();
    case kCategoryAppPhotos:
    case kCategoryAppVideos:
      return appFiles(category);
    case kCategoryMessages:
      return result.messages.size();
    case kCategoryMessageAttachments:
      return result.messageAttachments.size();
    case kCategoryContacts:
      return result.contacts.size();
    case kCategoryCalls:
      return result.calls.size();
    case kCategoryNotes:
      return result.notes.size();
    case kCategoryWhatsApp:
      return result.whatsApp.size();
    case kCategoryWhatsAppAttachments:
      return result.whatsAppAttachments.size();
    default:
      return 0;
  }
}

// Rows of a category of finished rows (what the list and the selection hold).
uint64_t ItemsOf(const ScanRows& rows, int32_t category) {
  const auto files = [](const AppFileMap& apps) {
    uint64_t count = 0;
    for (const auto& [name, files] : apps) count += files.size();
    return count;
  };
  if (category == kCategoryAppPhotos) return files(rows.appPhotos);
  if (category == kCategoryAppVideos) return files(rows.appVideos);
  if (category == kCategoryMessages) return rows.conversationRows.size();
  if (category == kCategoryWhatsApp) return rows.chatRows.size();
  return ItemsOf(rows.result, category);
}

bool HasFilterBar(int32_t category) {
  return category == kCategoryMessages || category == kCategoryContacts ||
         category == kCategoryCalls || category == kCategoryNotes ||
         category == kCategoryWhatsApp;
}

QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CScanVrtWnd::CScanVrtWnd(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::PageScan>()) {
  ui_->setupUi(this);
  ui_->DataListToolBar->hide();
  ui_->SwitchLayout->hide();
  ui_->PreviewLayout->hide();
  ui_->LblFilterCount->hide();
  ui_->BtnBackAppDir->hide();
  ui_->BtnBackAppDir->setIcon(QIcon(":/skin/images/list/back.svg"));
  ui_->MiddleLayout->setCurrentIndex(kMiddleInfo);
  ui_->BtnScanPause->setEnabled(false);
  ui_->BtnRecovery->setEnabled(false);
  ui_->BtnGifLoading->SetGif(":/skin/animations/loading.gif");
  ui_->OptOnOffPreview->setChecked(true);

  list_ = new CFileListCtrl(ui_->DataList, this);
  preview_ = new CPreviewVrtWnd(this);
  BuildTree();

  connect(this, &CScanVrtWnd::scanProgress, this, &CScanVrtWnd::ShowProgress, Qt::QueuedConnection);
  connect(this, &CScanVrtWnd::categoryArrived, this, &CScanVrtWnd::OnCategoryArrived,
          Qt::QueuedConnection);
  connect(ui_->BtnScanStop, &QPushButton::clicked, this, &CScanVrtWnd::AskStop);
  connect(ui_->BtnScanPause, &QPushButton::clicked, this, &CScanVrtWnd::TogglePause);
  connect(ui_->BtnHome, &QPushButton::clicked, this, &CScanVrtWnd::GoHome);
  connect(this, &CScanVrtWnd::rowsArrived, this, &CScanVrtWnd::OnRowsArrived,
          Qt::QueuedConnection);
  connect(ui_->BtnRecovery, &QPushButton::clicked, this,
          [this] { LendRows(&CScanVrtWnd::RecoverRequested); });
  connect(ui_->BtnPrint, &QPushButton::clicked, this,
          [this] { LendRows(&CScanVrtWnd::PrintRequested); });
  connect(ui_->BtnBackAppDir, &QToolButton::clicked, this, &CScanVrtWnd::BackToAppFolders);
  connect(ui_->OptOnOffFilter, &QCheckBox::toggled, this, &CScanVrtWnd::SetDeletedOnlyShown);
  connect(ui_->OptOnOffPreview, &QCheckBox::toggled, this,
          [this](bool on) { ui_->PreviewLayout->setVisible(on); });
  connect(ui_->TxtSearch, &QLineEdit::textChanged, list_, &CFileListCtrl::SetSearchText);
  connect(ui_->NodeTree, &QTreeWidget::itemSelectionChanged, this, &CScanVrtWnd::OnTreeSelection);
  connect(ui_->NodeTree, &CFileTreeUI::checkBoxSelectChanged, this, &CScanVrtWnd::OnCategoryTicked);
  connect(list_, &CFileListCtrl::rowTicked, this, &CScanVrtWnd::OnRowTicked);
  connect(list_, &CFileListCtrl::rowSelected, this, &CScanVrtWnd::OnRowSelected);
  connect(list_, &CFileListCtrl::appFolderOpened, this, [this] {
    ui_->BtnBackAppDir->show();
    preview_->ShowPane(CPreviewVrtWnd::View::kRichText);
  });
}

CScanVrtWnd::~CScanVrtWnd() {
  main_ = nullptr;  // the main window is going: nothing more to tell it
  EndPause();
  StopAndWait();
  password_.assign(password_.size(), '\0');
}

void CScanVrtWnd::Init(CMainWnd* mainWindow, LocalBackupContext* context) {
  main_ = mainWindow;
  context_ = context;
  preview_->Init(mainWindow, PreviewControls{ui_->SwitchLayout, ui_->PreviewLayout,
                                             ui_->PreviewEdit, ui_->MessagesList,
                                             ui_->OptOnOffPreview});
  ApplyLanguage();
}

void CScanVrtWnd::BuildTree() {
  CFileTreeUI* tree = ui_->NodeTree;
  tree->setIconSize(QSize(18, 18));
  for (const TreeGroup& group : kTreeGroups) {
    QTreeWidgetItem* groupNode = tree->AddGroupNode(nullptr, QString());
    groupNode->setData(0, kCategoryRole, QString::fromLatin1(group.key));
    for (const int32_t category : group.categories) {
      if (category == kCategoryNone) continue;
      QTreeWidgetItem* node = tree->AddCheckNode(groupNode, QString());
      node->setData(0, kCategoryRole, category);
      const QString icon = QStringLiteral(":/skin/images/category/%1.svg")
                               .arg(QLatin1String(kCategoryIcons[category]));
      QIcon picture(icon);
      picture.addFile(icon, {}, QIcon::Selected);  // its own colours on the selection too
      node->setIcon(0, picture);
      categories_[static_cast<size_t>(category)].node = node;
    }
  }
  ResetTree();
}

void CScanVrtWnd::ApplyLanguage() {
  const LanguageTable& language = LanguageTable::Instance();
  LanguageSection section = language.Section("PageScan");
  section.remove("LblStatistics");  // the page writes it itself
  section.remove("LblFilterCount");
  section.remove("LblProblems");
  ApplyLanguageSection(this, section);
  ui_->BtnScanPause->setText(language.Message(paused_ ? "MSG0506" : "MSG0507"));
  const LanguageSection& tree = language.Section("NodeTree");
  for (int i = 0; i < ui_->NodeTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = ui_->NodeTree->topLevelItem(i);
    group->setText(0, LanguageTable::Text(tree, group->data(0, kCategoryRole).toString()));
  }
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    CategoryNodeInfo& info = categories_[static_cast<size_t>(category)];
    info.name = LanguageTable::Text(tree, QString::fromLatin1(kCategoryKeys[category]));
    ShowCategoryCount(category, info.items);
  }
  list_->Model().headerDataChanged(Qt::Horizontal, 0, list_->Model().columnCount() - 1);
  preview_->ApplyLanguage();
  ShowScanType();
  ShowStatistics();
  ShowFilterCount();
  ShowProblems();
}

void CScanVrtWnd::ShowProblems() {
  // What the scan could not read, beside what it found: "2 database(s)
  // could not be read: Notes, Contacts", each file and reason in the tip.
  const std::vector<ScanProblem> none;
  const std::vector<ScanProblem>& problems = rows_ ? rows_->result.problems : none;
  ui_->LblProblems->setVisible(!problems.empty());
  if (problems.empty()) return;
  QStringList categories;
  QStringList details;
  for (const ScanProblem& problem : problems) {
    if (!categories.contains(Q(problem.category))) categories << Q(problem.category);
    details << QStringLiteral("%1: %2: %3").arg(Q(problem.category), Q(problem.file),
                                                 Q(problem.reason));
  }
  const LanguageTable& language = LanguageTable::Instance();
  ui_->LblProblems->setText(
      FormatMessage(LanguageTable::Text(language.Section("PageScan"), "LblProblems"),
                    {QString::number(problems.size())}) +
      QLatin1Char(' ') + categories.join(QStringLiteral(", ")));
  ui_->LblProblems->setToolTip(details.join(QLatin1Char('\n')));
}

QTreeWidgetItem* CScanVrtWnd::CategoryNode(int32_t category) const {
  if (category < kFirstCategory || category > kLastCategory) return nullptr;
  return categories_[static_cast<size_t>(category)].node;
}

int32_t CScanVrtWnd::ShownCategory() const {
  return list_->Category();
}

bool CScanVrtWnd::DeletedOnly(int32_t category) const {
  const QTreeWidgetItem* node = CategoryNode(category);
  return node != nullptr && node->data(0, kDeletedOnlyRole).toString() == QLatin1String("D");
}

const ScanResultSet& CScanVrtWnd::Result() const {
  static const ScanResultSet kNothing;
  return rows_ ? rows_->result : kNothing;
}

void CScanVrtWnd::ShowCategoryCount(int category, qulonglong items) {
  CategoryNodeInfo& info = categories_[static_cast<size_t>(category)];
  info.items = items;
  if (info.node != nullptr) info.node->setText(0, QString("%1 (%2)").arg(info.name).arg(items));
}

void CScanVrtWnd::ShowStatistics() {
  const CounterValues root = statistics_.RootCounters();
  const uint32_t shown = root.selected - std::min(root.selected, root.hiddenSelected);
  ui_->LblStatistics->setText(FormatMessage(
      LanguageTable::Instance().Message("MSG0514"),
      {Q(root.total > 0 ? SizeText(statistics_.SelectedWeight()) : "0 MB"), QString::number(shown),
       Q(root.total > 0 ? SizeText(statistics_.TotalWeight()) : "0 MB"),
       QString::number(root.total)}));
}

void CScanVrtWnd::UpdateRecoverButton() {
  const CounterValues root = statistics_.RootCounters();
  ui_->BtnRecovery->setEnabled((!Scanning() || paused_) && root.hiddenSelected < root.selected);
}

void CScanVrtWnd::SetBackupPassword(std::string password) {
  password_.assign(password_.size(), '\0');
  password_ = std::move(password);
}

void CScanVrtWnd::ShowScanType() {
  const LanguageTable& language = LanguageTable::Instance();
  const bool device = mode_ == kScanModeDevice;
  ui_->LblScanType->setText(language.Message(device ? "MSG0503" : "MSG0501"));
  ui_->LblRemark->setText(language.Message(device ? "MSG0504" : "MSG0502"));
  ui_->LblRemarkIcon->setPixmap(
      TintedPixmap(device ? ":/skin/images/start/device.svg" : ":/skin/images/start/backup.svg",
                   {41, 41}, device ? kDeviceAccent : kBackupAccent, this));
}

void CScanVrtWnd::StartScan(int mode) {
  if (Scanning() || (mode != kScanModeDevice && mode != kScanModeBackup)) return;
  mode_ = mode;
  Reset();
  source_.reset();
  (void)platform::CreatePrivateFolder(platform::AppDataFolder() / "VireoiPhoneRecovery");
  if (mode_ == kScanModeBackup) {
    if (context_ == nullptr) return;
    context_->SelectBackup(selected_);
    source_ = CreateRecoverySource(kSourceBackupFolder, context_);
  } else {
    source_ = CreateRecoverySource(kSourceDevice, nullptr);
  }
  if (!source_) return;
  preview_->SetSource(source_.get());

  ShowScanType();
  ui_->LblSourceName->setText(mode_ == kScanModeDevice ? deviceDescription_
                                                       : Q(selected_.displayName));
  ui_->ScanTopBar->setCurrentIndex(kTopBarScanning);
  ui_->DataListToolBar->hide();
  ui_->BtnGifScanning->SetGif(mode_ == kScanModeDevice ? ":/skin/animations/DeviceScanning.gif"
                                                       : ":/skin/animations/iTunesScanning.gif");
  PlayAnimations(true);
  ui_->BtnHome->setEnabled(false);
  ui_->BtnRecovery->setEnabled(false);
  ui_->BtnScanStop->setEnabled(true);
  ui_->BtnScanPause->setEnabled(true);

  driver_ = std::make_unique<ScanDriver>();
  firstReportSent_.store(false);
  CMainWnd* mainWindow = main_;
  ScanDriver* driver = driver_.get();
  // On the scan thread, at every progress report: wait out a pause, tell the
  // first report, the percent, and each category whose step has ended.
  auto listener = [this, mainWindow, driver, lastStep = ScanStep::kPrepare](
                      int32_t percent, ScanStep step) mutable {
    { const std::lock_guard pause(pauseLock_); }
    if (!firstReportSent_.exchange(true) && mainWindow != nullptr) {
      emit mainWindow->UM_SCAN_EVENT(kScanEventFirstProgress);
    }
    bool found = false;
    for (; lastStep < step; lastStep = static_cast<ScanStep>(static_cast<int>(lastStep) + 1)) {
      for (const int32_t category : CategoriesOf(lastStep)) {
        const uint64_t items = ItemsOf(driver->Result(), category);
        found = found || items > 0;
        emit categoryArrived(category, items);
      }
    }
    if (found) {  // a copy of what was found so far, for the page to show
      auto rows = std::make_unique<ScanRows>(driver->Result());
      {
        const std::lock_guard hand(pendingLock_);
        pendingRows_ = std::move(rows);
      }
      emit rowsArrived();
    }
    emit scanProgress(percent);
  };
  scanThread_ = QThread::create(
      [driver, source = source_.get(), password = password_, listener]() mutable {
        (void)driver->Run(*source, std::move(password), listener);
      });
  scanThread_->setObjectName("Scan");
  connect(scanThread_, &QThread::finished, this, &CScanVrtWnd::OnScanThreadEnded);
  scanThread_->start();
}

void CScanVrtWnd::ShowProgress(int percent) {
  if (!Scanning() || percent <= lastPercent_) return;
  lastPercent_ = std::clamp(percent, 2, 99);
  ui_->ProgressScan->setValue(lastPercent_);
  ui_->LblPercent->setText(QString("%1%").arg(lastPercent_));
}

void CScanVrtWnd::OnCategoryArrived(int category, qulonglong items) {
  if (!Scanning()) return;  // the final rows have been shown already
  ShowCategoryCount(category, items);
  QTreeWidgetItem* node = CategoryNode(category);
  if (node == nullptr || items == 0) return;
  ui_->NodeTree->SetCheckQuietly(node, Qt::Checked);
  if (autoSelect_ == 0) autoSelect_ = category;
}

void CScanVrtWnd::OnRowsArrived() {
  if (rowsLent_ > 0 || !Scanning()) return;  // shown later, or the final rows came first
  std::unique_ptr<ScanRows> rows;
  {
    const std::lock_guard take(pendingLock_);
    rows = std::move(pendingRows_);
  }
  if (!rows) return;
  AdoptRows(std::move(rows));
  if (main_ == nullptr) return;
  emit main_->UM_REFRESH_COUNTS();
  if (autoSelect_ != 0) emit main_->UM_SELECT_FIRST_CATEGORY();
}

void CScanVrtWnd::AdoptRows(std::unique_ptr<ScanRows> rows) {
  const std::vector<RowPosition> unticked =
      rows_ ? UntickedRows(*rows_, statistics_) : std::vector<RowPosition>{};
  const int32_t shown = list_->Category();
  const int shownRow = ui_->DataList->currentIndex().row();
  list_->Attach(nullptr, nullptr);  // the list lets go of the old rows first
  rows_ = std::move(rows);
  BuildStatistics(statistics_, *rows_);
  UntickAgain(*rows_, statistics_, unticked);
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    const uint64_t items = ItemsOf(*rows_, category);
    ShowCategoryCount(category, items);
    QTreeWidgetItem* node = CategoryNode(category);
    if (items == 0) continue;
    const void* container = rows_->ContainerOf(category);
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    const auto state = statistics_.StateOf(container);
    ui_->NodeTree->SetCheckQuietly(node, state == ContainerState::kAll    ? Qt::Checked
                                         : state == ContainerState::kNone ? Qt::Unchecked
                                                                          : Qt::PartiallyChecked);
    if (DeletedOnly(category)) (void)statistics_.SetDeletedOnly(container, true);
    if (autoSelect_ == 0) autoSelect_ = category;
  }
  statistics_.RecomputeRoot();
  list_->Attach(rows_.get(), &statistics_);
  if (shown != 0) {
    ShowCategory(shown);
    QAbstractItemModel* model = ui_->DataList->model();
    if (shownRow > 0 && shownRow < model->rowCount()) {
      ui_->DataList->setCurrentIndex(model->index(shownRow, 0));
    }
  }
  ShowStatistics();
  ShowProblems();
  UpdateRecoverButton();
}

void CScanVrtWnd::LendRows(void (CScanVrtWnd::*signal)()) {
  ++rowsLent_;
  emit(this->*signal)();
  --rowsLent_;
  if (rowsLent_ == 0 && Scanning()) {  // a copy that came meanwhile
    QMetaObject::invokeMethod(this, &CScanVrtWnd::OnRowsArrived, Qt::QueuedConnection);
  }
}

void CScanVrtWnd::OnScanThreadEnded() {
  if (scanThread_ == nullptr) return;
  if (rowsLent_ > 0) {  // the rows are in use: take the result a moment later
    QTimer::singleShot(50, this, &CScanVrtWnd::OnScanThreadEnded);
    return;
  }
  EndPause();
  scanThread_->wait();
  scanThread_->deleteLater();
  scanThread_ = nullptr;
  PlayAnimations(false);
  ui_->BtnScanPause->setEnabled(false);
  {
    const std::lock_guard drop(pendingLock_);
    pendingRows_.reset();
  }
  const ScanOutcome outcome = driver_->Outcome();
  AdoptRows(std::make_unique<ScanRows>(driver_->TakeResult()));
  if (main_ == nullptr) return;
  if (outcome == ScanOutcome::kWrongPassword) {
    emit main_->UM_SCAN_EVENT(kScanEventWrongPassword);
  } else if (outcome == ScanOutcome::kFailed) {
    emit main_->UM_SCAN_EVENT(kScanEventFailed);
  } else {
    emit main_->UM_REFRESH_COUNTS();
    if (autoSelect_ != 0) emit main_->UM_SELECT_FIRST_CATEGORY();
    emit main_->UM_SCAN_FINISHED();
  }
}

void CScanVrtWnd::OnRefreshCounts() {
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    ShowCategoryCount(category, categories_[static_cast<size_t>(category)].items);
  }
}

void CScanVrtWnd::OnSelectFirstCategory() {
  if (autoSelect_ == 0 || !ui_->NodeTree->selectedItems().isEmpty()) return;
  QTreeWidgetItem* node = CategoryNode(autoSelect_);
  if (node != nullptr && (node->flags() & Qt::ItemIsSelectable)) {
    ui_->NodeTree->setCurrentItem(node);
  }
}

void CScanVrtWnd::OnScanFinished() {
  ui_->ScanTopBar->setCurrentIndex(kTopBarFinished);
  PlayAnimations(false);
  ui_->BtnHome->setEnabled(true);
  if (list_->Category() != 0) ui_->DataListToolBar->show();
  if (mode_ == kScanModeDevice) device::Connection().Disconnect();
  UpdateRecoverButton();
  ShowStatistics();
}

void CScanVrtWnd::OnPreviewReady() {
  preview_->OnPreviewReady();
}

void CScanVrtWnd::ResetTree() {
  ui_->NodeTree->clearSelection();
  ui_->NodeTree->setCurrentItem(nullptr);
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    QTreeWidgetItem* node = CategoryNode(category);
    if (node == nullptr) continue;
    ui_->NodeTree->SetCheckQuietly(node, Qt::Unchecked);
    node->setFlags(Qt::ItemIsUserCheckable);  // not clickable until it has rows
    node->setData(0, kDeletedOnlyRole, QString());
    ShowCategoryCount(category, 0);
  }
}

void CScanVrtWnd::Reset() {
  if (Scanning()) return;
  list_->Attach(nullptr, nullptr);
  statistics_.Reset();
  rows_.reset();
  {
    const std::lock_guard drop(pendingLock_);
    pendingRows_.reset();
  }
  autoSelect_ = 0;
  lastPercent_ = 0;
  ResetTree();
  ui_->TxtSearch->clear();
  ui_->ProgressScan->setValue(0);
  ui_->LblPercent->setText("0%");
  ui_->MiddleLayout->setCurrentIndex(kMiddleInfo);
  ui_->DataListToolBar->hide();
  ui_->BtnBackAppDir->hide();
  ui_->LblFilterCount->hide();
  ui_->LblProblems->hide();
  preview_->Reset();
  ShowStatistics();
  UpdateRecoverButton();
}

// ---- Categories and rows ----------------------------------------------------

void CScanVrtWnd::OnTreeSelection() {
  const QList<QTreeWidgetItem*> selected = ui_->NodeTree->selectedItems();
  if (selected.isEmpty()) return;
  const QVariant category = selected.first()->data(0, kCategoryRole);
  if (category.typeId() != QMetaType::Int) return;  // a group node
  ShowCategory(category.toInt());
}

void CScanVrtWnd::ShowCategory(int32_t category) {
  if (!rows_) return;
  ui_->MiddleLayout->setCurrentIndex(kMiddleList);
  ui_->BtnGifLoading->StopGif();
  ui_->DataListToolBar->setVisible(!Scanning());
  ui_->FilterToolBar->setVisible(HasFilterBar(category));
  ui_->BtnBackAppDir->hide();
  const bool deletedOnly = DeletedOnly(category);
  {
    const QSignalBlocker quiet(ui_->OptOnOffFilter);
    ui_->OptOnOffFilter->setChecked(deletedOnly);
  }
  switch (category) {
    case kCategoryAppPhotos:
    case kCategoryAppVideos:
    case kCategoryCalls:
    case kCategoryContacts:  // shown once a row is selected
      preview_->HidePane();
      break;
    case kCategoryMessages:
    case kCategoryWhatsApp:
      preview_->ShowPane(CPreviewVrtWnd::View::kMessages);
      break;
    default:
      preview_->ShowPane(CPreviewVrtWnd::View::kRichText);
      break;
  }
  list_->ShowCategory(category, deletedOnly);
  list_->SetSearchText(ui_->TxtSearch->text());
  ShowFilterCount();
}

void CScanVrtWnd::OnRowSelected(int32_t category, const void* key) {
  if (!rows_ || key == nullptr) return;
  // The extraction window runs an event loop: a copy of rows that arrives
  // meanwhile waits until the preview is done with the row.
  ++rowsLent_;
  ShowPreviewOf(category, key);
  --rowsLent_;
  if (rowsLent_ == 0 && Scanning()) {
    QMetaObject::invokeMethod(this, &CScanVrtWnd::OnRowsArrived, Qt::QueuedConnection);
  }
}

void CScanVrtWnd::ShowPreviewOf(int32_t category, const void* key) {
  switch (category) {
    case kCategoryCameraRoll:
    case kCategoryPhotoStream:
    case kCategoryWhatsAppAttachments: {
      const auto* item = static_cast<const MediaItem*>(key);
      return preview_->PreviewMedia(item->storedPath, item->name);
    }
    case kCategoryMessageAttachments: {
      const auto* item = static_cast<const AttachmentItem*>(key);
      return preview_->PreviewMedia(item->storedPath, item->name);
    }
    case kCategoryAppPhotos:
    case kCategoryAppVideos: {
      if (!list_->AppFileLevel()) return;
      const auto* item = static_cast<const AppFileItem*>(key);
      return preview_->PreviewMedia(item->storedPath, item->name);
    }
    case kCategoryNotes:
      return preview_->ShowNote(*static_cast<const NoteItem*>(key));
    case kCategoryMessages:
      if (const auto* messages = rows_->ConversationOf(*static_cast<const MessageItem*>(key))) {
        preview_->ShowConversation(*messages);
      }
      return;
    case kCategoryWhatsApp:
      if (const auto* chat = rows_->ChatOf(*static_cast<const WhatsAppMessage*>(key))) {
        preview_->ShowChat(*chat);
      }
      return;
    case kCategoryContacts:
      preview_->ShowPane(CPreviewVrtWnd::View::kContact);
      return preview_->ShowContact(*static_cast<const ContactItem*>(key));
    default:
      return;
  }
}

void CScanVrtWnd::OnCategoryTicked(QTreeWidgetItem* node) {
  const QVariant category = node->data(0, kCategoryRole);
  if (!rows_ || category.typeId() != QMetaType::Int) return;
  const void* container = rows_->ContainerOf(category.toInt());
  if (node->checkState(0) == Qt::Unchecked) {
    (void)statistics_.Deselect(container);
  } else {
    (void)statistics_.Select(container);
  }
  if (list_->Category() == category.toInt()) list_->Model().RefreshChecks();
  statistics_.RecomputeRoot();
  ShowStatistics();
  UpdateRecoverButton();
}

void CScanVrtWnd::OnRowTicked() {
  const int32_t category = list_->Category();
  QTreeWidgetItem* node = CategoryNode(category);
  if (!rows_ || node == nullptr) return;
  const auto state = statistics_.StateOf(rows_->ContainerOf(category));
  Qt::CheckState check = Qt::PartiallyChecked;
  if (state == ContainerState::kAll) check = Qt::Checked;
  if (state == ContainerState::kNone) check = Qt::Unchecked;
  ui_->NodeTree->SetCheckQuietly(node, check);
  statistics_.RecomputeRoot();
  ShowStatistics();
  UpdateRecoverButton();
}

void CScanVrtWnd::SetDeletedOnlyShown(bool on) {
  const int32_t category = list_->Category();
  QTreeWidgetItem* node = CategoryNode(category);
  if (!rows_ || node == nullptr || !HasFilterBar(category)) return;
  if (ui_->OptOnOffFilter->isChecked() != on) {
    const QSignalBlocker quiet(ui_->OptOnOffFilter);
    ui_->OptOnOffFilter->setChecked(on);
  }
  node->setData(0, kDeletedOnlyRole, on ? QStringLiteral("D") : QStringLiteral("N"));
  (void)statistics_.SetDeletedOnly(rows_->ContainerOf(category), on);
  list_->SetDeletedOnly(on);
  ShowFilterCount();
  ShowStatistics();
  UpdateRecoverButton();
}

void CScanVrtWnd::ShowFilterCount() {
  const int32_t category = list_->Category();
  const bool on = rows_ && category != 0 && DeletedOnly(category);
  ui_->LblFilterCount->setVisible(on);
  const auto counters =
      rows_ ? statistics_.NodeCounters(rows_->ContainerOf(category)) : std::nullopt;
  const LanguageTable& language = LanguageTable::Instance();
  ui_->LblFilterCount->setText(
      FormatMessage(LanguageTable::Text(language.Section("DataList"), "FilesFiltered"),
                    {QString::number(counters ? counters->hidden : 0)}));
}

void CScanVrtWnd::BackToAppFolders() {
  const int32_t category = list_->Category();
  if (category != kCategoryAppPhotos && category != kCategoryAppVideos) return;
  ShowCategory(category);
}

// ---- Pause, stop, Home, close -----------------------------------------------

void CScanVrtWnd::PlayAnimations(bool play) {
  if (play) {
    ui_->BtnGifScanning->PlayGif();
    if (ui_->MiddleLayout->currentIndex() == kMiddleInfo) ui_->BtnGifLoading->PlayGif();
  } else {
    ui_->BtnGifScanning->StopGif();
    ui_->BtnGifLoading->StopGif();
  }
}

void CScanVrtWnd::TogglePause() {
  if (!Scanning()) return;
  paused_ = !paused_;
  if (paused_) {
    pauseLock_.lock();
  } else {
    pauseLock_.unlock();
  }
  ui_->BtnScanPause->setText(LanguageTable::Instance().Message(paused_ ? "MSG0506" : "MSG0507"));
  PlayAnimations(!paused_);
  UpdateRecoverButton();
}

void CScanVrtWnd::EndPause() {
  if (!paused_) return;
  paused_ = false;
  pauseLock_.unlock();
  ui_->BtnScanPause->setText(LanguageTable::Instance().Message("MSG0507"));
}

void CScanVrtWnd::StopAndWait() {
  if (scanThread_ == nullptr) return;
  EndPause();
  driver_->RequestStop();
  device::StopCounter().fetch_add(1);  // a running device backup ends too
  scanThread_->wait();
  OnScanThreadEnded();
}

void CScanVrtWnd::AskStop() {
  if (!Scanning()) return;
  PlayAnimations(false);
  if (CMessageBox::Show(kMessageBoxQuestion, main_, QString(),
                        LanguageTable::Instance().Message("MSG0508"), 550, 200) != kResultOk) {
    if (!paused_) PlayAnimations(true);  // a paused scan stays paused
    return;
  }
  EndPause();
  if (driver_) driver_->RequestStop();
  device::StopCounter().fetch_add(1);
}

void CScanVrtWnd::GoHome() {
  if (Scanning()) return;
  if (autoSelect_ != 0 &&
      CMessageBox::Show(kMessageBoxQuestion, main_, QString(),
                        LanguageTable::Instance().Message("MSG0510"), 550, 200) != kResultOk) {
    return;
  }
  Reset();
  if (main_ != nullptr) main_->ShowStartPage();
}

CloseAnswer CScanVrtWnd::CloseRequest() {
  if (!Scanning() && autoSelect_ == 0) return CloseAnswer::kClose;
  if (!paused_) PlayAnimations(false);
  if (CMessageBox::Show(kMessageBoxQuestion, main_, QString(),
                        LanguageTable::Instance().Message("MSG0511"), 550, 200) != kResultOk) {
    if (Scanning() && !paused_) PlayAnimations(true);
    return CloseAnswer::kCancel;
  }
  StopAndWait();
  return CloseAnswer::kClose;
}

}  // namespace retrivo::app
