/*
 * Allows one running copy per user. The first copy takes a lock file in the instance folder and
 * listens on a local socket beside it, and later copies connect to ask it to show its window. Each
 * side sends one newline-ended line: a show request, answered with shown when a window is set or
 * starting when not.
 */
#include "app/startup/single_instance.h"

#include <QLocalSocket>
#include <QWidget>

#include "platform/paths.h"

namespace retrivo::app {
namespace {

constexpr const char* kShowRequest = "show\n";
constexpr const char* kShownAnswer = "shown\n";
constexpr const char* kStartingAnswer = "starting\n";

}  // namespace

QString InstanceFolder() {
  return QString::fromStdString((platform::AppDataFolder() / "retrivo").string());
}

SingleInstance::SingleInstance(QString folder) : folder_(std::move(folder)), server_(this) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
  server_.close();
}

QString SingleInstance::ServerPath() const {
  return folder_ + '/' + kInstanceName;
}

bool SingleInstance::BecomeFirst() {
  (void)platform::CreatePrivateFolder(folder_.toStdString());
  lock_ = std::make_unique<QLockFile>(folder_ + "/instance.lock");
  // A lock whose copy is gone (crashed, killed) is stale at once.
  lock_->setStaleLockTime(0);
  // tryLock(0) does not wait. On failure the lock object is dropped, so this copy holds nothing
  // and does not listen.
  if (!lock_->tryLock(0)) {
    lock_.reset();
    return false;
  }
  // We hold the lock: a socket file left behind is no other copy's.
  QLocalServer::removeServer(ServerPath());
  // UserAccessOption limits who may connect to the socket to the current user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  (void)server_.listen(ServerPath());
  return true;
}

bool SingleInstance::AskFirstToShow(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(ServerPath());
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
  return answer == kShownAnswer;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Each connection's socket deletes itself once the peer disconnects.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Nothing is done until a whole line is buffered; a request split across reads is handled on
      // a later readyRead.
      if (!socket->canReadLine()) return;
      const QByteArray request = socket->readLine();
      // Any line other than the show request closes the connection without an answer.
      if (request != kShowRequest) {
        socket->disconnectFromServer();
        return;
      }
      if (window_) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
        emit showRequested();
        socket->write(kShownAnswer);
      } else {
        socket->write(kStartingAnswer);
      }
      socket->flush();
    });
  }
}

}  // namespace retrivo::app
