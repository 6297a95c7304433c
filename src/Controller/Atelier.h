#pragma once

#include <QString>
#include <QtGlobal>

// Text forms shared by the controller views.
namespace Atelier {
// A time in milliseconds as a clock reading: "2:05", from one hour
// "1:02:03". Negative times read "0:00"; nothing is rounded up.
QString clock(qint64 milliseconds);
} // namespace Atelier
