#pragma once

#include <QString>

namespace AppPaths {
// The application's data folder, "$XDG_DATA_HOME/Roomwright" (made on demand).
QString dataFolder();
} // namespace AppPaths
