#pragma once

#include "BrowserKit/MusicDestination.h"
#include "Sonos/SonosModels.h"

#include <QWidget>

class ChipFlow;
class PlainButton;
class QLineEdit;
class QVBoxLayout;
class RefreshCoalescer;
class Spinner;

// "From Your Sonos Favorites": one request field that searches the Apple
// Music catalogue and the saved favourites, three mood buttons that ask the
// library model for suggestions, artist shortcuts, and the suggestions,
// mixes and recently played favourites.
class SonosRecommendationsPane : public QWidget {
    Q_OBJECT
public:
    explicit SonosRecommendationsPane(MusicEnvironment environment, QWidget *parent = nullptr);

    static inline const QStringList moods = {QStringLiteral("Focus"), QStringLiteral("Wind down"),
        QStringLiteral("Energy")};

    QLineEdit *moodField() const { return m_field; }
    PlainButton *submitButton() const { return m_submit; }
    QList<PlainButton *> moodButtons() const { return m_moodButtons; }
    // The last submitted catalogue search, trimmed; empty in browse mode.
    QString catalogRequest() const { return m_catalogRequest; }
    // The artist shortcut names, in order.
    QStringList artistNames() const { return m_artistNames; }

    // A submit (Return, the arrow) with `searchCatalog`, or a mood press.
    void recommend(bool searchCatalog);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool hasRequest() const;
    void refreshControls();
    void rebuildLists();
    void updateArtists();
    void showHelp();

    MusicEnvironment m_environment;
    RefreshCoalescer *m_controls;
    RefreshCoalescer *m_lists;
    QWidget *m_requestRow;
    QLineEdit *m_field;
    PlainButton *m_submit;
    Spinner *m_submitSpinner;
    QList<PlainButton *> m_moodButtons;
    ChipFlow *m_artists;
    QStringList m_artistNames;
    QWidget *m_listsWidget = nullptr;
    QVBoxLayout *m_stack;
    QString m_catalogRequest;
};
