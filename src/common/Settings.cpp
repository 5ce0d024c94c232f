#include "common/Settings.h"

// The program's settings: filled once by the entry, live to the program's end.
Settings g_settings;
