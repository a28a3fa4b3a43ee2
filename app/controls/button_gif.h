// CButtonGifUI ("ButtonGif"): a button that plays an animated GIF
// ("BtnGifScanning", "BtnGifLoading", "BtnGifPrintLoading").
//
// SetGif loads an animation (from the skin resources or a file), stops a
// running one and repaints; PlayGif runs it frame by frame with each frame's
// own delay, looping; StopGif stops it and repaints. Without a GIF it draws
// as a plain button.
#pragma once

#include <QMovie>
#include <QPushButton>
#include <memory>

namespace retrivo::app {

class CButtonGifUI : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString normalGifFile READ GifFile WRITE SetGif)

 public:
  explicit CButtonGifUI(QWidget* parent = nullptr);
  ~CButtonGifUI() override;

  void SetGif(const QString& path);
  [[nodiscard]] QString GifFile() const { return gifFile_; }
  void PlayGif();
  void StopGif();
  [[nodiscard]] bool IsPlaying() const;
  [[nodiscard]] int CurrentFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString gifFile_;
  std::unique_ptr<QMovie> movie_;
};

}  // namespace retrivo::app
