// Working out where an installation stands (phases/assessment.h), and the
// judgements that check mode, the update's refusal before it begins, the
// at-level answer and the revision check all take from here: one rule for
// each question.
#ifndef MENDRO_PHASES_ASSESS_H_
#define MENDRO_PHASES_ASSESS_H_

#include <cstdint>
#include <vector>

#include "phases/assessment.h"
#include "phases/patch_choice.h"
#include "phases/run_state.h"
#include "tvx/tvx.h"

// Whether the assessment asks if another run holds the installation: check
// mode does, and gives the lock straight back; the update asks under the
// lock it holds itself.
enum class LockProbe { kProbe, kHeldByThisRun };

// Reads every installed file and script and the payload's resources in
// memory, the markers, the room and the write access, into run.assessment.
// Writes nothing anywhere and prints nothing.
void AssessInstallation(RunState& run, LockProbe probe);

// What a row's resource carries: a product file's patch, or a script
// installed whole.
enum class RowKind { kPatch, kScript };

// The payload's verdict on row's resource, the one judgement of it that the
// assessment makes. A patch absent from the payload is a row without work;
// a script's must be there. A patch is unfit when the payload's verdict
// finds anything wrong with it (PatchProblem, product/payload_verdict.h).
// For a sound patch, *head (may be null) holds its header.
RowPayload PayloadRowVerdict(HMODULE payload, const ManagedFile& row, RowKind kind,
                             TvxHeadInfo* head);

// The revision of an installed file of CRC-32 crc, by its patch's header.
Revision RevisionOf(uint32_t crc, const TvxHeadInfo& head);

// The payload's patches for the product file of row index of the product
// table (ProductFileTable), one from each earlier level that the payload's
// promise names, lowest level first, and the payload's verdict on them:
// kAbsent when it carries none (the row needs no work), else the verdict
// on the first that is not sound, whose id is then in *failedId (may be
// null). A patch the promise names that is not bound is unloadable.
RowPayload RowPatchesOf(HMODULE payload, int index, std::vector<LevelPatch>* patches,
                        uint32_t* failedId = nullptr);

// Whether the new revision of the product file of row (of the product
// table) is an earlier level's too.
bool NewRevisionHeldEarlier(const ManagedFile& row);

// Whether the update leaves a product file as it is: it is at the new
// revision, which an earlier level holds too, and no update cut short kept
// a copy that a patch was made from to rebuild it from. The run applies no
// patch to it (the phases say "no patch necessary"), and its backup copy is
// of that earlier level's revision, which the undo puts back.
bool LeftAtNewRevision(const RowStanding& standing, bool updateUnfinished);

// The revision check's rule: true when the update takes an installed file
// of this revision (a missing one it passes by; a new one only while an
// update cut short is being finished).
bool RevisionCheckTakes(Revision revision, bool updateUnfinished);

// The answer, in the order the reasons are weighed.
enum class Standing {
  kWouldApply,
  kUndoUnfinished,   // the update refuses to start
  kOtherRun,         // another run works on the installation now
  kDamagedPayload,   // a resource of this mendro cannot be loaded
  kUnreadable,       // an installed file cannot be read
  kBackupNotOriginal,  // an update cut short lacks the original of a new file
  kAtLevel,          // nothing to do
  kNotWritable,      // a directory the update writes in cannot be written
  kNoRoom,           // the file system cannot take what the update writes
  kUnfitPatch,       // a patch of this mendro is not its row's
  kWrongRevision,    // the revision check refuses a file
};

// The first reason that decides the answer; kWouldApply when there is none.
Standing StandingOf(const Assessment& assessment);

// True for the answers on which the update refuses before it creates
// anything; the others (a patch unfit for its row, a wrong revision) it
// meets in its phases, whose texts say so.
bool RefusedBeforeTheRun(Standing standing);

// Prints the reason of every refusal that RefusedBeforeTheRun covers and
// that the assessment holds, an installed file or directory with the
// system's reason on standard error. An unfinished undo and another run
// are told by their own texts (the caller's), not here.
void ReportRefusals(const RunState& run);

// Names the first product file that the revision check refuses, in the
// revision check's own words; nothing when there is none.
void ReportRevisionRefused(const RunState& run);

#endif  // MENDRO_PHASES_ASSESS_H_
