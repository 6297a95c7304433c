#include "BrowserKit/MusicNavigationStack.h"

#include "LookKit/FocusKeeper.h"

#include <QPointer>

MusicNavigationStack::MusicNavigationStack(MusicEnvironment environment, QWidget *parent)
    : QStackedWidget(parent), m_environment(std::move(environment))
{
    m_environment.openMusicDestination = [self = QPointer(this)](const MusicDestination &destination) {
        if (self)
            self->push(destination);
    };
}

MusicEnvironment MusicNavigationStack::environment() const
{
    return m_environment;
}

void MusicNavigationStack::setRoot(QWidget *root)
{
    popTo(0);
    if (m_root) {
        removeWidget(m_root);
        m_root->deleteLater();
    }
    m_root = root;
    insertWidget(0, root);
    setCurrentWidget(root);
}

void MusicNavigationStack::push(const MusicDestination &destination)
{
    MusicEnvironment pageEnvironment = m_environment;
    const qsizetype depth = m_path.size();
    // The page's own dismiss takes it (and anything above it) off the stack.
    pageEnvironment.dismiss = [self = QPointer(this), depth] {
        if (self)
            self->popTo(depth);
    };
    QWidget *page = m_environment.pageFactory().musicView(destination, pageEnvironment);
    m_path.append(destination);
    m_pages.append(page);
    // The control that opened the page has the focus back when it closes.
    FocusKeeper::opens(page);
    // A focus on the page it covers (or none) goes into the new page.
    QWidget *focus = window()->focusWidget();
    const bool enters = !focus || focus == this || isAncestorOf(focus);
    addWidget(page);
    setCurrentWidget(page);
    if (enters)
        FocusKeeper::enter(page);
    emit pathChanged();
}

void MusicNavigationStack::pop()
{
    if (!m_path.isEmpty())
        popTo(m_path.size() - 1);
}

void MusicNavigationStack::popTo(qsizetype depth)
{
    if (depth >= m_path.size())
        return;
    while (m_path.size() > depth) {
        QWidget *page = m_pages.takeLast();
        m_path.removeLast();
        removeWidget(page);
        // Later: the dismiss may come from a button on this very page.
        page->deleteLater();
    }
    if (QWidget *top = m_pages.isEmpty() ? m_root : m_pages.last())
        setCurrentWidget(top);
    emit pathChanged();
}
