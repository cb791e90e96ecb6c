#include "update/run.h"
int RunUpdate(int, char**, const PhaseSet&) { return 1; }
