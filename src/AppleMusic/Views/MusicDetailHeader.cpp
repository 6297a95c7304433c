/*
 * Builds a row of leave button, optional artwork and title, and lets title and artwork be changed
 * later. Whether the environment can open destinations decides between the look for a pushed page
 * and that for a sheet, while leaving goes through the environment's dismiss callback in both
 * cases. The artwork widget is replaced for a different item, not updated.
 */
#include "AppleMusic/Views/MusicDetailHeader.h"

#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"

#include <QHBoxLayout>

MusicDetailHeader::MusicDetailHeader(const MusicEnvironment &environment, const QString &title, bool artist,
    const std::optional<AppleCatalogItem> &artwork, QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("musicDetailHeader"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 8, 12, 8);
    m_row->setSpacing(8);

    const bool pushed = bool(m_environment.openMusicDestination);
    m_close = new PlainButton(this);
    m_close->setSymbol(pushed ? QStringLiteral("chevron.left") : QStringLiteral("xmark"), LookKit::symbolSize(16));
    m_close->setFixedSize(44, 44);
    // The action keeps its own copy of the callback, which may be empty; a click then does
    // nothing.
    m_close->setAction([dismiss = m_environment.dismiss] {
        if (dismiss)
            dismiss();
    });
    const QString label = pushed ? QStringLiteral("Back")
        : artist                 ? QStringLiteral("Close artist")
                                 : QStringLiteral("Close collection");
    Accessibility::describe(m_close, artist ? QStringLiteral("closeArtist") : QStringLiteral("closeCollection"), label);
    m_row->addWidget(m_close, 0, Qt::AlignVCenter);

    m_title = new ClampedLabel(ControllerType::heading(), Hardware::ink(), 2, this);
    m_title->setObjectName(QStringLiteral("musicDetailTitle"));
    m_title->setText(title);
    m_row->addWidget(m_title, 1, Qt::AlignVCenter);
    // A screen reader says the page's title as the focus goes in.
    Accessibility::setGroup(this, title);
    setArtwork(artwork);
}

// Label and group name change together, or a screen reader would go on saying the old title.
void MusicDetailHeader::setTitle(const QString &title)
{
    m_title->setText(title);
    Accessibility::setGroup(this, title);
}

void MusicDetailHeader::setArtwork(const std::optional<AppleCatalogItem> &artwork)
{
    // The same item keeps its widget, so a repeated call does not build the artwork again.
    if (m_artwork && artwork && m_artwork->item() == *artwork)
        return;
    delete m_artwork;
    m_artwork = nullptr;
    if (!artwork)
        return;
    // Index 1 lies between the button at 0 and the title, which moves to 2. This relies on the
    // button being in the row already, so the constructor calls setArtwork() last.
    m_artwork = new AppleCatalogArtwork(*artwork, 40, this);
    m_row->insertWidget(1, m_artwork, 0, Qt::AlignVCenter);
}
