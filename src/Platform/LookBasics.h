#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QFontMetricsF;
class QObject;

// The look's basics, shared by the application's look kit and the desktop
// widget (a plugin that links QtGui and QtWidgets and nothing of ours
// above this): the colours, the font families and the light palette.
//
//   QFont caption = LookBasics::font(12);                 // Inter, 12 px
//   painter.setPen(LookBasics::withOpacity(LookBasics::ink(), 0.55));
//
// Families: system → Inter, monospaced → JetBrains Mono, rounded →
// Quicksand; a missing family falls back to DejaVu Sans (Mono) with one log
// line. Sizes are pixel sizes: one point is one logical pixel.
namespace LookBasics {
enum class Design { Default, Monospaced, Rounded };

// The family that resolved for `design` (resolved once, at first use).
QString family(Design design);
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::Default);

const QColor &chassis(); // sRGB 0.97, 0.97, 0.96: the light case background
const QColor &orange();  // sRGB 0.95, 0.44, 0.16: the accent
const QColor &ink();     // sRGB 0.12, 0.12, 0.12: text and glyphs
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor &color, double opacity);

// The one light palette of every window, menus and tooltips included.
QPalette palette();

// Text cut to fit. A text the look draws itself is cut with "…" through
// elide(), which notes the cut on the widget that shows it; a widget that
// cuts otherwise (a line limit, digits that must not be cut) notes it with
// noteCut(). The layout audit forgets the notes, paints the window and reads
// them. A widget whose text is meant to be cut (a long title in a one-line
// row) says so once, for itself and what it holds, and the audit lets those
// cuts be.
//
//   const QString shown = LookBasics::elide(this, metrics, title, room);
//   LookBasics::setCutOnPurpose(titleLabel);
QString elide(QObject *shownBy, const QFontMetricsF &metrics, const QString &text, qreal width);
void noteCut(QObject *shownBy, const QString &text);
QStringList cutTexts(const QObject *shownBy);
void forgetCuts(QObject *shownBy);
void setCutOnPurpose(QObject *shownBy, bool onPurpose = true);
bool isCutOnPurpose(const QObject *shownBy);
} // namespace LookBasics
