/*
 * Lays out a title, a spinner, a connect button and an optional exit button in one row, with
 * either the spinner or the connect button showing. The constructor moves the given actions into
 * the buttons; after that, the host's calls to setConnecting() switch between the two.
 */
#include "Controller/PreviewConnectionNotice.h"

#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>

PreviewConnectionNotice::PreviewConnectionNotice(bool connecting, std::function<void()> connect,
                                                 std::function<void()> exit, QWidget *parent)
    : QWidget(parent)
{
    const QFont rowFont = LookKit::font(12, QFont::Medium);
    setFont(rowFont);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *title = new QLabel(tr("Preview"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(LookKit::font(12, QFont::DemiBold));
    Accessibility::setIdentifier(title, QStringLiteral("previewTitle"));
    Accessibility::setHint(title, tr("Speakers are not connected"));
    Accessibility::setNote(title, title->text() + QStringLiteral(". ") + title->accessibleDescription());
    row->addWidget(title, 0, Qt::AlignVCenter);
    // The stretch holds the title at the leading edge and pushes the rest to the far end.
    row->addStretch(1);

    m_spinner = new Spinner(Spinner::Size::Small, this);
    Accessibility::setIdentifier(m_spinner, QStringLiteral("previewConnecting"));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);

    m_connect = new PlainButton(this);
    m_connect->setFont(rowFont);
    m_connect->setLabelText(tr("Connect Sonos"));
    m_connect->setColor(Hardware::orange());
    m_connect->setAction(std::move(connect));
    m_connect->setAccessibleName(tr("Connect Sonos"));
    Accessibility::setIdentifier(m_connect, QStringLiteral("connectSonos"));
    row->addWidget(m_connect, 0, Qt::AlignVCenter);

    // Without an exit action no button is made and m_exit stays null.
    if (exit) {
        m_exit = new PlainButton(this);
        m_exit->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(12));
        m_exit->setFixedSize(32, 32);
        m_exit->setAction(std::move(exit));
        Accessibility::describe(m_exit, QStringLiteral("exitPreview"), tr("Exit preview"));
        row->addWidget(m_exit, 0, Qt::AlignVCenter);
    }

    // setConnecting() returns early when the value is unchanged, so the field first takes the
    // opposite: for connecting = true it becomes false, the call goes through, the spinner shows
    // and the connect button hides.
    m_connecting = !connecting;
    setConnecting(connecting);
}

void PreviewConnectionNotice::setConnecting(bool connecting)
{
    if (connecting == m_connecting)
        return;
    m_connecting = connecting;
    m_spinner->setVisible(connecting);
    m_connect->setVisible(!connecting);
}
