// The one definition of the run's settings; main writes them once through
// RunState, everyone else reads them through Run.
#include "settings_owner.h"

RunSettings RunState;
const RunSettings& Run = RunState;
