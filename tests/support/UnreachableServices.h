#pragma once

#include "Platform/KeyValueStore.h"

#include <QString>

class QObject;
class TrackNotes;

// The outside services' base addresses (the "services/<name>" settings) for
// code under test that would otherwise reach the real services: each at a
// loopback port where nothing listens, so a request is refused at once, as
// on a machine without a network, and never leaves it.
namespace UnreachableServices {
// http://127.0.0.1:1
QString address();
// Sets every outside service that `settings` does not name yet to address().
void fill(KeyValueStore &settings);
// Settings holding only those addresses.
const KeyValueStore &settings();
// The playing track's notes asking those addresses: every lookup fails at
// once, as without a network.
TrackNotes *trackNotes(QObject *owner);
} // namespace UnreachableServices
