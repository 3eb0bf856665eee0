// The environment page's values where the program keeps them: the main frame's two
// switches and the application's comparison patch, which the frame reads from the ini file
// at start and writes back at exit. User-interface thread.
#pragma once
#include "programs/kestrim/kestrim_settings_pages.h"

// The one holder of the program; it finds the frame and the application when asked.
EnvironmentSettingsHolder* KestrimFrameEnvironment();
