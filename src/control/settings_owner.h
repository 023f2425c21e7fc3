// Write access to the run's settings, for src/control/ only.
#pragma once

#include "control/settings.h"

extern RunSettings RunState;
