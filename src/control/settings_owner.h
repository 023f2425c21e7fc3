// Write access to the run's settings: main's one write, once start-up has
// given every part (tests that play main's part include it too).
#pragma once

#include "control/settings.h"

extern RunSettings RunState;
