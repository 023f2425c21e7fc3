// The one definition of the run's settings; start-up writes them through
// RunState, everyone else reads them through Run.
#include "settings_owner.h"

RunSettings RunState;
const RunSettings& Run = RunState;
