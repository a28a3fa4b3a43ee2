// Language files: read as written, first key wins, applied by object name,
// the user's choice kept in the user's config; the shipped English and German
// files complete, and every text of the main window from the file in use.
#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include "app/language/apply_language.h"
#include "app/language/ini_file.h"
#include "app/language/language_table.h"
#include "app/language/message_format.h"
#include "app/lists/list_layouts.h"
#include "model/records.h"
#include "app/main_window/main_wnd.h"
#include "gui_test_support.h"

using namespace retrivo::app;

namespace {

// Creates missing parent folders first. Succeeds only if every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing or unreadable file reads as empty bytes, which compares unequal to any non-empty
// expected content.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every key the program's windows and messages use.
const QMap<QString, QStringList>& DesignKeys() {
  // Maps each section name to every key the shipped language files must define.
  // shippedFilesDefineEveryKey checks each of them.
  static const QMap<QString, QStringList> keys = {
      {"MainWnd",
       {"LblProductName", "TxtIosDevice1", "TxtIosDevice2", "TxtBackupFile1", "TxtBackupFile2",
        "BtnAssist", "minbtn", "maxbtn", "restorebtn", "closebtn", "BtnVersion"}},
      {"PageIosDevice",
       {"LblDesc1", "LblDesc2", "BtnAppleUrl", "LblDesc3", "BtnItunesRetry", "LblDesc4", "TxtDesc1",
        "BtnDeviceScan"}},
      {"PageItunesBackup",
       {"ItunesBackupDesc1", "BackupListHeader1", "BackupListHeader2", "BackupListHeader3",
        "ItunesBackupDesc2", "ItunesBackupDesc3", "BtnSelDir", "BtnScan"}},
      {"PageScan",
       {"LblScanType", "LblWaitDesc", "LblPercent", "BtnScanPause", "BtnScanStop", "LblRemark",
        "PageScanDesc1", "PageScanDesc2", "PageScanDesc3", "PageScanDesc4", "BtnPrint",
        "LblFilterCount", "BtnHome", "LblStatistics", "BtnRecovery"}},
      {"PreviewProcessWnd", {"Title", "LblPercent", "LblFileName", "BtnCancel"}},
      {"DecryptionWnd", {"Title", "Description", "LblPassword", "BtnOK", "BtnCancel"}},
      {"MessageBox", {"title", "okbtn", "cancelbtn"}},
      {"MenuWnd",
       {"item_help", "item_language", "item_faq", "item_about", "item_support", "item_exit"}},
      {"RecoverProcessWnd",
       {"current", "recovered", "percent", "OpenBtn", "FinishBtn", "CancelBtn", "DetailBtn"}},
      {"PrintWnd", {"closebtn"}},
      {"Messages", {"MSG0201", "MSG0301", "MSG0302", "MSG0401", "MSG0402", "MSG0403", "MSG0404",
                    "MSG0405", "MSG0501", "MSG0502", "MSG0503", "MSG0504", "MSG0506", "MSG0507",
                    "MSG0508", "MSG0509", "MSG0510", "MSG0511", "MSG0514", "MSG0601", "MSG0602",
                    "MSG0901", "MSG0902", "MSG0903", "MSG1101", "MSG1102", "MSG1103", "MSG1104",
                    "MSG1207", "MSG1209", "MSG1301", "MSG1302", "MSG1303"}},
  };
  return keys;
}

// The conversions the program passes to each format text.
const QMap<QString, QString>& FormatKeys() {
  // Maps each message that is a format to its conversion letters in order. For example, "sdsd"
  // means string, number, string, number, matching the four values the statistics text is filled
  // with.
  static const QMap<QString, QString> formats = {{"MSG0514", "sdsd"}, {"MSG1102", "dddd"}};
  return formats;
}

IniFile ShippedLanguage(const QString& name) {
  // Reads from the source tree rather than the build, so the files are checked as shipped.
  return ReadIniFile(QString(RETRIVO_SOURCE_DIR) + "/Languages/" + name + ".ini");
}

}  // namespace

// Several slots share the LanguageTable instance, and those that change its language leave it in
// English.
class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void iniKeepsTexts_data();
  void iniKeepsTexts();
  void iniFirstKeyWinsAndLinesKeepOrder();
  void writeIniValue_data();
  void writeIniValue();
  void tableReadsConfigAndUserChoice();
  void tableWithoutFiles();
  void changeLanguageWritesUserConfig();
  void changeLanguageFailsWithoutWritableConfig();
  void applySetsTextsByName_data();
  void applySetsTextsByName();
  void formatFillsValuesSafely_data();
  void formatFillsValuesSafely();
  void shippedFilesDefineEveryKey_data();
  void shippedFilesDefineEveryKey();
  void shippedFormatsKeepTheirConversions();
  void everyMainWindowTextComesFromTheFileInUse();
  void callDurationsAreInTheLanguageInUse();
};

// Each row pairs a raw line under [S] with the key and text the reader must produce. Nothing after
// the first equals sign is split on commas, semicolons, hashes or further equals signs, and no
// escape is interpreted. Blanks around key and text are dropped, and texts over 200 characters
// stay whole.
void LanguageTest::iniKeepsTexts_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("text");
  const QByteArray longText(300, 'x');
  QTest::newRow("conversions and commas") << QByteArray("a=%d, b ; c;d") << "a"
                                          << "%d, b ; c;d";
  QTest::newRow("percent") << QByteArray("p=%s %d%%") << "p"
                           << "%s %d%%";
  QTest::newRow("longer than 200") << QByteArray("long=" + longText) << "long" << QString(longText);
  QTest::newRow("blanks around") << QByteArray("  spaced  =  padded text  ") << "spaced"
                                 << "padded text";
  QTest::newRow("second equals sign") << QByteArray("url=https://x.example/?a=b") << "url"
                                      << "https://x.example/?a=b";
  QTest::newRow("colon in text") << QByteArray("c=Note: x") << "c"
                                 << "Note: x";
  QTest::newRow("empty text") << QByteArray("e=") << "e"
                              << "";
  QTest::newRow("markup") << QByteArray("h=Click <b>Start</b> & go") << "h"
                          << "Click <b>Start</b> & go";
  QTest::newRow("backslash n stays") << QByteArray("n=one\\ntwo") << "n"
                                     << "one\\ntwo";
  QTest::newRow("utf-8") << QByteArray("u=Schließen „ja“") << "u"
                         << QString::fromUtf8("Schließen „ja“");
  QTest::newRow("hash inside") << QByteArray("k=v # not a comment") << "k"
                               << "v # not a comment";
}

void LanguageTest::iniKeepsTexts() {
  QFETCH(QByteArray, line);
  QFETCH(QString, key);
  QFETCH(QString, text);
  QTemporaryDir dir;
  const QString path = dir.filePath("t.ini");
  // Every file starts with a UTF-8 byte order mark and two comment lines. So each row also checks
  // that the mark does not become part of the section name and that comment lines add no keys.
  QVERIFY(WriteFile(path, "\xEF\xBB\xBF[S]\n; comment\n# comment\n" + line + "\n"));
  const IniFile file = ReadIniFile(path);
  QVERIFY(file.opened);
  QVERIFY(file.sections.value("S").contains(key));
  QCOMPARE(file.sections.value("S").value(key), text);
}

void LanguageTest::iniFirstKeyWinsAndLinesKeepOrder() {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.ini");
  // One file covers several rules. The first of two equal keys wins, and keys are case sensitive.
  // An indented line is a key of its own rather than a continuation, and a line without an equals
  // sign is a key with empty text. An empty section still exists, and lines keeps the file's
  // order, Z before A.
  QVERIFY(WriteFile(path,
                    "[S]\ndup=one\ndup=two\nKey=upper\nkey=lower\ncont=first\n  second\n"
                    "NameOnly\n[Empty]\n[Languages]\nZ=Zed\nA=Ay\n"));
  const IniFile file = ReadIniFile(path);
  const LanguageSection s = file.sections.value("S");
  QCOMPARE(s.value("dup"), QString("one"));
  QCOMPARE(s.value("Key"), QString("upper"));
  QCOMPARE(s.value("key"), QString("lower"));
  QCOMPARE(s.value("cont"), QString("first"));  // a blank at the start continues nothing
  QVERIFY(s.contains("second"));
  QVERIFY(s.contains("NameOnly"));
  QCOMPARE(s.value("NameOnly"), QString(""));
  QVERIFY(file.sections.contains("Empty"));
  const auto lines = file.lines.value("Languages");
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0].first, QString("Z"));
  QCOMPARE(lines[1].second, QString("Ay"));
  // A missing file is reported through opened being false, not by failing.
  QVERIFY(!ReadIniFile(dir.filePath("missing.ini")).opened);
}

// Each row gives the bytes before and after writing Default=German under [DefaultLanguage]. A
// missing file gets just that section. An existing value is replaced in place, leaving comments
// alone, along with a same-named key in another section. A new key goes after the section's last
// entry, before its blank line. A missing section is appended after a blank line.
void LanguageTest::writeIniValue_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");
  QTest::newRow("no file") << QByteArray() << QByteArray("[DefaultLanguage]\nDefault=German\n");
  QTest::newRow("replaced, other sections kept")
      << QByteArray("; mine\n[Other]\nDefault=x\n[DefaultLanguage]\nDefault=English\n")
      << QByteArray("; mine\n[Other]\nDefault=x\n[DefaultLanguage]\nDefault=German\n");
  QTest::newRow("added to its section")
      << QByteArray("[DefaultLanguage]\nKeep=1\n\n[Next]\na=b\n")
      << QByteArray("[DefaultLanguage]\nKeep=1\nDefault=German\n\n[Next]\na=b\n");
  QTest::newRow("section added") << QByteArray("[Next]\na=b\n")
                                 << QByteArray(
                                        "[Next]\na=b\n\n[DefaultLanguage]\nDefault=German\n");
}

void LanguageTest::writeIniValue() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  QTemporaryDir dir;
  // The folder "sub" does not exist yet, so writing must also create it.
  const QString path = dir.filePath("sub/config.ini");
  if (!before.isEmpty()) QVERIFY(WriteFile(path, before));
  QVERIFY(WriteIniValue(path, "DefaultLanguage", "Default", "German"));
  QCOMPARE(ReadFile(path), after);
}

void LanguageTest::tableReadsConfigAndUserChoice() {
  QTemporaryDir dir;
  const QString program = dir.filePath("program");
  const QString user = dir.filePath("user/config.ini");
  // The program config defaults to German and lists two languages, one with a display name and one
  // bare. A bare name is shown as itself.
  QVERIFY(WriteFile(program + "/config.ini",
                    "[DefaultLanguage]\nDefault=German\n[Languages]\nGerman=Deutsch\nEnglish\n"));
  QVERIFY(WriteFile(program + "/Languages/German.ini", "[Messages]\nMSG0302=falsch\n"));
  QVERIFY(WriteFile(program + "/Languages/English.ini", "[Messages]\nMSG0302=wrong\n"));
  LanguageTable table(program, user);
  QCOMPARE(table.CurrentLanguage(), QString("German"));
  QCOMPARE(table.Message("MSG0302"), QString("falsch"));
  QCOMPARE(table.LanguageList().size(), 2);
  QCOMPARE(table.LanguageList()[0], qMakePair(QString("German"), QString("Deutsch")));
  QCOMPARE(table.LanguageList()[1], qMakePair(QString("English"), QString("English")));
  // The user's choice wins; one that would leave the folder does not count.
  QVERIFY(WriteFile(user, "[DefaultLanguage]\nDefault=English\n"));
  table.Configure(program, user);
  QCOMPARE(table.Message("MSG0302"), QString("wrong"));
  // A choice containing "../" is ignored, so the program default German applies and no file
  // outside the Languages folder is read.
  QVERIFY(WriteFile(user, "[DefaultLanguage]\nDefault=../German\n"));
  table.Configure(program, user);
  QCOMPARE(table.CurrentLanguage(), QString("German"));
  // At most 63 characters of the name are read.
  QVERIFY(WriteFile(user, "[DefaultLanguage]\nDefault=" + QByteArray(70, 'L') + "\n"));
  table.Configure(program, user);
  QCOMPARE(table.CurrentLanguage(), QString(63, 'L'));
  QVERIFY(table.Section("MainWnd").isEmpty());
}

void LanguageTest::tableWithoutFiles() {
  QTemporaryDir dir;
  // With neither folder present, the table falls back to English, an empty list, empty sections
  // and a null message.
  LanguageTable table(dir.filePath("nothing"), dir.filePath("user/config.ini"));
  QCOMPARE(table.CurrentLanguage(), QString("English"));
  QVERIFY(table.LanguageList().isEmpty());
  QVERIFY(table.Section("Messages").isEmpty());
  QCOMPARE(table.Message("MSG0302"), QString());
}

// Changing language must write only the user's config. The section is appended after a blank line
// and the existing content is kept. The program folder's config must stay byte for byte.
void LanguageTest::changeLanguageWritesUserConfig() {
  QTemporaryDir dir;
  const QString program = dir.filePath("program");
  const QString user = dir.filePath("user/retrivo/config.ini");
  const QByteArray programConfig = "[DefaultLanguage]\nDefault=English\n";
  QVERIFY(WriteFile(program + "/config.ini", programConfig));
  QVERIFY(WriteFile(program + "/Languages/German.ini", "[MainWnd]\nBtnAssist=Menü\n"));
  QVERIFY(WriteFile(user, "[Mine]\nkeep=1\n"));
  LanguageTable table(program, user);
  QVERIFY(table.ChangeLanguage("German"));
  QCOMPARE(table.CurrentLanguage(), QString("German"));
  QCOMPARE(table.Section("MainWnd").value("BtnAssist"), QString::fromUtf8("Menü"));
  QCOMPARE(ReadFile(user), QByteArray("[Mine]\nkeep=1\n\n[DefaultLanguage]\nDefault=German\n"));
  QCOMPARE(ReadFile(program + "/config.ini"), programConfig);  // the program folder's stays
  // A name containing a folder step is refused.
  QVERIFY(!table.ChangeLanguage("../x"));
}

void LanguageTest::changeLanguageFailsWithoutWritableConfig() {
  QTemporaryDir dir;
  QVERIFY(WriteFile(dir.filePath("program/config.ini"), "[DefaultLanguage]\nDefault=English\n"));
  // A plain file stands where the user config's parent folder would have to be created, so saving
  // fails. The current language must then stay English instead of switching unsaved.
  QVERIFY(WriteFile(dir.filePath("blocker"), "a file where a folder should be"));
  LanguageTable table(dir.filePath("program"), dir.filePath("blocker/retrivo/config.ini"));
  QVERIFY(!table.ChangeLanguage("German"));
  QCOMPARE(table.CurrentLanguage(), QString("English"));
}

// Each row names one control and the effect the section's text must have on it. Labels, buttons
// and menu actions take it as text. A button marked iconOnly takes it as accessible name and
// tooltip with no visible text. An edit takes it as placeholder, and the window as title. Both
// controls sharing one name take it.
void LanguageTest::applySetsTextsByName_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");  // what the control shows afterwards
  QTest::newRow("label") << "LblOne"
                         << "label:Text";
  QTest::newRow("button") << "BtnOne"
                          << "button:Text";
  QTest::newRow("icon-only button") << "BtnIcon"
                                    << "icon:Text";
  QTest::newRow("menu item") << "item_one"
                             << "action:Text";
  QTest::newRow("edit") << "EditOne"
                        << "placeholder:Text";
  QTest::newRow("window") << "Window"
                          << "title:Text";
  QTest::newRow("empty text") << "LblEmpty"
                              << "label:";
  QTest::newRow("two of a name") << "LblTwice"
                                 << "both:Text";
}

void LanguageTest::applySetsTextsByName() {
  QFETCH(QString, key);
  QFETCH(QString, expected);
  QWidget window;
  window.setObjectName("Window");
  // The generic lambda works for any control with setText and parents it to the window, so
  // ApplyLanguageSection can find it by name.
  auto make = [&window](auto* control, const char* name, const char* text) {
    control->setParent(&window);
    control->setObjectName(name);
    control->setText(text);
    return control;
  };
  auto* one = make(new QLabel, "LblOne", "old");
  auto* button = make(new QPushButton, "BtnOne", "old");
  auto* icon = make(new QToolButton, "BtnIcon", "");
  icon->setProperty("iconOnly", true);
  auto* empty = make(new QLabel, "LblEmpty", "old");
  auto* twiceA = make(new QLabel, "LblTwice", "old");
  auto* twiceB = make(new QLabel, "LblTwice", "old");
  auto* edit = new QLineEdit(&window);
  edit->setObjectName("EditOne");
  auto* menu = new QMenu(&window);
  QAction* action = menu->addAction("old");
  action->setObjectName("item_one");

  // Besides the row's key, the section holds a key that matches no control, which must be ignored.
  // An empty text must overwrite "old" rather than be skipped.
  LanguageSection section{{key, key == "LblEmpty" ? QString("") : QString("Text")},
                          {"NoSuchControl", "ignored"}};
  ApplyLanguageSection(&window, section, LanguageForm::kPage);

  // Splits the expected value at its first colon. section(':', 1) keeps any later colons in the
  // text.
  const QString kind = expected.section(':', 0, 0);
  const QString text = expected.section(':', 1);
  if (kind == "label" && key == "LblOne") QCOMPARE(one->text(), text);
  if (kind == "label" && key == "LblEmpty") QCOMPARE(empty->text(), text);
  if (kind == "button") QCOMPARE(button->text(), text);
  if (kind == "icon") {
    QCOMPARE(icon->accessibleName(), text);
    QCOMPARE(icon->toolTip(), text);
    QCOMPARE(icon->text(), QString());
  }
  if (kind == "action") QCOMPARE(action->text(), text);
  if (kind == "placeholder") QCOMPARE(edit->placeholderText(), text);
  if (kind == "title") QCOMPARE(window.windowTitle(), text);
  if (kind == "both") {
    QCOMPARE(twiceA->text(), text);
    QCOMPARE(twiceB->text(), text);
  }
  // Controls the section does not name keep their texts.
  if (key != "LblOne") QCOMPARE(one->text(), QString("old"));
}

// %s and %d take the values in order, and %% becomes one percent sign. Missing values become
// empty: "%s and %s and %d" with only "a" gives "a and  and ". Extra values are dropped. Any other
// conversion, including %n, %x, width and precision and a lone trailing %, is left exactly as
// written.
void LanguageTest::formatFillsValuesSafely_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QString>("text");
  QTest::newRow("statistics") << "You select %s in %d item(s) of %s in %d item(s)"
                              << QStringList{"1 MB", "2", "3 MB", "4"}
                              << "You select 1 MB in 2 item(s) of 3 MB in 4 item(s)";
  QTest::newRow("percent sign") << "%s %d%%" << QStringList{"Progress:", "7"} << "Progress: 7%";
  QTest::newRow("too few values") << "%s and %s and %d" << QStringList{"a"} << "a and  and ";
  QTest::newRow("too many values") << "%d" << QStringList{"1", "2"} << "1";
  QTest::newRow("no printf") << "%n %x %08.2f %" << QStringList{"1"} << "%n %x %08.2f %";
}

void LanguageTest::formatFillsValuesSafely() {
  QFETCH(QString, format);
  QFETCH(QStringList, values);
  QFETCH(QString, text);
  QCOMPARE(FormatMessage(format, values), text);
}

void LanguageTest::shippedFilesDefineEveryKey_data() {
  QTest::addColumn<QString>("language");
  QTest::newRow("English") << "English";
  QTest::newRow("German") << "German";
}

// Checks that every design key exists in this language. Then section and key lists must equal
// English's, and no text that English fills may be empty here. For English the second part
// compares the file with itself.
void LanguageTest::shippedFilesDefineEveryKey() {
  QFETCH(QString, language);
  const IniFile file = ShippedLanguage(language);
  QVERIFY(file.opened);
  for (auto it = DesignKeys().cbegin(); it != DesignKeys().cend(); ++it) {
    for (const QString& key : it.value()) {
      QVERIFY2(file.sections.value(it.key()).contains(key),
               qPrintable(language + ": [" + it.key() + "] " + key));
    }
  }
  // Both files hold the same keys, and a text English has is never missing.
  const IniFile english = ShippedLanguage("English");
  // QMap returns its keys sorted, so equal lists mean equal sets whatever the order in the files.
  QCOMPARE(file.sections.keys(), english.sections.keys());
  for (auto section = english.sections.cbegin(); section != english.sections.cend(); ++section) {
    QCOMPARE(file.sections.value(section.key()).keys(), section.value().keys());
    for (auto it = section.value().cbegin(); it != section.value().cend(); ++it) {
      if (!it.value().isEmpty()) {
        QVERIFY2(!file.sections.value(section.key()).value(it.key()).isEmpty(),
                 qPrintable(language + ": empty " + it.key()));
      }
    }
  }
  // config.ini offers it.
  const IniFile config = ReadIniFile(QString(RETRIVO_SOURCE_DIR) + "/resources/config.ini");
  // The shipped config.ini must offer the language under [Languages].
  QVERIFY(config.sections.value("Languages").contains(language));
}

// For both shipped files, each format message must have exactly its listed conversions, and every
// other message must have none.
void LanguageTest::shippedFormatsKeepTheirConversions() {
  for (const QString& language : {QString("English"), QString("German")}) {
    const LanguageSection messages = ShippedLanguage(language).sections.value("Messages");
    for (auto it = FormatKeys().cbegin(); it != FormatKeys().cend(); ++it) {
      QCOMPARE(Conversions(messages.value(it.key())), it.value());
    }
    // Only MSG0201 breaks lines, with the two characters backslash and n.
    QVERIFY(messages.value("MSG0201").contains("\\n"));
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
      if (FormatKeys().contains(it.key())) continue;
      QVERIFY2(Conversions(it.value()).isEmpty(), qPrintable(language + " " + it.key()));
    }
  }
}

// Generates sample backups and points the program at them through the environment. It then opens
// the main window in English, switches the table to German, and sends the window's
// language-changed signal before collecting every shown text.
void LanguageTest::everyMainWindowTextComesFromTheFileInUse() {
  QTemporaryDir root;
  QVERIFY(retrivo::test::MakeBackupRoot(root.path()));
  qputenv("RETRIVO_BACKUP_ROOT", root.path().toUtf8());
  LanguageTable& table = LanguageTable::Instance();
  table.Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  QVERIFY(table.ChangeLanguage("English"));
  CMainWnd window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QVERIFY(table.ChangeLanguage("German"));
  emit window.UM_LANGUAGE_CHANGED();
  QCoreApplication::processEvents();

  // Every text in the German file counts as German. The statistics text filled with zeros is added
  // too, because it is built from a format and never appears in the file as it is shown.
  QSet<QString> german;
  for (const LanguageSection& section : ShippedLanguage("German").sections) {
    for (const QString& text : section) german.insert(text);
  }
  german.insert(FormatMessage(table.Message("MSG0514"), {"0 MB", "0", "0 MB", "0"}));
  const QString version = german.contains("Version") ? "Version " : "";
  QStringList foreign;
  // Collects every failing text with its control's object name, so one failure lists all offending
  // controls at once.
  const auto check = [&](const QString& text, const QObject* control) {
    if (text.isEmpty() || german.contains(text)) return;
    if (text.startsWith(version) && text.size() > version.size()) return;  // "Version 0.1"
    // Texts of only digits, blanks and percent signs are figures rather than words.
    static const QRegularExpression number("^[0-9 %]*$");
    if (number.match(text).hasMatch()) return;  // figures are data
    foreign << control->objectName() + ": " + text;
  };
  for (const QLabel* label : window.findChildren<QLabel*>()) check(label->text(), label);
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    check(button->text(), button);
    // Icon-only buttons show no text, so their accessible name is checked instead.
    if (button->property("iconOnly").toBool()) check(button->accessibleName(), button);
  }
  for (const QTreeWidget* tree : window.findChildren<QTreeWidget*>()) {
    for (int column = 0; column < tree->columnCount(); ++column) {
      if (!tree->isHeaderHidden()) check(tree->headerItem()->text(column), tree);
    }
  }
  // Qt's own texts (an edit field's context menu, the folder chooser) follow.
  if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm")) {
    // Compared only when Qt's German translation file is installed, because without it Qt's own
    // texts stay English.
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QString::fromUtf8("&Rückgängig"));
  }
  // The statistics label is composed from the German format.
  QVERIFY(window.findChild<QLabel*>("LblStatistics")->text().startsWith("Ausgewählt: 0 MB"));
  // Joins the offenders one per line into the failure message.
  QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join("\n")));
  // Switching back to English must also restore Qt's own texts, checked with the same context and
  // source text.
  QVERIFY(table.ChangeLanguage("English"));
  emit window.UM_LANGUAGE_CHANGED();
  QCoreApplication::processEvents();
  QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QString("&Undo"));
}

// The call list's duration column: seconds, minutes and seconds, hours and
// minutes, or what became of a call without one, in the words of the file.
void LanguageTest::callDurationsAreInTheLanguageInUse() {
  LanguageTable& table = LanguageTable::Instance();
  // The expected texts change with the language while the call records stay the same, so CellText
  // must take its words from the table in use.
  table.Configure(retrivo::test::ProgramFolder(), UserConfigPath());
  // 75 seconds is shown as 1 minute 15 seconds. 3725 seconds is 1 hour 2 minutes, with the
  // remaining 5 seconds dropped. A zero duration shows Missed for an incoming call and Canceled
  // otherwise.
  const struct {
    int64_t seconds;
    int32_t incoming;
    const char* english;
    const char* german;
  } cases[] = {
      {45, 1, "45 Sec", "45 Sek."},
      {75, 0, "1 Min 15 Sec", "1 Min. 15 Sek."},
      {3725, 1, "1 Hour 2 Min", "1 Std. 2 Min."},
      {0, 1, "Missed", "Verpasst"},
      {0, 0, "Canceled", "Abgebrochen"},
  };
  // Index of the duration column in the calls layout.
  constexpr int kDurationColumn = 4;
  for (const char* language : {"English", "German"}) {
    QVERIFY(table.ChangeLanguage(language));
    for (const auto& c : cases) {
      retrivo::CallItem call;
      call.durationSeconds = c.seconds;
      call.incoming = c.incoming;
      const QString shown = retrivo::app::CellText(retrivo::app::ListLayout::kCalls,
                                                   retrivo::app::ListRowRef{&call}, kDurationColumn);
      // language is a C string, so the comparison goes through string_view to compare text rather
      // than pointers.
      QCOMPARE(shown, QString::fromUtf8(language == std::string_view("German") ? c.german
                                                                                : c.english));
    }
  }
  // Leaves English selected for the tests that follow.
  QVERIFY(table.ChangeLanguage("English"));
}

// Expands to a main that prepares the environment, creates the application and runs this class.
RETRIVO_GUI_TEST_MAIN(LanguageTest)
#include "language_test.moc"
