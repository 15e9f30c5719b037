// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/animation_player.h"

#include <QFile>

#include "cardwright/ui/images.h"

namespace cardwright {

AnimationPlayer::AnimationPlayer(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("animation"));
  timer_.setInterval(1000 / images::kAnimationFramesPerSecond);
  connect(&timer_, &QTimer::timeout, this, &AnimationPlayer::ShowNextFrame);
}

bool AnimationPlayer::Open() {
  for (int i = 0; i < images::kAnimationFrames; ++i) {
    if (!QFile::exists(images::ResourcePath(images::AnimationFrameName(i)))) return false;
  }
  QPixmap first(images::ResourcePath(images::AnimationFrameName(0)));
  if (first.isNull()) return false;
  frames_.assign(images::kAnimationFrames, QPixmap());
  frames_.front() = std::move(first);
  resize(frames_.front().size());
  return true;
}

void AnimationPlayer::Play() {
  if (frames_.empty()) return;
  frame_ = 0;
  ShowFrame();
  timer_.start();
}

void AnimationPlayer::ShowNextFrame() {
  frame_ = (frame_ + 1) % frames_.size();
  ShowFrame();
}

void AnimationPlayer::ShowFrame() {
  QPixmap& frame = frames_[frame_];
  if (frame.isNull()) frame.load(images::ResourcePath(images::AnimationFrameName(static_cast<int>(frame_))));
  setPixmap(frame);
}

}  // namespace cardwright
