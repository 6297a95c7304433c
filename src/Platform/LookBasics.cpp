/*
 * Provides the fonts, colours and palette of the look, and records which texts were cut when
 * drawn. Families and base colours are function-local statics, built at first use and then reused.
 * The cut notes are dynamic properties on the object that shows the text, so they need no table
 * here and vanish with that object.
 */
#include "Platform/LookBasics.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QObject>
#include <QVariant>

#include <algorithm>

namespace LookBasics {

// family() keeps the result in a static, so a missing font is warned about once and one installed
// later is not picked up. The fallback itself is not checked.
static QString resolve(const QString &wanted, const QString &fallback)
{
    if (QFontDatabase::families().contains(wanted))
        return wanted;
    qWarning("Font family %s is not installed; using %s", qPrintable(wanted), qPrintable(fallback));
    return fallback;
}

QString family(Design design)
{
    switch (design) {
    case Design::Monospaced: {
        // A static inside the case is resolved only when this design is first asked for.
        static const QString value = resolve(QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono"));
        return value;
    }
    case Design::Rounded: {
        static const QString value = resolve(QStringLiteral("Quicksand"), QStringLiteral("DejaVu Sans"));
        return value;
    }
    case Design::Default:
        break;
    }
    static const QString value = resolve(QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"));
    return value;
}

QFont font(int pixelSize, QFont::Weight weight, Design design)
{
    QFont result(family(design));
    // QFont refuses a pixel size of zero or less, so such sizes become 1.
    result.setPixelSize(std::max(1, pixelSize));
    result.setWeight(weight);
    // The hint steers Qt towards another fixed-width face if the named family cannot be matched.
    if (design == Design::Monospaced)
        result.setStyleHint(QFont::Monospace);
    return result;
}

const QColor &chassis()
{
    static const QColor value = QColor::fromRgbF(0.97f, 0.97f, 0.96f, 1.0f);
    return value;
}

const QColor &orange()
{
    static const QColor value = QColor::fromRgbF(0.95f, 0.44f, 0.16f, 1.0f);
    return value;
}

const QColor &ink()
{
    static const QColor value = QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1.0f);
    return value;
}

// The alpha is multiplied, not replaced, so calls compound: an opaque colour taken at 0.5 twice
// ends near 0.25.
QColor withOpacity(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QPalette palette()
{
    const QColor &text = ink();
    QPalette p;
    p.setColor(QPalette::Window, chassis());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, chassis());
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, chassis());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, orange());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, withOpacity(text, 0.4));
    p.setColor(QPalette::Link, orange());
    p.setColor(QPalette::LinkVisited, orange());
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor::fromRgbF(0.93f, 0.93f, 0.92f));
    p.setColor(QPalette::Mid, QColor::fromRgbF(0.75f, 0.75f, 0.74f));
    p.setColor(QPalette::Dark, QColor::fromRgbF(0.55f, 0.55f, 0.54f));
    p.setColor(QPalette::Shadow, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    // Must follow the calls above: setColor() without a group sets all groups, and would overwrite
    // these disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withOpacity(text, 0.35));
    return p;
}

// Property names shared by the writers and readers below; a mismatch would lose the notes
// silently.
static constexpr const char *cutsProperty = "lookCutTexts";
static constexpr const char *onPurposeProperty = "lookCutOnPurpose";

QString elide(QObject *shownBy, const QFontMetricsF &metrics, const QString &text, qreal width)
{
    // Half a pixel of slack: a text measured to the width it is given fits.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width + 0.5);
    // A changed result means the text was cut. The full text is noted, not the shortened one.
    if (shown != text)
        noteCut(shownBy, text);
    return shown;
}

void noteCut(QObject *shownBy, const QString &text)
{
    if (!shownBy)
        return;
    // Each text is kept once, so repeated paints of the same widget do not grow the list.
    QStringList cuts = cutTexts(shownBy);
    if (cuts.contains(text))
        return;
    cuts.append(text);
    // cutTexts() returned a copy, so the longer list has to be written back.
    shownBy->setProperty(cutsProperty, cuts);
}

QStringList cutTexts(const QObject *shownBy)
{
    return shownBy ? shownBy->property(cutsProperty).toStringList() : QStringList();
}

void forgetCuts(QObject *shownBy)
{
    // Setting an invalid QVariant removes a dynamic property. The check spares objects without
    // notes a needless property change event.
    if (shownBy && shownBy->property(cutsProperty).isValid())
        shownBy->setProperty(cutsProperty, QVariant());
}

void setCutOnPurpose(QObject *shownBy, bool onPurpose)
{
    if (shownBy)
        shownBy->setProperty(onPurposeProperty, onPurpose);
}

bool isCutOnPurpose(const QObject *shownBy)
{
    // Walks up the parents, so a flag on a row covers the labels inside it. A false flag on a
    // child does not override a true one above, and a null object gives false.
    for (const QObject *object = shownBy; object; object = object->parent()) {
        if (object->property(onPurposeProperty).toBool())
            return true;
    }
    return false;
}

} // namespace LookBasics
