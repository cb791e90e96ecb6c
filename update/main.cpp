#include "phases/phases.h"
#include "update/run.h"

int main(int argc, char** argv) { return RunUpdate(argc, argv, kFileSetPhases); }
