/*
 * Defines the logging categories; lcUi starts at warning level, which silences its debug and info
 * lines.
 */
#include "Platform/Logging.h"

Q_LOGGING_CATEGORY(lcAuth, "com.quon.app.auth")
Q_LOGGING_CATEGORY(lcApi, "com.quon.app.api")
Q_LOGGING_CATEGORY(lcUi, "com.quon.app.ui", QtWarningMsg)
