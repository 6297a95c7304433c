#pragma once

#include <QString>

// A realistic house of 32 speakers and what its speakers answer: three home
// theatres with sub and surrounds, five stereo pairs, nine single rooms and a
// bridge, grouped into multi-room groups, with names that need escaping.
namespace HouseFixture {

inline constexpr int speakerCount = 32;

// The zone group state document (not yet escaped into a SOAP reply).
QString zoneGroupState();
// The GetZoneGroupState SOAP reply body, the document escaped once more.
QString zoneGroupStateReply();
// The SOAP reply body of a speaker action with the given values (escaped).
QString soapReply(const QString &service, const QString &action, const QList<std::pair<QString, QString>> &values);
// The four replies of a now-playing read.
QString positionInfoReply();
QString transportInfoReply();
QString volumeReply();
QString transportActionsReply();

} // namespace HouseFixture
