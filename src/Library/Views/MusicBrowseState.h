#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// The music browser's own state that its panes edit: the search text, and
// the selection of favourites for ordered playback. Each setter notifies
// only on a real change.
class MusicBrowseState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool selectingMusic() const { return m_selecting; }
    void setSelectingMusic(bool selecting);
    QSet<QString> selectedMusicIDs() const { return m_selected; }
    void setSelectedMusicIDs(const QSet<QString> &ids);

signals:
    void queryChanged();
    void selectingMusicChanged();
    void selectedMusicIDsChanged();

private:
    QString m_query;
    bool m_selecting = false;
    QSet<QString> m_selected;
};
