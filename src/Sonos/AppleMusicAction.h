#pragma once

// What to do with an Apple Music item in a room: play it, shuffle it, queue
// it to play next, or append it to the queue.
enum class AppleMusicAction { play, shuffle, next, append };
