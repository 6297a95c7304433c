#pragma once

#include <QLoggingCategory>

// Never log a token, a secret or a request header.
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
// Debug lines about what the views show, off unless asked for
// (QT_LOGGING_RULES="com.quon.app.ui.debug=true"); the end-to-end checks read them.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
