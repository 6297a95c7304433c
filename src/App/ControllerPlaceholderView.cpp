/*
 * Two labels mirror the session: the constructor fills them through refresh(), and four session
 * signals run the same function again. Each show also queues a report to the hooks, scrolling
 * first and then the size, which runs from the event loop.
 */
#include "App/ControllerPlaceholderView.h"

#include "Session/HouseSession.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

ControllerPlaceholderView::ControllerPlaceholderView(HouseSession &session, ControllerViewHooks hooks, QWidget *parent)
    : QWidget(parent), m_session(session), m_hooks(std::move(hooks)), m_room(new QLabel(this)), m_track(new QLabel(this))
{
    setObjectName(QStringLiteral("controllerView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    for (QLabel *label : {m_room, m_track}) {
        // Titles are shown as written; with the default format Qt would render text that looks
        // like markup as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_room->setObjectName(QStringLiteral("roomTitle"));
    layout->addStretch();
    connect(&session, &HouseSession::groupsChanged, this, &ControllerPlaceholderView::refresh);
    connect(&session, &HouseSession::activeGroupIDChanged, this, &ControllerPlaceholderView::refresh);
    connect(&session, &HouseSession::titleChanged, this, &ControllerPlaceholderView::refresh);
    connect(&session, &HouseSession::artistChanged, this, &ControllerPlaceholderView::refresh);
    refresh();
}

void ControllerPlaceholderView::refresh()
{
    m_room->setText(m_session.roomSelectionTitle());
    // An empty title clears the line, even when an artist is set.
    m_track->setText(m_session.title().isEmpty() ? QString() : m_session.title() + QStringLiteral(" — ") + m_session.artist());
}

void ControllerPlaceholderView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After layout, never during it.
    QTimer::singleShot(0, this, [this] {
        // Calling an unset std::function throws, hence both checks. The timer is tied to this
        // widget, so the call is dropped if the view is destroyed first.
        if (m_hooks.onScrollingChange)
            m_hooks.onScrollingChange(true);
        if (m_hooks.onSizeChange)
            m_hooks.onSizeChange(QSizeF(340, 620));
    });
}
