// The running program's payload judged whole, before a run changes
// anything: the verdict that rcbind and the build reach on the same bytes
// (product/payload_verdict.h), fed from the program's own module.
#ifndef MENDRO_PHASES_PAYLOAD_PROOF_H_
#define MENDRO_PHASES_PAYLOAD_PROOF_H_

#include "os/os2.h"
#include "phases/run_state.h"
#include "product/payload_verdict.h"

// The verdict on the payload that module carries (its resources of type
// 256, read through the host's resource calls). Prints nothing.
PayloadVerdict JudgeOwnPayload(HMODULE module);

// 1 when the run's payload is sound. Else 0, after saying that this copy
// of mendro is damaged, one line per refusal, and the advice.
int ProvePayload(RunState& run);

#endif  // MENDRO_PHASES_PAYLOAD_PROOF_H_
