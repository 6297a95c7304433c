#pragma once

#include <QByteArray>
#include <QString>

// The socket the widget host listens on for reload requests (one line, the
// widget kind), in the application's socket folder.
QString widgetReloadSocket();

// The line that asks the widget host for new timelines of the widgets of
// `kind`, without its line break: "reload <kind>".
QByteArray widgetReloadLine(const QString &kind);

// Sends the reload line for `kind` to the host listening on `socketPath`.
// False when no host listens: the request is dropped. Waits at most a
// quarter of a second for the connection and the write, so callers on the
// main thread run it elsewhere.
bool requestWidgetReload(const QString &socketPath, const QString &kind);
