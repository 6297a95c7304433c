#pragma once

#include <QString>

namespace AppPaths {
// The application's data folder, "$XDG_DATA_HOME/Roomwright" (made on demand).
QString dataFolder();
// The container shared with the widget, "$XDG_DATA_HOME/HX414141QV.com.quon.roomwright",
// created with mode 0700.
QString sharedContainer();
} // namespace AppPaths
