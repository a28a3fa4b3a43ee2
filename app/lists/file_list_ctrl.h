// CFileListCtrl: one category of the scan in the list "DataList".
//
//   category               layout          rows
//   ---------------------  --------------  ------------------------------------
//   Camera Roll, Photo St  media           the vector's items
//   App Photos, App Videos app folders     one per app; a double click opens the
//                          -> app files    app's files, Back returns
//   Messages               conversations   conversation rows
//   Messages Attachments   attachment      the vector's items
//   Contacts, Call History contacts/calls  the (sorted) vectors
//   Notes, WhatsApp        notes / chats   notes, chat rows
//   WhatsApp Attachments   attachment      the vector's items
//
// Row check boxes are the selection: a tick selects the row's entry (an app
// folder's entry selects all its files) and rowTicked tells the page, which
// then shows the category's state and the statistics. Moving to a row asks
// for its preview (rowSelected), except at the app folder level.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "app/lists/file_list_model.h"

class QTreeView;

namespace retrivo {
class ScanRows;
class CStatisticsObj;
}  // namespace retrivo

namespace retrivo::app {

class CFileListCtrl : public QObject {
  Q_OBJECT

 public:
  explicit CFileListCtrl(QTreeView* view, QObject* parent = nullptr);

  // The scan's rows and selection; null for none (the list empties).
  void Attach(const ScanRows* rows, CStatisticsObj* statistics);

  // Fills the list with `category` (folder level for the app categories),
  // with its deleted-only state, and moves to row 0.
  void ShowCategory(int32_t category, bool deletedOnly);
  // The app folder list: opens the folder in `shownRow`. False at any other
  // list or level.
  bool OpenAppFolder(int shownRow);
  void ShowNothing();

  [[nodiscard]] int32_t Category() const { return category_; }
  [[nodiscard]] bool AppFileLevel() const { return model_.Layout() == ListLayout::kAppFiles; }
  [[nodiscard]] CFileListModel& Model() { return model_; }
  [[nodiscard]] QTreeView* View() const { return view_; }

  // The deleted-only filter of the shown rows (the page keeps the selection).
  void SetDeletedOnly(bool on);
  void SetSearchText(const QString& text);

 signals:
  void rowSelected(int32_t category, const void* key);
  void rowTicked(const void* key, bool checked);
  void appFolderOpened();

 private:
  void Show(ListLayout layout, std::vector<ListRowRef> rows);
  void LayColumns();
  void OnCurrentRowChanged(const QModelIndex& current);
  void OnRowCheckChanged(const void* key, bool checked);

  QTreeView* view_;
  CFileListModel model_;
  const ScanRows* rows_ = nullptr;
  CStatisticsObj* statistics_ = nullptr;
  int32_t category_ = 0;
};

}  // namespace retrivo::app
