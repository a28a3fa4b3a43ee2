/*
 * Paints the current frame of a QMovie in place of the button face, scaled to fit and centred, and
 * repaints whenever the movie's frame changes. SetGif replaces the movie, PlayGif starts it and
 * StopGif pauses it; with no valid movie the button paints as a plain QPushButton.
 */
#include "app/controls/button_gif.h"

#include <QPainter>

namespace retrivo::app {

CButtonGifUI::CButtonGifUI(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
}

CButtonGifUI::~CButtonGifUI() = default;

void CButtonGifUI::SetGif(const QString& path) {
  // The old movie is stopped and destroyed before the new one is made, and its frameChanged
  // connection goes with it.
  if (movie_) movie_->stop();
  movie_.reset();
  gifFile_ = path;
  if (!path.isEmpty()) {
    movie_ = std::make_unique<QMovie>(path);
    movie_->setCacheMode(QMovie::CacheAll);
    // An unreadable file leaves movie_ null while gifFile_ still holds the path, so the button
    // paints plainly.
    if (!movie_->isValid()) {
      movie_.reset();
    } else {
      connect(movie_.get(), &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
      movie_->jumpToFrame(0);
    }
  }
  update();
}

void CButtonGifUI::PlayGif() {
  if (movie_ && movie_->state() != QMovie::Running) movie_->start();
}

void CButtonGifUI::StopGif() {
  if (movie_) movie_->setPaused(true);
  update();
}

bool CButtonGifUI::IsPlaying() const {
  return movie_ && movie_->state() == QMovie::Running;
}

int CButtonGifUI::CurrentFrame() const {
  return movie_ ? movie_->currentFrameNumber() : -1;
}

void CButtonGifUI::paintEvent(QPaintEvent* event) {
  if (!movie_) return QPushButton::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap frame = movie_->currentPixmap();
  if (frame.isNull()) return;
  QSize size = frame.size().scaled(rect().size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), size);
  target.moveCenter(rect().center());
  painter.drawPixmap(target, frame);
}

}  // namespace retrivo::app
