// Controls bound to fields by rows: shown from the object, written back under the engine
// lock, and the song marked modified only when a write changed a value.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/FieldBindings.h"
#include "song/EngineTrack.h"
#include "tests/shell/SongLockProbe.h"

namespace FieldBindingsTest {

namespace {

using SongLockProbe::TLockDepthSound;
// Points at the running test's Spy. The row setters are lambdas without captures, so they reach
// the lock depth through this global; SetUp sets it anew for each test.
TLockDepthSound* Sound = nullptr;
int32_t UnlockedWrites = 0;

struct TThing {
  uint16_t Volume = 0; // shown divided by 4
  bool Active = false;
  std::string Name;
};
// Global because TheThing is passed to Apply as a plain function and has no fixture to reach into.
// SetUp refills it, so no test sees another's writes.
TThing Thing;
TThing* TheThing() { return &Thing; }
TThing* NoThing() { return nullptr; }

// Called by each setter before it stores: a lock depth of 0 at that moment counts as one unlocked
// write, a depth above 0 adds nothing.
void NoteLock() { UnlockedWrites += Sound->Depth > 0 ? 0 : 1; }

class BoundFields : public ::testing::Test {
protected:
  void SetUp() override {
    OldSound = Globals::Sound;
    OldTrack = Globals::Track;
    Globals::Sound = Sound = &Spy;
    Globals::Track = &Song;
    Song.Modified = false;
    UnlockedWrites = 0;
    Thing = {100, true, "kick"};
    // A row holds the control, the reader, the writer and the number Apply hands back as Refresh.
    // Active leaves the number out and yields 0; Shown has no writer, so Apply reports it as not
    // bound.
    Rows = {{{Volume,
              [](const TThing& T) -> TBoundValue { return int32_t(T.Volume / 4); },
              [](TThing& T, const TBoundValue& V) {
                NoteLock();
                // Undoes the reader's division: 30 becomes 120. Only multiples of 4 survive the
                // round trip; a stored 101 would show as 25 and come back as 100.
                T.Volume = uint16_t(FieldBindings::Number(V) * 4);
              },
              1},
             {Active, [](const TThing& T) -> TBoundValue { return int32_t(T.Active); },
              [](TThing& T, const TBoundValue& V) {
                NoteLock();
                T.Active = FieldBindings::Number(V) != 0;
              }},
             {Name, [](const TThing& T) -> TBoundValue { return T.Name; },
              [](TThing& T, const TBoundValue& V) {
                NoteLock();
                T.Name = FieldBindings::Text(V);
              },
              2},
             {Shown, [](const TThing& T) -> TBoundValue { return "Vol " + std::to_string(T.Volume); }, nullptr}}};
  }
  // Spy and Song end with the fixture, so the globals must stop pointing at them.
  void TearDown() override {
    Globals::Sound = OldSound;
    Globals::Track = OldTrack;
  }
  std::span<const TFieldBinding<TThing>> Table() const { return Rows; }

  TLockDepthSound Spy;
  TEngineTrack Song;
  TEngineSound* OldSound = nullptr;
  TEngineTrack* OldTrack = nullptr;
  // Declared before the controls, because their initialisers take its address.
  TCustomControlList List;
  TCustomThumbbar* Volume = new TCustomThumbbar(&List);
  TCustomToggle* Active = new TCustomToggle(&List);
  TCustomEdit* Name = new TCustomEdit(&List);
  TCustomStatic* Shown = new TCustomStatic(&List, ssText);
  std::array<TFieldBinding<TThing>, 4> Rows;
};

} // namespace

TEST_F(BoundFields, EveryRowShowsItsFieldAndATextFieldStartsAfresh) {
  // Leftovers of an earlier edit, which showing the new text has to clear.
  Name->Text = "a longer old name";
  Name->ScrollX = 5;
  Name->SelStart = 1;
  Name->SelEnd = 3;
  FieldBindings::ShowAll(Table(), Thing);
  EXPECT_EQ(Volume->Value, 25);
  EXPECT_TRUE(Active->Checked);
  EXPECT_EQ(Name->Text, "kick");
  // The cursor lands behind the last of the four letters of "kick".
  EXPECT_EQ(Name->Cursor, 4);
  EXPECT_EQ(Name->ScrollX, 0);
  EXPECT_EQ(Name->SelStart, -1);
  EXPECT_EQ(Name->SelEnd, -1);
  EXPECT_EQ(Shown->Caption, "Vol 100");
}

TEST_F(BoundFields, AWriteHoldsTheLockAndOnlyAChangeMarksTheSong) {
  FieldBindings::ShowAll(Table(), Thing);
  struct TCase {
    const char* What;
    void (*Set)(TCustomThumbbar&, TCustomToggle&, TCustomEdit&);
    // Expected both of Apply's result and of the song's mark.
    bool Changed;
    uint32_t Refresh;
  };
  // The volume shown as 25 was stored as 100: writing 25 back keeps 100, no change.
  const TCase Cases[] = {
      {"the same volume", [](TCustomThumbbar& V, TCustomToggle&, TCustomEdit&) { V.Value = 25; }, false, 1},
      {"another volume", [](TCustomThumbbar& V, TCustomToggle&, TCustomEdit&) { V.Value = 30; }, true, 1},
      {"the toggle off", [](TCustomThumbbar&, TCustomToggle& A, TCustomEdit&) { A.Checked = false; }, true, 0},
      {"the same name", [](TCustomThumbbar&, TCustomToggle&, TCustomEdit& N) { N.Text = "kick"; }, false, 2},
      {"a new name", [](TCustomThumbbar&, TCustomToggle&, TCustomEdit& N) { N.Text = "snare"; }, true, 2},
  };
  // Matched to Cases by index, so a new case needs its sender at the same place.
  TCustomControl* Senders[] = {Volume, Volume, Active, Name, Name};
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].What);
    // Cleared for each case, or the mark of an earlier change would hide a missing one. Thing is
    // not reset: the cases build on each other, and the checks after the loop see the sum.
    Song.Modified = false;
    Cases[I].Set(*Volume, *Active, *Name);
    const FieldBindings::TApplied A = FieldBindings::Apply(Table(), Senders[I], &TheThing);
    EXPECT_TRUE(A.Bound);
    EXPECT_EQ(A.Changed, Cases[I].Changed);
    EXPECT_EQ(A.Refresh, Cases[I].Refresh);
    EXPECT_EQ(Song.Modified, Cases[I].Changed);
    // The lock is released again by the time Apply returns.
    EXPECT_EQ(Spy.Depth, 0);
  }
  EXPECT_EQ(Thing.Volume, 120);
  EXPECT_FALSE(Thing.Active);
  EXPECT_EQ(Thing.Name, "snare");
  EXPECT_EQ(UnlockedWrites, 0);
}

TEST_F(BoundFields, NoRowNoObjectOrNoSongDataChangeNothing) {
  Volume->Value = 40;
  // A control that only shows, and one without a row.
  auto* Stray = new TCustomThumbbar(&List);
  EXPECT_FALSE(FieldBindings::Apply(Table(), Shown, &TheThing).Bound);
  EXPECT_FALSE(FieldBindings::Apply(Table(), Stray, &TheThing).Bound);
  // No object to change (no sample in the slot, say).
  EXPECT_FALSE(FieldBindings::Apply(Table(), Volume, &NoThing).Changed);
  // The control holds 40, yet without an object nothing reached the field.
  EXPECT_EQ(Thing.Volume, 100);
  // A setting, not the song: written, the song not marked.
  EXPECT_TRUE(FieldBindings::Apply(Table(), Volume, &TheThing, false).Changed);
  // 40 times 4, written this time because the object is there.
  EXPECT_EQ(Thing.Volume, 160);
  EXPECT_FALSE(Song.Modified);
}

} // namespace FieldBindingsTest
