// Where an installation stands before a run changes anything: each row's
// revision, what the payload holds for it, the markers, whether another run
// holds the installation, the room the update needs and whether its
// directories can be written. A run works it out once (phases/assess.h)
// and keeps it in its state; check mode prints it, the update refuses by
// it, and the question whether the installation is at the level is
// answered from it.
#ifndef MENDRO_PHASES_ASSESSMENT_H_
#define MENDRO_PHASES_ASSESSMENT_H_

#include <cstdint>

#include "phases/file_table.h"

// What the payload holds for a row.
enum class RowPayload {
  kAbsent,      // nothing: the row needs no work
  kSound,       // a resource the run can use
  kUnloadable,  // bound, but its bytes are damaged
  kUnfit,       // a patch whose header is unreadable or not the row's
};

// The revision of an installed file or script.
enum class Revision {
  kNoPatch,     // the payload carries nothing for the row
  kOriginal,    // the revision a patch was made from (of an earlier level); a
                // script to replace
  kNew,         // the revision the update brings
  kMissing,
  kUnknown,     // neither: the revision check refuses it
  kUnreadable,  // there, but it cannot be read (or is no regular file)
  kDamaged,     // the payload's resource for the row cannot be used
};

// The backup copy of a product file of either revision: while an update
// cut short is being finished, it is kept, and it is the copy of the
// revision that the file is rebuilt from. kOriginal: of an earlier level's
// revision (OfAnEarlierLevel in phases/patch_choice.h).
enum class BackupCopy { kOriginal, kMissing, kOther };

struct RowStanding {
  Revision revision = Revision::kNoPatch;
  RowPayload payload = RowPayload::kAbsent;
  BackupCopy backup = BackupCopy::kMissing;  // asked of either revision only
  uint32_t crc = 0;  // of the installed file, when it was read whole
  int error = 0;     // errno of the read, for kUnreadable
  // The patch the run applies for a product file (phases/patch_choice.h):
  // the one made from the installed revision, or while an update cut short
  // is finished from its backup copy; for a file of no earlier level's
  // revision, or one not installed, the patch from the lowest level.
  uint32_t patchId = 0;
  // kOriginal: the earlier level whose revision the file is.
  int level = 0;
  // The new revision is an earlier level's too (that level made it and the
  // later ones kept it): a file at that level is new already.
  bool newHeldEarlier = false;
  // The earlier level whose revision a patch was made from that the
  // backup copy is (0: none such), for a file of either revision.
  int copyLevel = 0;
};

// The room the update needs, by the estimate it makes before it creates
// anything (phases/update_room.h).
enum class Room {
  kEnough,
  kTooLittle,      // also when the file system cannot be asked
  kUnloadablePatch,  // a patch resource whose header cannot be loaded
};

struct Assessment {
  bool made = false;
  RowStanding files[FILE_TABLE_SIZE];
  RowStanding scripts[SCRIPT_TABLE_SIZE];
  bool updateUnfinished = false;  // UPDATING.RUN
  bool undoUnfinished = false;    // UNDOING.RUN
  bool otherRunHolds = false;     // another run holds the installation now
  Room room = Room::kEnough;
  int roomRow = -1;               // the row of kUnloadablePatch
  int installWriteError = 0;      // errno of the write test; 0: writable
  bool backupExists = false;       // left by an earlier run
  int backupWriteError = 0;
  bool workExists = false;         // its work directory, left too
  int workWriteError = 0;
};

#endif  // MENDRO_PHASES_ASSESSMENT_H_
