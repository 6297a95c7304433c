#pragma once

class MusicPageFactory;

// Puts the Apple Music search and library pages into the browser's page
// factory: the Search and Library tabs, the catalogue results of the Sonos
// suggestions and the library detail page. Tabs it does not build are left
// to the builder that was there before.
void installAppleMusicSearchAndLibrary(MusicPageFactory &factory);
