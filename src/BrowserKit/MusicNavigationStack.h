#pragma once

#include "BrowserKit/MusicDestination.h"

#include <QList>
#include <QStackedWidget>

// The browser's navigation stack: a root page (the tab panes) and, above
// it, one page per destination on the path. Pushing appends unconditionally,
// so the same destination pushed twice stands twice on the path.
class MusicNavigationStack : public QStackedWidget {
    Q_OBJECT
public:
    // `environment` is what the pages receive; the stack adds its own
    // `openMusicDestination` and each page's `dismiss`.
    explicit MusicNavigationStack(MusicEnvironment environment, QWidget *parent = nullptr);

    // The environment for the root page: `openMusicDestination` pushes here.
    MusicEnvironment environment() const;

    void setRoot(QWidget *root);
    QWidget *root() const { return m_root; }

    void push(const MusicDestination &destination);
    // Takes the top page off; nothing at the root.
    void pop();
    QList<MusicDestination> path() const { return m_path; }

signals:
    void pathChanged();

private:
    void popTo(qsizetype depth);

    MusicEnvironment m_environment;
    QWidget *m_root = nullptr;
    QList<MusicDestination> m_path;
    QList<QWidget *> m_pages;
};
