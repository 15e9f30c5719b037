#include "cardwright/ui/animation_player.h"

#include "cardwright/ui/images.h"

namespace cardwright {

AnimationPlayer::AnimationPlayer(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("animation"));
  timer_.setInterval(1000 / images::kAnimationFramesPerSecond);
  connect(&timer_, &QTimer::timeout, this, &AnimationPlayer::ShowNextFrame);
}

bool AnimationPlayer::Open() {
  std::vector<QPixmap> frames;
  for (int i = 0; i < images::kAnimationFrames; ++i) {
    QPixmap frame(images::ResourcePath(images::AnimationFrameName(i)));
    if (frame.isNull()) return false;
    frames.push_back(std::move(frame));
  }
  frames_ = std::move(frames);
  resize(frames_.front().size());
  return true;
}

void AnimationPlayer::Play() {
  if (frames_.empty()) return;
  frame_ = 0;
  setPixmap(frames_[frame_]);
  timer_.start();
}

void AnimationPlayer::ShowNextFrame() {
  frame_ = (frame_ + 1) % frames_.size();
  setPixmap(frames_[frame_]);
}

}  // namespace cardwright
