// What the desktop program's QTest programs share: a private environment,
// generated backup roots, and answers to the modal dialogs the code under
// test opens.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace retrivo::test {

// Private XDG folders (data, config, runtime) and HOME for this test
// program, set before the application exists.
void PrepareGuiTestEnvironment();
// The skin and the accessibility of our own controls, as the program has them.
void PrepareGuiTestApplication(QApplication& app);

// RETRIVO_BINARY_DIR/bin: the program folder of the build.
QString ProgramFolder();

// Writes the sample backups (make_sample_backup) into `root`; with
// `encryptedTwin`, also an encrypted copy of the newer one under
// "<root>/encrypted-twin" with `password` (few key rounds: fast).
bool MakeBackupRoot(const QString& root, bool encryptedTwin = false,
                    const QString& password = "twin-password");

// Answers the modal dialogs opened by the code under test, one step per
// dialog, in order, and remembers what each dialog said.
class DialogScript : public QObject {
  Q_OBJECT

 public:
  using Step = std::function<void(QDialog*)>;
  struct Shown {
    QString window;  // objectName: "MessageBox_Question", "DecryptionWnd", ...
    QString title;
    QString text;  // a message box's text, the prompt's description
  };

  DialogScript();
  DialogScript& Then(Step step);
  [[nodiscard]] const QList<Shown>& Dialogs() const { return shown_; }
  [[nodiscard]] int Pending() const { return static_cast<int>(steps_.size()); }

  // Steps.
  static Step Click(const QString& button);
  static Step Type(const QString& edit, const QString& text, const QString& button);
  static Step Key(Qt::Key key);

 private:
  void Poll();
  QList<Step> steps_;
  QList<Shown> shown_;
  QTimer timer_;
};

}  // namespace retrivo::test

// main() of a desktop program test: a private environment, an offscreen
// application, the test class run by QTest.
#define RETRIVO_GUI_TEST_MAIN(TestClass)           \
  int main(int argc, char** argv) {                \
    retrivo::test::PrepareGuiTestEnvironment();    \
    QApplication app(argc, argv);                  \
    retrivo::test::PrepareGuiTestApplication(app); \
    TestClass test;                                \
    return QTest::qExec(&test, argc, argv);        \
  }
