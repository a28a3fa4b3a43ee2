/*
 * Gives a GUI test program its own home and XDG folders, sets up the application's skin and
 * accessibility, builds sample backup folders by running helper programs from the build, and
 * answers modal dialogs. DialogScript polls every 20 ms for the active modal dialog. It records
 * each dialog's name, title and text once, then applies the next queued step to it, and rejects
 * any dialog for which no step was queued. Steps come from Click, Type and Key or from a test's
 * own lambda. They must be queued with Then before the code under test opens its dialog, because
 * that call blocks in the dialog's event loop until the timer answers.
 */
#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/controls/option_card.h"
#include "app/skin/skin_style.h"
#include "app/startup/accessibility.h"

namespace retrivo::test {

// The static folder is created on the first call and removed only at program exit, so the
// variables set here stay valid for every test. This must run before QApplication exists for the
// platform choice to take effect.
void PrepareGuiTestEnvironment() {
  // Folders that live as long as the test program.
  static QTemporaryDir home;
  const QString base = home.path();
  for (const char* name : {"data", "config", "runtime"}) QDir(base).mkpath(name);
  // Restricts the runtime folder to its owner, which is the permission Qt expects of
  // XDG_RUNTIME_DIR.
  QFile::setPermissions(base + "/runtime",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ::setenv("XDG_DATA_HOME", (base + "/data").toUtf8().constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (base + "/config").toUtf8().constData(), 1);
  ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").toUtf8().constData(), 1);
  ::setenv("HOME", base.toUtf8().constData(), 1);
  // Only supplies a default: a platform already set in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void PrepareGuiTestApplication(QApplication& app) {
  app::ApplySkinStyle(app);
  app::InstallAccessibility();
}

QString ProgramFolder() {
  return QString(RETRIVO_BINARY_DIR) + "/bin";
}

// Runs the sample maker with a two-minute limit. Only for an encrypted twin does it also encrypt
// one fixed folder under root into "encrypted-twin", writing the password and a newline to the
// encryptor's standard input. It closes input afterwards so the encryptor sees the end. Returns
// false on a timeout or a nonzero exit of either program.
bool MakeBackupRoot(const QString& root, bool encryptedTwin, const QString& password) {
  QProcess maker;
  maker.start(ProgramFolder() + "/make_sample_backup", {root});
  if (!maker.waitForFinished(120000) || maker.exitCode() != 0) return false;
  if (!encryptedTwin) return true;
  const QString plain = root + "/00008101-000A3C1E0C91002E";
  QProcess encryptor;
  encryptor.start(
      ProgramFolder() + "/make_encrypted_backup",
      {"--sha256-rounds", "1000", "--sha1-rounds", "100", plain, root + "/encrypted-twin"});
  encryptor.write((password + "\n").toUtf8());
  encryptor.closeWriteChannel();
  return encryptor.waitForFinished(120000) && encryptor.exitCode() == 0;
}

DialogScript::DialogScript() {
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, &DialogScript::Poll);
  timer_.start();
}

DialogScript& DialogScript::Then(Step step) {
  steps_.append(std::move(step));
  return *this;
}

void DialogScript::Poll() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // The "answered" property marks a dialog, so a dialog that stays open across several ticks, for
  // example while a step runs, is recorded and answered only once.
  if (dialog == nullptr || !dialog->isVisible() || dialog->property("answered").toBool()) return;
  dialog->setProperty("answered", true);
  Shown shown;
  shown.window = dialog->objectName();
  shown.title = dialog->windowTitle();
  // Takes the text from whichever of the two labels exists. If both existed, the later one would
  // win.
  for (const char* name : {"message", "Description"}) {
    if (auto* label = dialog->findChild<QLabel*>(name)) shown.text = label->text();
  }
  shown_.append(shown);
  if (steps_.isEmpty()) {
    // Nothing was planned for this dialog: cancel it, so the test fails
    // instead of hanging.
    dialog->reject();
    return;
  }
  steps_.takeFirst()(dialog);
}

DialogScript::Step DialogScript::Click(const QString& button) {
  return [button](QDialog* dialog) {
    auto* control = dialog->findChild<QAbstractButton*>(button);
    // A missing button produces a warning and a reject, so the blocked call returns instead of
    // waiting forever.
    if (control == nullptr) {
      qWarning("no button %s in %s", qPrintable(button), qPrintable(dialog->objectName()));
      dialog->reject();
      return;
    }
    QTest::mouseClick(control, Qt::LeftButton);
  };
}

DialogScript::Step DialogScript::Type(const QString& edit, const QString& text,
                                      const QString& button) {
  return [edit, text, button](QDialog* dialog) {
    // Types only if the field exists, but clicks either way, so a missing field still ends the
    // dialog through Click.
    if (auto* field = dialog->findChild<QLineEdit*>(edit)) QTest::keyClicks(field, text);
    Click(button)(dialog);
  };
}

DialogScript::Step DialogScript::Key(Qt::Key key) {
  return [key](QDialog* dialog) {
    // Sends the key to the focused child, or to the dialog itself when nothing has focus, just as
    // a real key press would arrive.
    QWidget* target = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
  };
}

}  // namespace retrivo::test
