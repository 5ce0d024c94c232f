#include "app/Explore.h"
int RunExplore(const ExploreOptions&) { return 1; }
