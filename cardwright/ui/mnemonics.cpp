// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/mnemonics.h"

#include <QSet>

namespace cardwright {
namespace {

bool IsMnemonic(QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); }

}  // namespace

QStringList WithMnemonics(const QStringList& texts) {
  QSet<QChar> taken;
  QStringList marked;
  for (const QString& text : texts) {
    if (text.isEmpty()) {  // a text the language lacks stays empty
      marked << text;
      continue;
    }
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    // A word's first letter first ("FORMAT &SIZE"), then any.
    qsizetype at = -1;
    for (const bool initialsOnly : {true, false}) {
      for (qsizetype i = 0; i < escaped.size() && at < 0; ++i) {
        const bool initial = i == 0 || !escaped[i - 1].isLetterOrNumber();
        if ((initial || !initialsOnly) && IsMnemonic(escaped[i]) && !taken.contains(escaped[i].toUpper())) at = i;
      }
    }
    if (at >= 0) {
      taken.insert(escaped[at].toUpper());
      marked << escaped.left(at) + QLatin1Char('&') + escaped.mid(at);
      continue;
    }
    QChar free = QLatin1Char('A');
    while (taken.contains(free) && free < QLatin1Char('Z')) free = QChar(free.unicode() + 1);
    taken.insert(free);
    marked << escaped + QStringLiteral("(&") + free + QLatin1Char(')');
  }
  return marked;
}

}  // namespace cardwright
