#pragma once

#include <QLoggingCategory>

// Never log a token, a secret or a request header.
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
