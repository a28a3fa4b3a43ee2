// The dialogs: the five message boxes, the password prompt in both wordings,
// the popup rules (results, keys, centring) and the assist menu.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/dialogs/assist_menu.h"
#include "app/dialogs/decryption_wnd.h"
#include "app/dialogs/message_box.h"
#include "app/language/language_table.h"
#include "gui_test_support.h"

using namespace retrivo::app;
using retrivo::test::DialogScript;

// QTest runs initTestCase first. It runs each slot that has a _data partner once per row added
// there.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void messageBoxLooks_data();
  void messageBoxLooks();
  void messageBoxAnswers_data();
  void messageBoxAnswers();
  void messageBoxKeepsGivenTitleAndCentresOverOwner();
  void promptWording_data();
  void promptWording();
  void promptAnswers_data();
  void promptAnswers();
  void promptTakesAtMost256Characters();
  void assistMenuShowsWhatItShould();
  void assistMenuChangesLanguage();
  void linkSetFromConfig();
};

// Points the shared language table at the build's program folder and the user config, then selects
// English. Every later comparison with English texts such as "OK" and "Close" relies on this.
void DialogsTest::initTestCase() {
  LanguageTable::Instance().Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
}

// Each row pairs a numeric kind with the expected object name, whether Cancel exists, and the
// language key of the expected title. Only kinds 1 and 4 offer Cancel. The row with kind 7 expects
// an unknown kind to look exactly like kind 0.
void DialogsTest::messageBoxLooks_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("window");
  QTest::addColumn<bool>("hasCancel");
  QTest::addColumn<QString>("titleKey");
  QTest::newRow("error") << 0 << "MessageBox_Error" << false << "MSG0401";
  QTest::newRow("confirm") << 1 << "MessageBox_Confirm" << true << "MSG0402";
  QTest::newRow("information") << 2 << "MessageBox_Information" << false << "MSG0403";
  QTest::newRow("warning") << 3 << "MessageBox_Warning" << false << "MSG0405";
  QTest::newRow("question") << 4 << "MessageBox_Question" << true << "MSG0404";
  QTest::newRow("unknown kind 7") << 7 << "MessageBox_Error" << false << "MSG0401";
}

// Builds each box directly without running it, so nothing is modal here. The title is compared
// through the language table rather than as a literal, and the extra non-empty check stops the
// comparison from passing when both sides are empty.
void DialogsTest::messageBoxLooks() {
  QFETCH(int, kind);
  QFETCH(QString, window);
  QFETCH(bool, hasCancel);
  QFETCH(QString, titleKey);
  CMessageBox box(kind, nullptr, QString(), "the text");
  QCOMPARE(box.objectName(), window);
  QCOMPARE(box.Title(), LanguageTable::Instance().Message(titleKey));
  QVERIFY(!box.Title().isEmpty());
  QCOMPARE(box.Text(), QString("the text"));
  QCOMPARE(box.findChild<QAbstractButton*>("okbtn")->text(), QString("OK"));
  QCOMPARE(box.findChild<QAbstractButton*>("cancelbtn") != nullptr, hasCancel);
  QVERIFY(!box.findChild<QLabel*>("icon")->pixmap().isNull());
  auto* close = box.findChild<QAbstractButton*>("closebtn");
  QCOMPARE(close->accessibleName(), QString("Close"));
  QVERIFY(!close->icon().isNull());
  // The box must be shown before the close button is checked, because isVisible is false for a
  // child of a hidden widget. The 550 by 200 size matches what Show is given in the other tests.
  box.resize(550, 200);
  box.show();
  QVERIFY(close->isVisible());
  // Maps the close button's centre into box coordinates, so the button must lie inside the box and
  // not be clipped off its edge. The width floor of 16 keeps it clickable.
  QVERIFY(box.rect().contains(close->mapTo(&box, close->rect().center())));
  QVERIFY(close->width() >= 16);
  // Message text is shown as text, never as markup.
  QCOMPARE(box.findChild<QLabel*>("message")->textFormat(), Qt::PlainText);
}

// Each row names either a button to click or one of the keys "Escape" and "Enter". Result 1 means
// acceptance through OK or Enter. Result 2 covers every way of dismissing, including Escape on a
// box without Cancel.
void DialogsTest::messageBoxAnswers_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("answer");  // a button name or a key
  QTest::addColumn<int>("result");
  QTest::newRow("question OK") << 4 << "okbtn" << 1;
  QTest::newRow("question Cancel") << 4 << "cancelbtn" << 2;
  QTest::newRow("question close button") << 4 << "closebtn" << 2;
  QTest::newRow("question Escape") << 4 << "Escape" << 2;
  QTest::newRow("question Enter on OK") << 4 << "Enter" << 1;
  QTest::newRow("error OK") << 0 << "okbtn" << 1;
  QTest::newRow("information Escape") << 2 << "Escape" << 2;
}

// The script must exist before Show, because Show blocks in the dialog's own loop, where the
// script's timer fires and answers. A Pending count of zero afterwards proves this box consumed
// the one step.
void DialogsTest::messageBoxAnswers() {
  QFETCH(int, kind);
  QFETCH(QString, answer);
  QFETCH(int, result);
  DialogScript script;
  if (answer == "Escape") {
    script.Then(DialogScript::Key(Qt::Key_Escape));
  } else if (answer == "Enter") {
    script.Then(DialogScript::Key(Qt::Key_Return));
  } else {
    script.Then(DialogScript::Click(answer));
  }
  QCOMPARE(CMessageBox::Show(kind, nullptr, QString(), "text", 550, 200), result);
  QCOMPARE(script.Pending(), 0);
}

void DialogsTest::messageBoxKeepsGivenTitleAndCentresOverOwner() {
  // The owner gets a known geometry and is exposed before the box opens, so centring has a real
  // frame to be measured against.
  QWidget owner;
  owner.setGeometry(100, 100, 1000, 650);
  owner.show();
  QVERIFY(QTest::qWaitForWindowExposed(&owner));
  QPoint centre;
  QSize size;
  DialogScript script;
  // A custom step measures the dialog while it is open, because once Show returns there is no
  // dialog left to inspect. It then reuses the Click step to press OK.
  script.Then([&](QDialog* dialog) {
    centre = dialog->geometry().center();
    size = dialog->size();
    DialogScript::Click("okbtn")(dialog);
  });
  QCOMPARE(CMessageBox::Show(kMessageBoxInformation, &owner, "Mine", "text", 550, 200), 1);
  QCOMPARE(script.Dialogs().value(0).title, QString("Mine"));
  // Compares against the owner's frame geometry, which includes decorations. It tolerates at most
  // two pixels of combined horizontal and vertical offset.
  QVERIFY((centre - owner.frameGeometry().center()).manhattanLength() <= 2);
  // The given 550 by 200 is a lower bound: the box may grow to fit its content but must not be
  // smaller.
  QVERIFY(size.width() >= 550 && size.height() >= 200);
}

// Wording values 0 and 1 are cast to PasswordWording, and each row expects its own description
// key.
void DialogsTest::promptWording_data() {
  QTest::addColumn<int>("wording");
  QTest::addColumn<QString>("key");
  QTest::newRow("device") << 0 << "MSG0601";
  QTest::newRow("backup") << 1 << "MSG0602";
}

void DialogsTest::promptWording() {
  QFETCH(int, wording);
  QFETCH(QString, key);
  CDecryptionWnd prompt(nullptr, static_cast<PasswordWording>(wording));
  QCOMPARE(prompt.findChild<QLabel*>("Description")->text(),
           LanguageTable::Instance().Message(key));
  auto* edit = prompt.findChild<QLineEdit*>("EditPassword");
  QCOMPARE(edit->echoMode(), QLineEdit::Password);
  // Linking the label as buddy lets the label's mnemonic move keyboard focus into the password
  // field.
  QCOMPARE(prompt.findChild<QLabel*>("LblPassword")->buddy(), edit);
}

// Only the two OK rows confirm. "OK empty" expects an untouched field to be accepted as an empty
// password rather than refused. "Enter" expects that Return confirms nothing.
void DialogsTest::promptAnswers_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("confirmed");
  QTest::addColumn<QString>("password");
  QTest::newRow("OK") << "OK" << true << "s3cret pass";
  QTest::newRow("OK empty") << "OK empty" << true << "";
  QTest::newRow("Cancel") << "Cancel" << false << "";
  QTest::newRow("close button") << "close" << false << "";
  QTest::newRow("Escape") << "Escape" << false << "";
  QTest::newRow("Enter does nothing") << "Enter" << false << "";
}

void DialogsTest::promptAnswers() {
  QFETCH(QString, answer);
  QFETCH(bool, confirmed);
  QFETCH(QString, password);
  DialogScript script;
  // The Enter step sets this while the prompt is still open, because after AskPassword returns
  // there is nothing left to check.
  bool stillOpenAfterEnter = false;
  if (answer == "OK") {
    script.Then(DialogScript::Type("EditPassword", password, "BtnOK"));
  } else if (answer == "OK empty") {
    script.Then(DialogScript::Click("BtnOK"));
  } else if (answer == "Cancel") {
    // Typing before Cancel shows that typed text is discarded, not returned.
    script.Then(DialogScript::Type("EditPassword", "typed", "BtnCancel"));
  } else if (answer == "close") {
    script.Then(DialogScript::Click("closebtn"));
  } else if (answer == "Escape") {
    script.Then(DialogScript::Key(Qt::Key_Escape));
  } else {
    // Presses Return in the field and then on the OK button itself, and records whether the prompt
    // survived both. It then closes the prompt with Cancel so AskPassword returns and the test
    // does not hang.
    script.Then([&](QDialog* dialog) {
      QTest::keyClicks(dialog->findChild<QLineEdit*>("EditPassword"), "typed");
      QTest::keyClick(dialog->findChild<QLineEdit*>("EditPassword"), Qt::Key_Return);
      QTest::keyClick(dialog->findChild<QAbstractButton*>("BtnOK"), Qt::Key_Return);
      stillOpenAfterEnter = dialog->isVisible();
      DialogScript::Click("BtnCancel")(dialog);
    });
  }
  // Every row asks with the backup wording. The wording changes only the description, which
  // promptWording covers.
  const std::optional<QString> result = AskPassword(nullptr, PasswordWording::kBackup);
  QCOMPARE(result.has_value(), confirmed);
  // Dereferences the result only when confirmed, because an empty optional holds no password.
  if (confirmed) QCOMPARE(*result, password);
  if (answer == "Enter") QVERIFY(stillOpenAfterEnter);
  // value(0) gives a default Shown with an empty name when no dialog was recorded, so this fails
  // instead of crashing if the prompt never appeared.
  QCOMPARE(script.Dialogs().value(0).window, QString("DecryptionWnd"));
}

void DialogsTest::promptTakesAtMost256Characters() {
  DialogScript script;
  // Types 300 characters and expects exactly kMaxPasswordLength of them back, so the surplus must
  // be cut somewhere before AskPassword returns.
  script.Then(DialogScript::Type("EditPassword", QString(300, 'p'), "BtnOK"));
  const std::optional<QString> result = AskPassword(nullptr, PasswordWording::kDevice);
  QVERIFY(result.has_value());
  QCOMPARE(result->size(), kMaxPasswordLength);
}

// Uses a default LinkSet, with separators written as "----". The language item is absent from the
// expected list, so it must be hidden here, yet its submenu must still exist.
void DialogsTest::assistMenuShowsWhatItShould() {
  LinkSet links;
  CAssistMenu menu(nullptr, links);
  QStringList shown;
  for (const QAction* action : menu.actions()) {
    if (!action->isVisible()) continue;
    shown << (action->isSeparator() ? QString("----") : action->text());
  }
  QCOMPARE(shown, (QStringList{"Help", "----", "About", "Support", "----", "Exit"}));
  // The language submenu is there, filled from config.ini, the current one checked.
  QAction* language = menu.findChild<QAction*>("item_language");
  QVERIFY(language != nullptr && language->menu() != nullptr);
  QStringList entries;
  // Appends "*" to each checked entry, so one comparison checks both the display names taken from
  // config.ini and which language is current.
  for (const QAction* entry : language->menu()->actions()) {
    entries << entry->text() + (entry->isChecked() ? "*" : "");
  }
  QCOMPARE(entries, (QStringList{"English*", "Deutsch"}));
  // The spy is attached before trigger, so the single emission from the Exit action is counted.
  QSignalSpy exit(&menu, &CAssistMenu::exitChosen);
  menu.findChild<QAction*>("item_exit")->trigger();
  QCOMPARE(exit.count(), 1);
}

void DialogsTest::assistMenuChangesLanguage() {
  // Triggers the German entry, found by object name. The signal, the table's current language, a
  // message and a newly built box must all follow the change.
  CAssistMenu menu(nullptr, LinkSet{});
  QSignalSpy changed(&menu, &CAssistMenu::languageChanged);
  QAction* german =
      menu.findChild<QAction*>("item_language")->menu()->findChild<QAction*>("German");
  QVERIFY(german != nullptr);
  german->trigger();
  QCOMPARE(changed.count(), 1);
  QCOMPARE(LanguageTable::Instance().CurrentLanguage(), QString("German"));
  QCOMPARE(
      LanguageTable::Instance().Message("MSG0302"),
      QString::fromUtf8("Das Passwort ist nicht richtig. Bitte versuchen Sie es noch einmal."));
  {
    // Built after the switch, so its title and Cancel text come from the German file. The scope
    // ends before English is restored.
    CMessageBox box(kMessageBoxQuestion, nullptr, QString(), "x");
    QCOMPARE(box.Title(), QString("Frage"));
    QCOMPARE(box.findChild<QAbstractButton*>("cancelbtn")->text(), QString("Abbrechen"));
  }
  // Switches back to English, so the tests that run after this one still compare against English
  // texts.
  QVERIFY(LanguageTable::Instance().ChangeLanguage("English"));
}

// The config has Help and About links and only ShowLanguage set. The expectations show that a
// missing FAQ link falls back to the Help link, a missing Support link stays empty, and ShowFaq
// defaults to off.
void DialogsTest::linkSetFromConfig() {
  QTemporaryDir dir;
  QFile file(dir.filePath("config.ini"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(
      "[Links]\nHelp=https://help.example/a?b=c\nAbout=https://about.example\n"
      "[AssistMenu]\nShowLanguage=1\n");
  file.close();
  const LinkSet links = ReadLinkSet(dir.filePath("config.ini"));
  QCOMPARE(links.help, QUrl("https://help.example/a?b=c"));
  QCOMPARE(links.faq, links.help);
  QCOMPARE(links.about, QUrl("https://about.example"));
  QVERIFY(links.support.isEmpty());
  QVERIFY(links.showLanguage);
  QVERIFY(!links.showFaq);
  // A menu built from this set must show the language item and hide the FAQ item.
  CAssistMenu menu(nullptr, links);
  QVERIFY(menu.findChild<QAction*>("item_language")->isVisible());
  QVERIFY(!menu.findChild<QAction*>("item_faq")->isVisible());
}

// Expands to a main that prepares the environment, creates the application and runs this class.
RETRIVO_GUI_TEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
