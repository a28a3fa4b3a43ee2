// The custom controls: cascading tri-state tree, GIF button, labels with a
// text style, hover button, pagination, the start options as radio buttons
// for assistive technology, the window shadow.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/controls/button_ex.h"
#include "app/controls/button_gif.h"
#include "app/controls/file_tree.h"
#include "app/controls/label_ex.h"
#include "app/controls/option_card.h"
#include "app/controls/pagination.h"
#include "app/controls/window_shadow.h"
#include "gui_test_support.h"

using namespace retrivo::app;

namespace {

// "c" checked, "u" unchecked, "p" half; one letter per node in tree order.
QString States(const QTreeWidget& tree) {
  // The iterator walks the tree depth first, so the letters come in the order root, a, a1, a2, b;
  // it needs a non-const tree, hence the const_cast.
  QString out;
  QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree));
  for (; *it; ++it) {
    switch ((*it)->checkState(0)) {
      case Qt::Checked:
        out += 'c';
        break;
      case Qt::PartiallyChecked:
        out += 'p';
        break;
      default:
        out += 'u';
    }
  }
  return out;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void treeCascades_data();
  void treeCascades();
  void treeClickTicksAndReports();
  void gifButtonPlaysAndStops();
  void labelExColours();
  void buttonExReportsHover();
  void paginationStaysInRange();
  void optionCardIsARadioButtonForAssistiveTechnology();
  void shadowNeedsCompositing();
};

// Tree:  root
//         ├ a
//         │ ├ a1
//         │ └ a2
//         └ b
void ControlsTest::treeCascades_data() {
  // Each row sets the before states without signals, changes one node with SetCheck and expects
  // the whole tree in the after states.
  QTest::addColumn<QString>("node");
  QTest::addColumn<int>("state");
  QTest::addColumn<QString>("before");  // states to set quietly first, tree order
  QTest::addColumn<QString>("after");
  QTest::newRow("tick root ticks all") << "root" << int(Qt::Checked) << "uuuuu"
                                       << "ccccc";
  QTest::newRow("untick one child: half") << "a1" << int(Qt::Unchecked) << "ccccc"
                                          << "ppucc";
  QTest::newRow("last child ticked: parents ticked") << "a2" << int(Qt::Checked) << "uucuc"
                                                     << "ccccc";
  QTest::newRow("untick a leaves b: half") << "a" << int(Qt::Unchecked) << "ccccc"
                                           << "puuuc";
  QTest::newRow("none left: unticked") << "b" << int(Qt::Unchecked) << "puuuc"
                                       << "uuuuu";
  // Ticking a ticks a1 and a2 below it, while root turns half ticked because b stays unticked.
  QTest::newRow("half child makes parent half") << "a" << int(Qt::Checked) << "uuuuu"
                                                << "pcccu";
}

void ControlsTest::treeCascades() {
  QFETCH(QString, node);
  QFETCH(int, state);
  QFETCH(QString, before);
  QFETCH(QString, after);
  CFileTreeUI tree;
  QTreeWidgetItem* root = tree.AddCheckNode(nullptr, "root");
  QTreeWidgetItem* a = tree.AddCheckNode(root, "a");
  QTreeWidgetItem* a1 = tree.AddCheckNode(a, "a1");
  QTreeWidgetItem* a2 = tree.AddCheckNode(a, "a2");
  QTreeWidgetItem* b = tree.AddCheckNode(root, "b");
  const QList<QTreeWidgetItem*> nodes{root, a, a1, a2, b};
  for (int i = 0; i < nodes.size(); ++i) {
    // before holds one letter per node, indexed in the same tree order as nodes.
    const QChar c = before[i];
    tree.SetCheckQuietly(nodes[i], c == 'c'   ? Qt::Checked
                                   : c == 'p' ? Qt::PartiallyChecked
                                              : Qt::Unchecked);
  }
  QSignalSpy changed(&tree, &CFileTreeUI::checkBoxSelectChanged);
  const QMap<QString, QTreeWidgetItem*> byName{
      {"root", root}, {"a", a}, {"a1", a1}, {"a2", a2}, {"b", b}};
  // However far the change spreads, exactly one signal must come, and it must name the node that
  // was set.
  tree.SetCheck(byName.value(node), static_cast<Qt::CheckState>(state));
  QCOMPARE(States(tree), after);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed.at(0).at(0).value<QTreeWidgetItem*>(), byName.value(node));
}

void ControlsTest::treeClickTicksAndReports() {
  CFileTreeUI tree;
  // A group node is not user checkable, so only its check nodes can be ticked by a click.
  QTreeWidgetItem* group = tree.AddGroupNode(nullptr, "Group");
  QTreeWidgetItem* one = tree.AddCheckNode(group, "One");
  QTreeWidgetItem* two = tree.AddCheckNode(group, "Two");
  tree.resize(300, 200);
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
  QVERIFY(!(group->flags() & Qt::ItemIsUserCheckable));
  QSignalSpy changed(&tree, &CFileTreeUI::checkBoxSelectChanged);
  // A click on the check box, as a person does.
  QStyleOptionViewItem option;
  option.initFrom(&tree);
  option.rect = tree.visualItemRect(one);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box =
      tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
  QCOMPARE(one->checkState(0), Qt::Checked);
  QCOMPARE(two->checkState(0), Qt::Unchecked);
  QCOMPARE(changed.count(), 1);
  // A half-ticked box ticks on a click.
  tree.SetCheckQuietly(two, Qt::PartiallyChecked);
  two->setCheckState(0, Qt::Checked);
  QCOMPARE(changed.count(), 2);
  // Renaming a node is no check change.
  one->setText(0, "One (3)");
  QCOMPARE(changed.count(), 2);
  QSignalSpy expanded(&tree, &CFileTreeUI::itemExpand);
  // Collapsing reports itemExpand once, with false as its second argument.
  group->setExpanded(false);
  QCOMPARE(expanded.count(), 1);
  QCOMPARE(expanded.at(0).at(1).toBool(), false);
}

void ControlsTest::gifButtonPlaysAndStops() {
  CButtonGifUI button;
  button.resize(60, 60);
  button.show();
  QVERIFY(!button.IsPlaying());
  // Stopping a button that is not playing changes nothing and must not fail.
  button.StopGif();  // stopping what does not play only repaints
  button.SetGif(":/skin/animations/loading.gif");
  QCOMPARE(button.GifFile(), QString(":/skin/animations/loading.gif"));
  QCOMPARE(button.CurrentFrame(), 0);
  button.PlayGif();
  QVERIFY(button.IsPlaying());
  // Playing must move past frame 0 within two seconds; after stopping, the frame stays put for 200
  // ms.
  QTRY_VERIFY_WITH_TIMEOUT(button.CurrentFrame() > 0, 2000);
  button.StopGif();
  QVERIFY(!button.IsPlaying());
  const int frame = button.CurrentFrame();
  QTest::qWait(200);
  QCOMPARE(button.CurrentFrame(), frame);
  // A one-frame GIF plays without changing its picture.
  QTemporaryDir dir;
  // A 1 x 1 GIF89a with one red frame.
  const QByteArray oneFrame(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
      "!\xf9\x04\x01\x0a\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02"
      "D\x01\x00;",
      43);
  QFile gif(dir.filePath("one.gif"));
  QVERIFY(gif.open(QIODevice::WriteOnly));
  gif.write(oneFrame);
  gif.close();
  button.SetGif(dir.filePath("one.gif"));
  QCOMPARE(button.CurrentFrame(), 0);
  // Loading a new GIF leaves the button stopped at frame 0, and a single-frame GIF stays at frame
  // 0 even when played.
  QVERIFY(!button.IsPlaying());
  button.PlayGif();
  QTest::qWait(100);
  QCOMPARE(button.CurrentFrame(), 0);
  // A file that is no GIF: a plain button.
  button.SetGif(dir.filePath("missing.gif"));
  // A file that cannot load as a GIF gives frame -1.
  QCOMPARE(button.CurrentFrame(), -1);
}

void ControlsTest::labelExColours() {
  QWidget parent;
  CLabelExUI label(&parent);
  label.SetTextStyle(Qt::AlignLeft | Qt::AlignTop, true);
  QVERIFY(label.wordWrap());
  // The text colour goes into the palette's WindowText, and the disabled colour replaces it once
  // the label is disabled.
  label.SetTextColor(QColor(0xF3, 0x73, 0x02));
  label.SetDisabledTextColor(QColor(0x80, 0x80, 0x80));
  QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0xF3, 0x73, 0x02));
  label.setEnabled(false);
  QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
  label.SetShowHtml(true);
  QCOMPARE(label.textFormat(), Qt::RichText);
}

void ControlsTest::buttonExReportsHover() {
  CButtonExUI button;
  QSignalSpy hot(&button, &CButtonExUI::onHot);
  QSignalSpy off(&button, &CButtonExUI::offHot);
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &enter);
  QCoreApplication::sendEvent(&button, &leave);
  // A disabled button sends no hover signal, so onHot and offHot each count one.
  button.setEnabled(false);
  QCoreApplication::sendEvent(&button, &enter);
  QCOMPARE(hot.count(), 1);
  QCOMPARE(off.count(), 1);
}

void ControlsTest::paginationStaysInRange() {
  CPaginationUI pages;
  QSignalSpy changed(&pages, &CPaginationUI::pageChanged);
  // The page is clamped into 1 to the page count, 5 giving 3 and 0 giving 1, and a count of 0 is
  // raised to 1; only two page changes are signalled.
  pages.SetPageCount(3);
  pages.SetPage(5);
  QCOMPARE(pages.Page(), 3);
  pages.SetPage(0);
  QCOMPARE(pages.Page(), 1);
  pages.SetPageCount(0);
  QCOMPARE(pages.PageCount(), 1);
  QCOMPARE(changed.count(), 2);
}

void ControlsTest::optionCardIsARadioButtonForAssistiveTechnology() {
  QWidget window;
  auto* card = new COptionCard(&window);
  auto* title = new QLabel("Recover From iTunes backup file", card);
  auto* text = new QLabel("Scan a backup.", card);
  card->SetTextLabels(title, text);
  window.show();
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(card);
  QVERIFY(access != nullptr);
  // Assistive technology sees a radio button named after the title label and described by the text
  // label.
  QCOMPARE(access->role(), QAccessible::RadioButton);
  QCOMPARE(access->text(QAccessible::Name), title->text());
  QCOMPARE(access->text(QAccessible::Description), text->text());
  QVERIFY(!access->state().checked);
  QSignalSpy clicked(card, &COptionCard::clicked);
  // The press action checks the card and emits clicked once.
  access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QVERIFY(card->isChecked());
  QVERIFY(access->state().checked);
  QCOMPARE(clicked.count(), 1);
  // A click on one of its labels selects it too; selecting never unselects.
  QTest::mouseClick(title, Qt::LeftButton);
  QVERIFY(card->isChecked());
  QCOMPARE(clicked.count(), 2);
  QTest::keyClick(card, Qt::Key_Space);
  QCOMPARE(clicked.count(), 3);
}

void ControlsTest::shadowNeedsCompositing() {
  // Offscreen nothing blends transparent windows: no margin, no translucency.
  QWidget window;
  CWndShadow shadow;
  shadow.SetSize(4);
  shadow.Attach(&window);
  // On the offscreen platform there is no compositing, so the shadow takes no margin and leaves
  // the window opaque.
  QVERIFY(!CWndShadow::CompositingAvailable());
  QCOMPARE(shadow.Margin(), 0);
  QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
}

RETRIVO_GUI_TEST_MAIN(ControlsTest)
#include "controls_test.moc"
