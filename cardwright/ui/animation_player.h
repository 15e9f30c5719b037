// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <vector>

namespace cardwright {

// Plays animation 153, the card-class logos in turn, frame by frame in a label.
class AnimationPlayer final : public QLabel {
  Q_OBJECT

 public:
  explicit AnimationPlayer(QWidget* parent);

  // Checks that every frame is there and sizes the label to the first; false, showing nothing, when a
  // frame is missing. A frame is decoded when it is first shown, so start-up decodes one.
  bool Open();
  // From the first frame to the last, over and over.
  void Play();
  bool Playing() const { return timer_.isActive(); }

 private:
  void ShowNextFrame();
  void ShowFrame();

  std::vector<QPixmap> frames_;  // null until first shown
  QTimer timer_;
  std::size_t frame_ = 0;
};

}  // namespace cardwright
