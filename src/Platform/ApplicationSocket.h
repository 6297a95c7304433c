#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The per-user folder of the application's local sockets,
// "$XDG_RUNTIME_DIR/roomwright", made with mode 0700.
QString applicationSocketFolder();

// The running application's own socket, on which a second start hands it
// its arguments and the desktop widget's host its links:
// "$XDG_RUNTIME_DIR/roomwright/instance". A message is one line, a JSON
// array of strings: the sender's program, then its arguments (links of the
// "roomwright" scheme among them).
QString applicationSocket();
QByteArray applicationMessage(const QStringList &arguments);

// Hands `arguments` to the application listening on `socketPath`; false
// when none takes them, waiting at most `timeoutMs` for the connection and
// as long again for the write.
bool sendToApplication(const QString &socketPath, const QStringList &arguments, int timeoutMs);
