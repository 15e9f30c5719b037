// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QComboBox;
class QDialog;
class QLabel;
class QWidget;

namespace cardwright {

// Dialog layouts are measured in dialog units: across, a quarter of the dialog font's average
// character width; down, an eighth of its height. Edges are converted one by one, so controls that
// touch in units touch in pixels.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int x) const { return x * baseX_ / 4; }
  int Y(int y) const { return y * baseY_ / 8; }
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }

  // Puts `widget` at a rectangle given in dialog units.
  void Place(QWidget& widget, int x, int y, int width, int height) const;
  // A drop-down list's height in a layout is that of its opened list; closed it is as high as its
  // font needs.
  void PlaceDropDown(QComboBox& list, int x, int y, int width) const;

 private:
  int baseX_;
  int baseY_;
};

// A static text of a template: plain text, from the top left, wrapping between words.
QLabel* AddStatic(QDialog& dialog, const DialogUnits& units, const char* name, int x, int y, int width, int height);

// The templates' font at their point size; the application's font where it is not installed.
QFont DialogFont(int pointSize);

// Gives `dialog` its template's font and fixed client size, and returns the units to place its
// controls with.
DialogUnits ApplyTemplate(QDialog& dialog, int pointSize, int width, int height);

}  // namespace cardwright
