// How the scan page's list behaves with a category of 100,000 rows, and the
// preview with a conversation of 10,000 messages (generated; offscreen).
//
//   bench_file_list [ROWS] [MESSAGES]
//
// Prints one line per step with its wall time in milliseconds: building the
// selection, filling the list, painting, scrolling page by page through all
// rows, ticking and unticking the whole category, the deleted-only filter on
// and off, a search and its clearing, sorting by two columns, and the
// bubbles of the long conversation (fill, lay out, scroll to the end).
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/language/language_table.h"
#include "app/lists/file_list_ctrl.h"
#include "app/preview/message_bubbles.h"
#include "app/skin/skin_style.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"

using namespace retrivo;
using namespace retrivo::app;

namespace {

// Times one step: runs it, then drains pending events so work the step queued (layouts, deferred
// updates) counts in its time, and prints the label left-aligned in 44 columns with the elapsed
// milliseconds; for example 12,345,678 ns prints as 12.3 ms.
double Step(const char* what, const std::function<void()>& run) {
  QElapsedTimer timer;
  timer.start();
  run();
  QApplication::processEvents();
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  std::printf("%-44s %9.1f ms\n", what, ms);
  return ms;
}

// Builds a scan result with `rows` contacts and `rows` messages; every value is made from the row
// index, so runs with the same count give the same data.
ScanResultSet GeneratedResult(int rows) {
  ScanResultSet result;
  result.contacts.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    ContactItem contact;
    // Every seventh contact is marked deleted (indices 0, 7, 14 and so on), which for 100,000 rows
    // gives 14,286 deleted contacts for the deleted-only filter to keep.
    contact.deleted = i % 7 == 0 ? 1 : 0;
    // Names count down from `rows` while indices count up, so the generated order is not the name
    // order and sorting has reordering to do.
    contact.name = "Person " + std::to_string(rows - i);
    contact.company = i % 3 == 0 ? "Example Ltd" : "";
    // Each contact has two phone numbers on separate lines, the first one unique per row: 555
    // 1000000 for row 0, 555 1000001 for row 1.
    contact.phones = "+1 555 " + std::to_string(1000000 + i) + "\n+1 555 0100";
    contact.email = "person" + std::to_string(i) + "@example.org";
    result.contacts.push_back(std::move(contact));
  }
  for (int i = 0; i < rows; ++i) {
    MessageItem message;
    // Handle ids start at 1 and are all distinct, so each message opens its own entry in the map:
    // `rows` conversations of one message each, every fifth message marked deleted.
    message.handleId = i + 1;
    message.deleted = i % 5 == 0 ? 1 : 0;
    message.date = "2024-01-01 10:00:00";
    message.address = "+1 555 " + std::to_string(2000000 + i);
    message.text = "Message number " + std::to_string(i) + " with some words to show";
    result.messages[static_cast<uint32_t>(message.handleId)].push_back(std::move(message));
  }
  return result;
}

// Builds the preview's bubbles for one long conversation: a leading bubble followed by one bubble
// per message, so `messages` + 1 rows in all.
std::vector<Bubble> LongConversation(int messages) {
  std::vector<Bubble> bubbles;
  bubbles.push_back(Bubble{"-- Messages --", {}, false, false, true});
  for (int i = 0; i < messages; ++i) {
    MessageItem message;
    // Messages alternate between outgoing and incoming, and every fourth one carries the long text
    // that has to wrap, so bubbles differ in side and height.
    message.outgoing = i % 2;
    message.deleted = i % 11 == 0 ? 1 : 0;
    message.date = "2024-01-01 10:00:00";
    message.address = "+1 555 0100";
    message.text = std::string("Line ") + std::to_string(i) +
                   (i % 4 == 0 ? " with a much longer text that has to wrap over several lines "
                                 "in the narrow preview pane"
                               : " short");
    bubbles.push_back(BubbleOf(message, "Me"));
  }
  return bubbles;
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets the benchmark run without a display; a platform already chosen in
  // QT_QPA_PLATFORM is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitSkinResources();
  ApplySkinStyle(app);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 10000;
  LanguageTable::Instance().Configure(QCoreApplication::applicationDirPath(), QString());
  std::printf("rows per category: %d, messages in the conversation: %d\n", rows, messages);

  ScanRows* scan = nullptr;
  // The rows are generated and derived inside the step, so both costs count in its time; `scan`
  // stays allocated until the end of main.
  Step("generate and derive the rows", [&] { scan = new ScanRows(GeneratedResult(rows)); });
  CStatisticsObj statistics;
  Step("build the selection (all categories)", [&] { BuildStatistics(statistics, *scan); });

  QTreeView view;
  view.resize(760, 520);
  CFileListCtrl list(&view);
  // The list gets the rows and the selection built from them before the view is shown.
  list.Attach(scan, &statistics);
  view.show();
  // Drains the events of showing the window, so the first timed step measures filling the list
  // rather than the window's own setup.
  QApplication::processEvents();

  // Both categories go through the same sequence of steps, each step starting from the state the
  // previous ones left.
  for (const int32_t category : {kCategoryContacts, kCategoryMessages}) {
    std::printf("-- %s\n", std::string(CategoryName(category)).c_str());
    Step("fill the list and paint", [&] { list.ShowCategory(category, false); view.repaint(); });
    Step("scroll through every row, page by page", [&] {
      QScrollBar* bar = view.verticalScrollBar();
      const int pages = 200;
      // Visits 201 positions from 0 to the maximum inclusive; the product is taken in 64 bits so
      // maximum times page cannot overflow int before the division: with a maximum of 99,980, page
      // 100 sets 49,990.
      for (int page = 0; page <= pages; ++page) {
        bar->setValue(static_cast<int>(static_cast<int64_t>(bar->maximum()) * page / pages));
        view.repaint();
      }
    });
    // The category's container is the handle that the selection's Select, Deselect and
    // SetDeletedOnly calls take.
    const void* container = scan->ContainerOf(category);
    Step("untick the whole category and paint", [&] {
      (void)statistics.Deselect(container);
      // The selection changed without the model's involvement, so the model is told to refresh its
      // check marks before painting.
      list.Model().RefreshChecks();
      view.repaint();
    });
    Step("tick the whole category and paint", [&] {
      (void)statistics.Select(container);
      list.Model().RefreshChecks();
      view.repaint();
    });
    Step("deleted only: on (selection and list)", [&] {
      (void)statistics.SetDeletedOnly(container, true);
      list.SetDeletedOnly(true);
      view.repaint();
    });
    Step("deleted only: off", [&] {
      (void)statistics.SetDeletedOnly(container, false);
      list.SetDeletedOnly(false);
      view.repaint();
    });
    Step("search \"555 20001\" (first search indexes)", [&] {
      // The first search of a category is timed apart from the next one, so the indexing its label
      // mentions shows in this step alone.
      list.SetSearchText("555 20001");
      view.repaint();
    });
    Step("search \"person 9\"", [&] { list.SetSearchText("person 9"); view.repaint(); });
    Step("clear the search", [&] { list.SetSearchText(""); view.repaint(); });
    Step("sort by the first column", [&] {
      // Sorting is asked for through the header's sort indicator, as a click on a column header
      // would, so the step times what that change sets off plus the repaint.
      view.header()->setSortIndicator(0, Qt::AscendingOrder);
      view.repaint();
    });
    Step("sort by the second column, descending", [&] {
      view.header()->setSortIndicator(1, Qt::DescendingOrder);
      view.repaint();
    });
  }

  std::printf("-- conversation preview\n");
  QListView bubbles;
  bubbles.resize(300, 520);
  MessageListModel model;
  bubbles.setModel(&model);
  bubbles.setItemDelegate(new MessageBubbleDelegate(&bubbles));
  // Per-pixel scrolling makes the scroll bar's maximum a pixel height, which is printed after
  // layout; batched layout of 200 items spreads the conversation's layout over several passes of
  // the event loop.
  bubbles.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  bubbles.setResizeMode(QListView::Adjust);
  bubbles.setLayoutMode(QListView::Batched);
  bubbles.setBatchSize(200);
  bubbles.show();
  Step("show the conversation (first screen)", [&] {
    // Only the first screen is counted here: with batched layout most bubbles are still unplaced
    // when this step ends.
    model.SetBubbles(LongConversation(messages));
    bubbles.repaint();
  });
  Step("lay out every bubble (batches of 200)", [&] {
    // The list lays out in batches between events: done when the last
    // message has its place.
    const QModelIndex last = model.index(model.rowCount() - 1, 0);
    QElapsedTimer limit;
    limit.start();
    // Waits until the last bubble has a rectangle, draining events in slices of at most 50 ms; the
    // 60-second limit ends the wait if layout never reaches it.
    while (bubbles.visualRect(last).isEmpty() && limit.elapsed() < 60000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    bubbles.scrollToBottom();
    bubbles.repaint();
  });
  // With per-pixel scrolling the scroll bar's maximum is printed in pixels as the conversation's
  // height.
  std::printf("%-44s %9d px\n", "height of the conversation",
              bubbles.verticalScrollBar()->maximum());
  Step("scroll through the conversation (200 steps)", [&] {
    QScrollBar* bar = bubbles.verticalScrollBar();
    for (int step = 0; step <= 200; ++step) {
      // Same 201 positions as the list's scroll step, computed in 64 bits.
      bar->setValue(static_cast<int>(static_cast<int64_t>(bar->maximum()) * step / 200));
      bubbles.repaint();
    }
  });
  delete scan;
  return 0;
}
