/*
 * Holds one error number for the process; every note overwrites it.
 */
#include "os/host_error.h"

namespace {

int g_lastHostError = 0;

}  // namespace

void OsNoteHostError(int error) { g_lastHostError = error; }

int OsLastHostError() { return g_lastHostError; }
