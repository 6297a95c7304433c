#pragma once

// The token endpoint's reply lives with the other cloud records.
#include "Sonos/SonosModels.h"
