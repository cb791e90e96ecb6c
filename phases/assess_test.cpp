// The assessment's answer: which reason decides it, in which order, and
// which of them the update refuses before it begins.
#include "phases/assess.h"

#include <functional>

#include <gtest/gtest.h>


namespace {

// Every product file (each with a patch here) and every script of
// revision `revision`, sound in the payload, with room and write access.
Assessment Everywhere(Revision revision) {
  // Fields not set here keep the defaults of Assessment. With kOriginal StandingOf answers
  // kWouldApply from this base and with kNew it answers kAtLevel, so a different answer in a case
  // comes from what that case changes.
  Assessment a;
  a.made = true;
  for (int i = 0; i < FILE_TABLE_SIZE; ++i) {
    a.files[i].payload = RowPayload::kSound;
    a.files[i].revision = revision;
    // Harmless until a case sets updateUnfinished: LacksItsOriginal then refuses a new file whose
    // backup is not kOriginal, while an original file is refused only for kOther.
    a.files[i].backup = BackupCopy::kMissing;
  }
  for (RowStanding& s : a.scripts) {
    s.payload = RowPayload::kSound;
    s.revision = revision;
  }
  return a;
}

// Two different rows of the product table. FirstWrongRevision scans upwards, so it meets kAxis
// before kBrim.
constexpr int kAxis = 0, kBrim = 1;

// StandingOf reads nothing but the Assessment, so the cases need no payload, directory or lock. A
// case that sets two reasons at once pins which of them is weighed first.
TEST(StandingTest, TheFirstReasonDecides) {
  const struct {
    const char* what;
    Revision base;
    std::function<void(Assessment&)> change;
    Standing standing;
  } cases[] = {
      {"every file original", Revision::kOriginal, [](Assessment&) {}, Standing::kWouldApply},
      {"every file new", Revision::kNew, [](Assessment&) {}, Standing::kAtLevel},
      {"every installed file new, one missing", Revision::kNew,
       [](Assessment& a) { a.files[kBrim].revision = Revision::kMissing; }, Standing::kAtLevel},
      {"every file new, a script another text", Revision::kNew,
       [](Assessment& a) { a.scripts[2].revision = Revision::kOriginal; },
       Standing::kWrongRevision},
      {"one file missing", Revision::kOriginal,
       [](Assessment& a) { a.files[kBrim].revision = Revision::kMissing; }, Standing::kWouldApply},
      {"one file new, no marker", Revision::kOriginal,
       [](Assessment& a) { a.files[kBrim].revision = Revision::kNew; }, Standing::kWrongRevision},
      {"one file new under the marker, its original kept", Revision::kOriginal,
       [](Assessment& a) {
         a.updateUnfinished = true;
         a.files[kBrim].revision = Revision::kNew;
         a.files[kBrim].backup = BackupCopy::kOriginal;
       },
       Standing::kWouldApply},
      {"one file new under the marker, its copy gone", Revision::kOriginal,
       [](Assessment& a) {
         // The backup stays kMissing from Everywhere, and a new file under the marker can only be
         // rebuilt from a kOriginal copy. Without the marker the same file would give
         // kWrongRevision instead.
         a.updateUnfinished = true;
         a.files[kBrim].revision = Revision::kNew;
       },
       Standing::kBackupNotOriginal},
      {"an original file under the marker beside a copy of another revision",
       Revision::kOriginal,
       [](Assessment& a) {
         // The file itself is still original, so a missing copy would pass; only a copy of kOther
         // is refused.
         a.updateUnfinished = true;
         a.files[kAxis].backup = BackupCopy::kOther;
       },
       Standing::kBackupNotOriginal},
      {"every file new under the marker: the update is finished, not at the level",
       Revision::kNew,
       [](Assessment& a) {
         // AtLevel answers false as soon as the marker is set, even with every row new. The copies
         // are needed too, or LacksItsOriginal would give kBackupNotOriginal first.
         a.updateUnfinished = true;
         for (RowStanding& s : a.files) s.backup = BackupCopy::kOriginal;
       },
       Standing::kWouldApply},
      // A file at the new revision that an earlier level made and the later
      // ones kept: an installation at that level holds it, and the update
      // leaves it as it is.
      {"one file new, of a revision an earlier level holds too", Revision::kOriginal,
       [](Assessment& a) {
         // The other files are original, so AtLevel is false; FirstWrongRevision then skips this
         // row through LeftAtNewRevision. Without newHeldEarlier the answer would be
         // kWrongRevision, as in the case with no marker above.
         a.files[kBrim].revision = Revision::kNew;
         a.files[kBrim].newHeldEarlier = true;
       },
       Standing::kWouldApply},
      {"one file new under the marker, of an earlier level's revision, its copy the same",
       Revision::kOriginal,
       [](Assessment& a) {
         a.updateUnfinished = true;
         a.files[kBrim].revision = Revision::kNew;
         a.files[kBrim].newHeldEarlier = true;
         a.files[kBrim].backup = BackupCopy::kOriginal;
       },
       Standing::kWouldApply},
      {"one file new under the marker, of an earlier level's revision, no copy",
       Revision::kOriginal,
       [](Assessment& a) {
         // Differs from the case of the copy that is gone only in newHeldEarlier. LacksItsOriginal
         // asks LeftAtNewRevision before it looks at the backup, so a file that is not going to be
         // rebuilt needs no copy.
         a.updateUnfinished = true;
         a.files[kBrim].revision = Revision::kNew;
         a.files[kBrim].newHeldEarlier = true;
       },
       Standing::kWouldApply},
      {"every file new, of revisions earlier levels hold: at the level", Revision::kNew,
       [](Assessment& a) {
         // Here the revision check would refuse nothing either, so the answer would be kWouldApply
         // if AtLevel were not asked before it.
         for (RowStanding& s : a.files) s.newHeldEarlier = true;
       },
       Standing::kAtLevel},
      {"an unknown revision", Revision::kOriginal,
       [](Assessment& a) { a.files[kAxis].revision = Revision::kUnknown; }, Standing::kWrongRevision},
      {"an unreadable file before an unknown one", Revision::kOriginal,
       [](Assessment& a) {
         // The unknown file is in the lower row on purpose: the reasons are weighed one after the
         // other over all rows, not row by row.
         a.files[kAxis].revision = Revision::kUnknown;
         a.files[kBrim].revision = Revision::kUnreadable;
       },
       Standing::kUnreadable},
      {"an unfinished undo before anything", Revision::kOriginal,
       [](Assessment& a) {
         a.undoUnfinished = true;
         a.otherRunHolds = true;
         a.files[kBrim].revision = Revision::kUnreadable;
       },
       Standing::kUndoUnfinished},
      {"another run at work", Revision::kNew, [](Assessment& a) { a.otherRunHolds = true; },
       Standing::kOtherRun},
      {"a script that cannot be loaded", Revision::kNew,
       [](Assessment& a) {
         // Needs a script table of at least six entries. The payload is asked of scripts as well
         // as product files.
         a.scripts[5].payload = RowPayload::kUnloadable;
         a.scripts[5].revision = Revision::kDamaged;
       },
       Standing::kDamagedPayload},
      {"a patch header that cannot be loaded for the room", Revision::kOriginal,
       [](Assessment& a) {
         // No row is unloadable here, so the room alone decides. StandingOf does not read roomRow;
         // ReportRefusals uses it to name the file.
         a.room = Room::kUnloadablePatch;
         a.roomRow = kAxis;
       },
       Standing::kDamagedPayload},
      {"too little room", Revision::kOriginal, [](Assessment& a) { a.room = Room::kTooLittle; },
       Standing::kNoRoom},
      {"too little room at the level", Revision::kNew,
       [](Assessment& a) { a.room = Room::kTooLittle; }, Standing::kAtLevel},
      {"an unwritable directory before too little room", Revision::kOriginal,
       [](Assessment& a) {
         a.room = Room::kTooLittle;
         a.backupExists = true;
         // Any value but 0 counts as an error, and write access is weighed before room.
         a.backupWriteError = 13;
       },
       Standing::kNotWritable},
      {"a work directory that cannot be written", Revision::kOriginal,
       [](Assessment& a) { a.workWriteError = 20; }, Standing::kNotWritable},
      {"a patch unfit for its row before a wrong revision", Revision::kOriginal,
       [](Assessment& a) {
         // AssessProductFile pairs an unfit payload with kDamaged in the same way.
         // FirstWrongRevision stops with -1 at that row and never reaches kBrim, so without the
         // earlier test for kUnfit the answer would be kWouldApply.
         a.files[kAxis].payload = RowPayload::kUnfit;
         a.files[kAxis].revision = Revision::kDamaged;
         a.files[kBrim].revision = Revision::kUnknown;
       },
       Standing::kUnfitPatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that no change carries over into the next.
    Assessment a = Everywhere(c.base);
    c.change(a);
    EXPECT_EQ(StandingOf(a), c.standing);
  }
}

// The update refuses before it creates anything exactly where nothing it
// would do could succeed; a wrong revision and a patch unfit for its row
// are the revision check's to tell, in its own words.
TEST(StandingTest, RefusedBeforeTheRun) {
  // Lists each value of Standing once; a value added to the enum needs a row here, since nothing
  // in the test notices one that is left out.
  const struct {
    Standing standing;
    bool refused;
  } cases[] = {
      {Standing::kWouldApply, false},       {Standing::kUndoUnfinished, true},
      {Standing::kOtherRun, false},         {Standing::kDamagedPayload, true},
      {Standing::kUnreadable, true},        {Standing::kBackupNotOriginal, true},
      {Standing::kAtLevel, false},          {Standing::kNotWritable, true},
      {Standing::kNoRoom, true},            {Standing::kUnfitPatch, false},
      {Standing::kWrongRevision, false},
  };
  // An enum class does not print by itself, so a failure shows the number of the value: 2 is
  // kOtherRun.
  for (const auto& c : cases) EXPECT_EQ(RefusedBeforeTheRun(c.standing), c.refused) << int(c.standing);
}

// The revision check's rule, which the assessment shares.
TEST(StandingTest, TheRevisionCheckTakesOriginalMissingAndNewOnlyUnderTheMarker) {
  for (bool marker : {false, true}) {
    EXPECT_TRUE(RevisionCheckTakes(Revision::kOriginal, marker));
    EXPECT_TRUE(RevisionCheckTakes(Revision::kMissing, marker));
    EXPECT_TRUE(RevisionCheckTakes(Revision::kNoPatch, marker));
    // Of the seven revisions only this one depends on the marker, so the marker is itself the
    // expected answer.
    EXPECT_EQ(RevisionCheckTakes(Revision::kNew, marker), marker);
    EXPECT_FALSE(RevisionCheckTakes(Revision::kUnknown, marker));
    EXPECT_FALSE(RevisionCheckTakes(Revision::kUnreadable, marker));
    EXPECT_FALSE(RevisionCheckTakes(Revision::kDamaged, marker));
  }
  TvxHeadInfo head{};
  head.oldCrc = 0x1111;
  head.newCrc = 0x2222;
  EXPECT_EQ(RevisionOf(0x1111, head), Revision::kOriginal);
  EXPECT_EQ(RevisionOf(0x2222, head), Revision::kNew);
  // A checksum that is neither the old nor the new one of the patch is unknown.
  EXPECT_EQ(RevisionOf(0, head), Revision::kUnknown);
}

// The update leaves a file at a new revision that an earlier level holds
// as it is, unless an update cut short kept a copy that a patch was made
// from: then the file is rebuilt from that copy.
TEST(LeftAtNewRevisionTest, OnlyANewFileOfAnEarlierLevelWithoutACopyToRebuildFrom) {
  const struct {
    const char* what;
    Revision revision;
    bool newHeldEarlier;
    bool unfinished;
    // The level whose patch was made from the backup copy's revision; 0 when there is no such
    // copy.
    int copyLevel;
    bool left;
  } cases[] = {
      {"new, of an earlier level", Revision::kNew, true, false, 0, true},
      {"new, of no earlier level", Revision::kNew, false, false, 0, false},
      {"an earlier level's original", Revision::kOriginal, true, false, 1, false},
      {"new under the marker, no copy of an OLD", Revision::kNew, true, true, 0, true},
      {"new under the marker, a copy of level 1", Revision::kNew, true, true, 1, false},
      {"new, a copy of level 1 but no marker", Revision::kNew, true, false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the three fields that LeftAtNewRevision reads are set; backup is not among them. With
    // copyLevel 1 a new file held earlier is left alone without the marker, but rebuilt from its
    // copy with it.
    RowStanding s;
    s.revision = c.revision;
    s.newHeldEarlier = c.newHeldEarlier;
    s.copyLevel = c.copyLevel;
    EXPECT_EQ(LeftAtNewRevision(s, c.unfinished), c.left);
  }
}

}  // namespace
