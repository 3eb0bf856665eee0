// The one application object of the program (tests of the whole program link it too).
#include "programs/ondrel/COndrelApp.h"

COndrelApp theApp;
