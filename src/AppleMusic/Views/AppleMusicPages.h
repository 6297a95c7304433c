#pragma once

class MusicPageFactory;

// The Apple Music pages of the music browser: the catalogue destination
// (artist page or album and playlist page), the artist page and the For You
// tab. `install` sets their builders on `factory`; the other tabs keep the
// builder they had.
namespace AppleMusicPages {
void install(MusicPageFactory &factory);
}
