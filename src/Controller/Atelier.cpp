/*
 * Formats whole seconds, dropping the remainder; the hour form starts at exactly 3,600,000 ms, so
 * 3,599,999 reads "59:59" and 4,210,000 reads "1:10:10".
 */
#include "Controller/Atelier.h"

namespace Atelier {

QString clock(qint64 ms)
{
    const qint64 s = ms > 0 ? ms / 1000 : 0;
    if (ms >= 3'600'000) {
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(ms / 3'600'000),
                                 static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
    }
    return QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

} // namespace Atelier
