#pragma once

#include "AppleMusic/AppleLibraryItem.h"
#include "AppleMusic/AppleMusicFramework.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "BrowserKit/MusicDestination.h"
#include "Platform/ViewTask.h"

#include <QPointer>
#include <QWidget>

class AppleLibraryRows;
class AppleMusicResults;
class PickerButton;
class MusicBrowseSearchField;
class MusicBrowseState;
class QLabel;
class QMenu;
class QVBoxLayout;

// The browser's Library tab: the user's Apple Music library one category at
// a time, with a search field that searches the library and, while the user
// searches, shows the catalogue artists matching the text above the library
// results. Without Apple Music access (outside preview mode) a card asks the
// user to connect instead. The text, the category and the list belong to
// the browser, so they survive switching tabs; the list loads again each
// time the application becomes active, on "Try again" and on a refresh.
class AppleMusicLibraryPane : public QWidget {
    Q_OBJECT
public:
    using Status = AppleMusicFramework::AuthorizationStatus;

    // `refreshRevision` is the browser's; without a browser state the pane
    // keeps its own (and, with no model, its own list).
    AppleMusicLibraryPane(MusicEnvironment environment, MusicBrowseState *state, int refreshRevision,
        QWidget *parent = nullptr);
    ~AppleMusicLibraryPane() override;

    // Section|text as typed|open|revision|refresh revision.
    QString requestKey() const;
    bool isOpen() const;
    Status access() const { return m_access; }
    bool connecting() const { return m_connecting; }
    int revision() const { return m_revision; }
    AppleMusicLibraryModel *model() const { return m_model; }
    MusicBrowseSearchField *searchField() const { return m_field; }
    PickerButton *categoryLabel() const { return m_category; }
    QMenu *categoryMenu() const { return m_menu; }
    AppleMusicResults *artists() const { return m_artists; }
    AppleLibraryRows *list() const { return m_list; }

    // The category's short title in the menu's label, and the noun of its
    // empty text.
    static QString filterTitle(AppleLibrarySection section);
    static QString emptyNoun(AppleLibrarySection section);
    // What the list says when it has nothing for `query` (as typed).
    static QString emptyText(AppleLibrarySection section, const QString &query);

    // As wide as the browser's column allows.
    QSize sizeHint() const override;

    // The application became active: read the access again and reload.
    void becameActive();

private:
    void rebuild();
    void refresh();
    void showCategory();
    void reload();
    void connectAccess();
    void showSelected(const AppleLibraryItem &item);
    QWidget *connectCard();

    MusicEnvironment m_environment;
    MusicBrowseState *m_state;
    QPointer<AppleMusicLibraryModel> m_model;
    int m_refreshRevision;
    Status m_access;
    bool m_connecting = false;
    int m_revision = 0;
    KeyedTask<QString> m_load;
    QVBoxLayout *m_stack;
    QWidget *m_body = nullptr;
    std::optional<bool> m_bodyOpen;
    MusicBrowseSearchField *m_field = nullptr;
    PickerButton *m_category = nullptr;
    QMenu *m_menu = nullptr;
    AppleMusicResults *m_artists = nullptr;
    QLabel *m_inLibrary = nullptr;
    AppleLibraryRows *m_list = nullptr;
};
