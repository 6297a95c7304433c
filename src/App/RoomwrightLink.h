#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A link of the application's own scheme, as the desktop or a second start
// hands it on ("roomwright://favorite?id=…"), read from its raw text: the
// scheme and the host are compared as written, where QUrl would lower-case
// them.
class RoomwrightLink {
public:
    // The arguments after the program's name that are links of any scheme
    // ("scheme:…"), in order.
    static QStringList among(const QStringList &arguments);
    // The link `url` is, if it is one of our scheme.
    static std::optional<RoomwrightLink> read(const QString &url);

    // The id of the favourite a "favorite" link names, decoded; nothing for
    // another link or one without an id (an empty id is an id).
    std::optional<QString> favoriteId() const { return m_favoriteId; }

private:
    std::optional<QString> m_favoriteId;
};
