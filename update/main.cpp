/*
 * Starts the update run, with the file-set phases as its steps.
 */
#include "phases/phase_set.h"
#include "update/run.h"

int main(int argc, char** argv) { return RunUpdate(argc, argv, kFileSetPhases); }
