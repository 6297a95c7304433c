#pragma once

#include "BrowserKit/MusicDestination.h"

#include <QWidget>

class AppleMusicResults;
class PickerButton;
class MusicBrowseSearchField;
class MusicBrowseState;
class QMenu;
class QVBoxLayout;

// The browser's Search tab: a search field with the catalogue category menu,
// and under it the catalogue results for the text while the text holds more
// than white space. The text and the category belong to the browser's
// state, so they survive switching tabs; the results view is made when text
// is typed and dropped when the text is cleared.
class AppleMusicSearchPane : public QWidget {
    Q_OBJECT
public:
    // Without a browser state (outside the browser) the pane keeps its own.
    AppleMusicSearchPane(MusicEnvironment environment, MusicBrowseState *state, QWidget *parent = nullptr);

    MusicBrowseSearchField *searchField() const { return m_field; }
    PickerButton *categoryLabel() const { return m_category; }
    QMenu *categoryMenu() const { return m_menu; }
    AppleMusicResults *results() const { return m_results; }

    // The catalogue term for a search text: the artist of an explicit
    // request ("play music by …"), else the text exactly as typed.
    static QString catalogTerm(const QString &query);

    // As wide as the browser's column allows.
    QSize sizeHint() const override;

private:
    void refresh();
    void showCategory();

    MusicEnvironment m_environment;
    MusicBrowseState *m_state;
    QVBoxLayout *m_stack;
    MusicBrowseSearchField *m_field;
    PickerButton *m_category;
    QMenu *m_menu;
    AppleMusicResults *m_results = nullptr;
};
