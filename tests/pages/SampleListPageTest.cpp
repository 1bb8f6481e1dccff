// The sample list page on the recorder with the shell's engine: what each song type
// and view shows, the controls loaded from a sample and written back (and which edits
// mark the song modified), the speed and the loop bounds typed, the slot moves with
// their renumbering, the preview keys, the tuning keys, and a loop end typed past the
// sample's end while the sample plays through the mixer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "editors/pattern/PagePatternEditorControls.h"
#include "pages/instrumentlist/PageInstrumentListControls.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/samplelist/PageSampleListControls.h"
#include "pages/shared/SampleWaveform.h"
#include "playback/EngineChannel.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomCanvas.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomInstrumentNoteSampleListBox.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/core/NotePreview.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenRecorder.h"
#include "song/EngineInstrument.h"
#include "tests/TestSupport.h"

namespace SampleListPageTest {

namespace {

using KeyEvents::Press;
using KeyEvents::Typed;
PageSampleList::TControls& C = PageSampleList::Controls();

class SampleListPage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Globals::Page = Pages::pgSampleList;
    Globals::SampleListViewFlag = false;
    Globals::MultichannelPlayback = false;
    UseSong(ettIT);
  }
  void TearDown() override {
    Globals::SampleListViewFlag = false;
    Globals::MultichannelPlayback = false;
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }
  void UseSong(TEngineTrackType Type) {
    Track().NewSong(Type);
    Track().Playing = false;
    Track().InstrumentMode = false;
    MainCore::Steps::SongChanged();
    Track().Modified = false;
    Globals::CurrentInstrument = 0;
  }
  // A 16-bit mono sample of Frames frames (a ramp) in Slot.
  TEngineSample& AddSample(int32_t Slot, uint32_t Frames = 1000) {
    auto& Owned = Track().Samples[size_t(Slot)];
    Owned = std::make_unique<TEngineSample>(uint32_t(Slot));
    Owned->Bits = 16;
    Owned->Channels = 1;
    EXPECT_TRUE(Owned->SetDataSize(Frames * 2));
    for (uint32_t I = 0; I < Frames; ++I) {
      const int16_t V = int16_t((I * 97) % 20000 - 10000);
      std::memcpy(Owned->Data.get() + I * 2, &V, 2);
    }
    Owned->Length = Frames;
    Owned->Prepare(true);
    return *Owned;
  }
  // In sample mode the list follows the current instrument: both name the slot.
  void Select(int32_t Slot) {
    Globals::CurrentInstrument = Slot;
    C.List->ItemIndex = Slot - 1;
    PageSampleList::Refresh(false, false);
  }
  void TypeInto(TCustomControl* Control, const std::string& Text) {
    Control->SetFocus();
    for (const char Ch : Text) Key(Typed(Ch));
  }
  void Clear(TCustomEdit* Edit) {
    Edit->SetFocus();
    Key(Press(Keys::KeyEnd));
    // The speed edit shows 8363 again once emptied: as many backspaces as characters.
    for (size_t I = Edit->Text.size(); I > 0; --I) Key(Press(Keys::KeyBackspace));
  }
  bool OnPlayNote(int32_t Char) { return PageSampleList::OnPlayNoteKey(C.List, C.List->ItemIndex + 1, Char); }
  TEngineChannel& PreviewChannel() { return *Track().PatternChannels[size_t(Globals::PreviewChannel)]; }
};

TEST_F(SampleListPage, EachTypeShowsItsControls) {
  struct TCase {
    TEngineTrackType Type;
    bool Filename, GlobalVolume, PanSwitch, PanOn, Vibrato, Ramp;
    const char* RateLabel;
  };
  const TCase Cases[] = {
      {ettMOD, false, false, false, false, false, false, "Vibrato Sweep"},
      {ettS3M, true, false, false, false, false, false, "Vibrato Rate"},
      {ettXM, false, false, false, true, true, true, "Vibrato Sweep"},
      {ettIT, true, true, true, false, true, false, "Vibrato Rate"},
      {ettOXV, true, true, true, false, true, true, "Vibrato Rate"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Case.Type));
    UseSong(Case.Type);
    DrawPage();
    for (TCustomControl* Shown : std::initializer_list<TCustomControl*>{
             C.List, C.DefaultVolume, C.Speed, C.Loop, C.LoopBeg, C.LoopEnd, C.Canvas, C.FormatText})
      EXPECT_TRUE(Shown->Visible);
    EXPECT_EQ(C.Filename->Visible, Case.Filename);
    EXPECT_EQ(C.GlobalVolume->Visible, Case.GlobalVolume);
    EXPECT_EQ(C.SusLoop->Visible, Case.GlobalVolume);
    EXPECT_EQ(C.PanSwitch->Visible, Case.PanSwitch);
    EXPECT_EQ(C.PanOnText->Visible, Case.PanOn);
    EXPECT_EQ(C.DefaultPan->Visible, Case.Vibrato);
    EXPECT_EQ(C.Waveforms[0]->Visible, Case.Vibrato);
    EXPECT_EQ(C.Waveforms[2]->Visible, Case.Ramp);
    EXPECT_EQ(C.FineTune->Visible, false);
    if (Case.Vibrato) {
      EXPECT_EQ(C.VibratoRateLabel->Caption, Case.RateLabel);
    }
    EXPECT_EQ(Recorder.Text(38, 14, 14), "Default Volume");
    EXPECT_EQ(Recorder.Text(58, 14, 5), "Speed");
  }
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Sample List (F3)");
  // IT: the ramp-down button takes the ramp-up button's place and size.
  UseSong(ettIT);
  DrawPage();
  EXPECT_EQ(C.Waveforms[2]->X, 80);
  EXPECT_FALSE(C.Waveforms[2]->TabStop);
  EXPECT_EQ(C.Waveforms[3]->X, 66);
  EXPECT_EQ(C.Waveforms[3]->Width, 9);
}

TEST_F(SampleListPage, TheTuningViewShowsTuningAndResamplingOnly) {
  for (const TEngineTrackType Type : {ettXM, ettOXV}) {
    UseSong(Type);
    Globals::SampleListViewFlag = true;
    DrawPage();
    EXPECT_TRUE(C.FineTune->Visible);
    EXPECT_TRUE(C.RelativeNote->Visible);
    EXPECT_FALSE(C.Canvas->Visible);
    EXPECT_FALSE(C.DefaultVolume->Visible);
    EXPECT_EQ(C.Resampling->Visible, Type == ettOXV);
    EXPECT_EQ(Recorder.Text(42, 14, 9), "Fine Tune");
    Globals::SampleListViewFlag = false;
    DrawPage();
    EXPECT_TRUE(C.Canvas->Visible);
    EXPECT_FALSE(C.FineTune->Visible);
  }
  // The selector steps through its first six entries only.
  Globals::SampleListViewFlag = true;
  DrawPage();
  C.Resampling->Value = 5;
  C.Resampling->SetFocus();
  Key(Press(Keys::KeyRight));
  EXPECT_EQ(C.Resampling->Value, 0);
}

TEST_F(SampleListPage, ControlsShowTheSampleAndWriteItBack) {
  TEngineSample& S = AddSample(3);
  S.Volume = 200;
  S.Panning = 128;
  S.Loop = S.LoopPingPong = true;
  S.LoopStart = 10;
  S.LoopEnd = 900;
  S.VibratoType = 3;
  Select(3);
  EXPECT_EQ(C.DefaultVolume->Value, 50);
  EXPECT_EQ(C.DefaultPan->Value, 32);
  EXPECT_EQ(C.Loop->Value, 2);
  EXPECT_EQ(C.LoopEnd->Text, "900");
  EXPECT_TRUE(C.Waveforms[3]->Pressed);
  EXPECT_FALSE(C.Waveforms[0]->Pressed);
  EXPECT_EQ(C.FormatText->Caption, "16 Bit Mono");
  EXPECT_EQ(C.LengthText->Caption, "1000");
  EXPECT_FALSE(Track().Modified) << "visiting a slot is no edit";

  C.DefaultVolume->SetFocus();
  Key(Press(Keys::KeyLeft));
  EXPECT_EQ(S.Volume, 49 * 4);
  EXPECT_TRUE(Track().Modified);

  // An empty slot shows the defaults; a change there makes its sample.
  Select(4);
  EXPECT_EQ(C.DefaultVolume->Value, 64);
  EXPECT_EQ(C.Speed->Text, "8363");
  EXPECT_EQ(C.FormatText->Caption, "No sample");
  EXPECT_EQ(Track().GetSample(4), nullptr);
  C.Waveforms[4]->SetFocus();
  Key(Press(Keys::KeyEnter));
  ASSERT_NE(Track().GetSample(4), nullptr);
  EXPECT_EQ(Track().GetSample(4)->VibratoType, 4);
}

// The list's clear keeps a sample without data in the slot, its delete empties the
// slot; both leave the other slots' numbers alone.
TEST_F(SampleListPage, ClearAndDeleteOfASlot) {
  AddSample(3).Name = "kick";
  TEnginePatternNote Cell;
  Cell.Instrument = 3;
  Track().GetPattern(0)->SetNote(0, 0, Cell);
  Select(3);
  EXPECT_FALSE(PageSampleList::OnIsSampleEmpty(C.List, 3));
  EXPECT_TRUE(PageSampleList::OnHasSampleData(C.List, 3));
  EXPECT_TRUE(PageSampleList::OnClearSample(C.List, 3));
  ASSERT_NE(Track().GetSample(3), nullptr);
  EXPECT_TRUE(Track().GetSample(3)->IsEmpty());
  EXPECT_EQ(C.FormatText->Caption, "No sample");
  EXPECT_TRUE(Track().Modified);
  EXPECT_TRUE(PageSampleList::OnDeleteSample(C.List, 3));
  EXPECT_EQ(Track().GetSample(3), nullptr);
  EXPECT_EQ(Track().GetPattern(0)->GetNote(0, 0).Instrument, 3);
  // Another sender, or a slot outside 1..255, changes nothing.
  EXPECT_FALSE(PageSampleList::OnClearSample(C.DefaultVolume, 3));
  EXPECT_FALSE(PageSampleList::OnClearSample(C.List, 256));
  EXPECT_EQ(Track().GetSample(3), nullptr);
}

TEST_F(SampleListPage, AnEmptySpeedBecomes8363) {
  TEngineSample& S = AddSample(1);
  S.C5Speed = 22050;
  Select(1);
  Clear(C.Speed);
  EXPECT_EQ(S.C5Speed, 8363u);
  EXPECT_EQ(C.Speed->Text, "8363");
  EXPECT_EQ(S.RelativeNote, 0);
  EXPECT_EQ(S.FineTune, 0);
}

// Typing stores the bound as far as the sample reaches; Enter validates the loop and
// builds its copies.
TEST_F(SampleListPage, LoopBoundsTypedAndEntered) {
  TEngineSample& S = AddSample(1, 1000);
  S.Loop = true;
  S.LoopStart = 100;
  S.LoopEnd = 800;
  S.Prepare(true);
  Select(1);
  Clear(C.LoopEnd);
  TypeInto(C.LoopEnd, "999999");
  EXPECT_EQ(C.LoopEnd->Text, "999999") << "the edit keeps what was typed";
  EXPECT_EQ(S.LoopEnd, 1000u);
  EXPECT_TRUE(S.Loop);
  Clear(C.LoopBeg);
  TypeInto(C.LoopBeg, "200");
  EXPECT_EQ(S.LoopStart, 200u);
  EXPECT_FALSE(S.RenderCopiesCurrent()) << "typing alone rebuilds nothing";
  Key(Press(Keys::KeyEnter));
  EXPECT_TRUE(S.RenderCopiesCurrent());
  EXPECT_EQ(C.LoopBeg->Text, "200");
  EXPECT_EQ(C.LoopEnd->Text, "1000");
  EXPECT_TRUE(Track().Modified);
}

// The mixer plays the sample from a note key while its loop end is typed past the end:
// every read stays inside the sample's data (the sanitizer build watches it).
TEST_F(SampleListPage, ALoopEndTypedPastTheEndWhilePlaying) {
  EngineResampling::InitUnit();
  TEngineTrackMixer Mixer(Globals::Track);
  Mixer.FloatOutput = true;
  Mixer.Bits = 32;
  Mixer.OutputChannels = 2;
  Mixer.SampleRate = 44100;
  Mixer.ResamplingMode = 8; // a long kernel reads furthest around the position
  Mixer.SetBufferLength(512);
  Mixer.PrepareResampler(true);
  TEngineSample& S = AddSample(1, 300);
  S.Loop = true;
  S.LoopStart = 10;
  S.LoopEnd = 290;
  S.Prepare(true);
  Select(1);
  C.List->Cursor = C.List->Width - 11;
  C.List->SetFocus();
  std::vector<uint8_t> Block(size_t(Mixer.GetBufferBytes()));
  float Peak = 0.0f;
  const auto RenderSome = [&] {
    for (int32_t I = 0; I < 8; ++I) {
      Mixer.FillBuffer(Block.data(), nullptr);
      const float* F = reinterpret_cast<const float*>(Block.data());
      for (int32_t J = 0; J < 2 * Mixer.GetBufferLength(); ++J) Peak = std::max(Peak, std::abs(F[J]));
    }
  };
  ASSERT_TRUE(Key(Typed('q')));
  RenderSome();
  EXPECT_GT(Peak, 0.001f) << "the preview is heard";
  // Each digit stores a bound (first below the loop start, then past the end) and a
  // new note starts with it.
  Clear(C.LoopEnd);
  for (const char Ch : std::string("4000000000")) {
    Key(Typed(Ch));
    ASSERT_TRUE(OnPlayNote('q'));
    RenderSome();
  }
  EXPECT_LE(S.LoopEnd, S.Length);
  C.List->SetFocus();
  ASSERT_TRUE(Key(Typed('w')));
  RenderSome();
  C.LoopEnd->SetFocus();
  Key(Press(Keys::KeyEnter));
  RenderSome();
  EXPECT_LE(S.LoopEnd, S.Length);
}

TEST_F(SampleListPage, AltInsertOnSlot1RenumbersCellsAndSlots) {
  TEngineSample& First = AddSample(1);
  First.Name = "one";
  AddSample(254).Name = "last";
  TEnginePattern& P = *Track().GetPattern(0);
  const int32_t Numbers[] = {0, 1, 2, 254, 255};
  for (int32_t Row = 0; Row < 5; ++Row) {
    TEnginePatternNote Cell;
    Cell.Note = 61;
    Cell.Instrument = uint8_t(Numbers[Row]);
    P.SetNote(Row, 1, Cell);
  }
  PagePatternEditor::Controls().Editor->Model.PushUndo();
  ASSERT_GT(PagePatternEditor::Controls().Editor->Model.UndoList.Count(), 0);
  Select(1);
  C.List->SetFocus();
  ASSERT_TRUE(Key(Press(Keys::KeyInsert, Keys::ModLeftAlt)));
  const int32_t Expected[] = {0, 2, 3, 255, 0};
  for (int32_t Row = 0; Row < 5; ++Row) EXPECT_EQ(P.GetNote(Row, 1).Instrument, Expected[Row]) << "row " << Row;
  EXPECT_EQ(Track().GetSample(1), nullptr);
  ASSERT_NE(Track().GetSample(2), nullptr);
  EXPECT_EQ(Track().GetSample(2)->Name, "one");
  EXPECT_EQ(Track().GetSample(2)->Index, 2u);
  EXPECT_EQ(Track().GetSample(255)->Name, "last");
  EXPECT_EQ(PagePatternEditor::Controls().Editor->Model.UndoList.Count(), 0) << "undo holds the old numbers";
  EXPECT_TRUE(Track().Modified);

  // Alt+Delete on the now empty slot 1 moves everything back.
  ASSERT_TRUE(Key(Press(Keys::KeyDelete, Keys::ModLeftAlt)));
  EXPECT_EQ(Track().GetSample(1)->Name, "one");
  EXPECT_EQ(P.GetNote(1, 1).Instrument, 1);
}

TEST_F(SampleListPage, SlotMovesThatWouldLoseASampleDoNothing) {
  AddSample(2);
  AddSample(255);
  Select(2);
  C.List->SetFocus();
  Key(Press(Keys::KeyDelete, Keys::ModLeftAlt));
  EXPECT_NE(Track().GetSample(2), nullptr);
  EXPECT_TRUE(Track().Modified) << "the song counts as modified all the same";
  Key(Press(Keys::KeyInsert, Keys::ModLeftAlt));
  EXPECT_NE(Track().GetSample(2), nullptr);
  EXPECT_EQ(Track().GetSample(3), nullptr);
}

// Instrument mode: the note maps follow the slots; cells name instruments and stay.
TEST_F(SampleListPage, InstrumentModeRenumbersNoteMapsOnly) {
  UseSong(ettIT);
  Track().InstrumentMode = true;
  AddSample(5);
  auto& Instrument = Track().Instruments[1];
  Instrument = std::make_unique<TEngineInstrument>(1);
  Instrument->NoteMap.Samples[60] = 5;
  Instrument->NoteMap.Samples[61] = 4;
  TEnginePatternNote Cell;
  Cell.Instrument = 5;
  Track().GetPattern(0)->SetNote(0, 0, Cell);
  Select(3);
  C.List->SetFocus();
  Key(Press(Keys::KeyInsert, Keys::ModLeftAlt));
  EXPECT_EQ(Instrument->NoteMap.Samples[60], 6);
  EXPECT_EQ(Instrument->NoteMap.Samples[61], 5);
  EXPECT_EQ(Track().GetPattern(0)->GetNote(0, 0).Instrument, 5);
}

TEST_F(SampleListPage, NoteKeysPlayTheSampleOnThePreviewChannel) {
  AddSample(2);
  Select(2);
  C.List->Cursor = C.List->Width - 11;
  C.List->SetFocus();
  Track().TickCounter = 0;
  struct TCase {
    int32_t Char;
    uint8_t Note;
  };
  // C-5 at octave 4 ('q' is the upper row), the note cut key and the key 221.
  const TCase Cases[] = {{'q', 61}, {'z', 49}, {'1', 254}, {221, 254}};
  for (const TCase& Case : Cases) {
    PreviewChannel().HasPendingCell = false;
    EXPECT_TRUE(OnPlayNote(Case.Char)) << Case.Char;
    EXPECT_TRUE(PreviewChannel().HasPendingCell);
    EXPECT_EQ(PreviewChannel().PendingCell.Note, Case.Note) << Case.Char;
    EXPECT_EQ(PreviewChannel().PendingCell.Instrument, 2);
    EXPECT_EQ(PreviewChannel().PendingCell.Panning, 255);
    EXPECT_TRUE(PreviewChannel().NoInstrumentMode);
  }
  EXPECT_EQ(Track().TickCounter, Track().Speed) << "a stopped song takes the cell at its next tick";
  EXPECT_FALSE(Track().Modified);
  // An empty slot plays nothing.
  Select(3);
  EXPECT_FALSE(OnPlayNote('q'));
}

TEST_F(SampleListPage, MultichannelPlaybackStepsTheChannel) {
  AddSample(1);
  Select(1);
  C.List->Cursor = C.List->Width - 11;
  C.List->SetFocus();
  Key(Press('n', Keys::ModLeftAlt));
  EXPECT_TRUE(Globals::MultichannelPlayback);
  EXPECT_EQ(Globals::StatusMessage, "Multichannel playback enabled");
  Globals::PreviewChannel = 0;
  Key(Typed('q'));
  EXPECT_EQ(Globals::PreviewChannel, 1);
  EXPECT_EQ(Globals::StatusMessage, "Using channel 01 for playback");
  Key(Typed('w'));
  EXPECT_EQ(Globals::StatusMessage, "Using channel 02 for playback");
  // "<" steps back, wrapping below channel 0.
  Globals::PreviewChannel = 0;
  Key(Typed('<'));
  EXPECT_EQ(Globals::PreviewChannel, Track().ChannelCount - 1);
}

TEST_F(SampleListPage, MIDINotesPlayAndReleaseTheSample) {
  AddSample(2);
  Select(2);
  Globals::MIDIInRecordVelocity = true;
  Keys::TKeyEvent On;
  On.FromMIDI = On.Pressed = true;
  On.MIDIStatus = 0x90;
  On.MIDINote = 60;
  On.MIDIVelocity = 100;
  ASSERT_TRUE(Key(On));
  EXPECT_EQ(PreviewChannel().PendingCell.Note, 61);
  EXPECT_EQ(PreviewChannel().PendingCell.Instrument, 2);
  EXPECT_EQ(PreviewChannel().PendingCell.VolumeCommand, 1);
  EXPECT_EQ(PreviewChannel().PendingCell.Volume, 50);
  // A release cuts the note only while the channel plays it.
  Keys::TKeyEvent Off = On;
  Off.Pressed = false;
  Off.MIDIStatus = 0x80;
  PreviewChannel().HasPendingCell = false;
  PreviewChannel().Note = 62;
  EXPECT_TRUE(Key(Off));
  EXPECT_FALSE(PreviewChannel().HasPendingCell);
  PreviewChannel().Note = 61;
  Off.MIDIVelocity = 20;
  EXPECT_TRUE(Key(Off));
  EXPECT_TRUE(PreviewChannel().HasPendingCell);
  EXPECT_EQ(PreviewChannel().PendingCell.Note, 254);
  EXPECT_EQ(PreviewChannel().PendingCell.Instrument, 2);
  EXPECT_EQ(PreviewChannel().PendingCell.VolumeCommand, 1) << "the release's velocity";
  EXPECT_EQ(PreviewChannel().PendingCell.Volume, 10);
  Globals::MIDIInRecordVelocity = false;
}

// With multichannel playback a release cuts the released note on every channel whose
// voice sounds the selected sample, without a number or a velocity.
TEST_F(SampleListPage, AMultichannelReleaseCutsEveryChannelSoundingTheNote) {
  TEngineSample& Selected = AddSample(2);
  TEngineSample& Other = AddSample(3);
  Select(2);
  Globals::MultichannelPlayback = true;
  Globals::MIDIInRecordVelocity = true;
  struct TVoice {
    TEngineSample* Sample;
    uint8_t Note;
    bool Sounds, Cut;
  };
  const TVoice Voices[] = {{&Selected, 61, true, true},
                           {&Selected, 62, true, false},
                           {&Other, 61, true, false},
                           {&Selected, 61, false, false},
                           {&Selected, 61, true, true}};
  Track().ChangeChannelCount(8);
  for (size_t I = 0; I < std::size(Voices); ++I) {
    TEngineChannel& Channel = *Track().PatternChannels[I];
    Channel.Sample = Voices[I].Sample;
    Channel.MixSample = Voices[I].Sounds ? Voices[I].Sample : nullptr;
    Channel.Note = Voices[I].Note;
    Channel.HasPendingCell = false;
  }
  Keys::TKeyEvent Off;
  Off.FromMIDI = true;
  Off.MIDIStatus = 0x80;
  Off.MIDINote = 60;
  Off.MIDIVelocity = 90;
  EXPECT_TRUE(Key(Off));
  for (size_t I = 0; I < std::size(Voices); ++I) {
    const TEngineChannel& Channel = *Track().PatternChannels[I];
    EXPECT_EQ(Channel.HasPendingCell, Voices[I].Cut) << "channel " << I;
    if (!Voices[I].Cut) continue;
    EXPECT_EQ(Channel.PendingCell.Note, 254);
    EXPECT_EQ(Channel.PendingCell.Instrument, 0);
    EXPECT_EQ(Channel.PendingCell.VolumeCommand, 0);
    EXPECT_TRUE(Channel.NoInstrumentMode);
  }
  Globals::MIDIInRecordVelocity = false;
}

TEST_F(SampleListPage, TuningKeysBySongType) {
  struct TCase {
    TEngineTrackType Type;
    int32_t Modifiers, KeyCode;
    uint32_t Speed;
    int32_t RelativeNote;
  };
  const TCase Cases[] = {
      {ettS3M, Keys::ModLeftCtrl, Keys::KeyKeypadPlus, 8860, 1},
      {ettIT, Keys::ModLeftAlt, Keys::KeyKeypadMinus, 4181, -12},
      {ettXM, Keys::ModLeftCtrl, Keys::KeyKeypadPlus, 0, 1},
      {ettXM, Keys::ModLeftAlt, Keys::KeyKeypadMinus, 0, -12},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Case.Type));
    UseSong(Case.Type);
    TEngineSample& S = AddSample(1);
    Select(1);
    ASSERT_TRUE(Key(Press(Case.KeyCode, Case.Modifiers)));
    if (Case.Speed != 0) {
      EXPECT_EQ(S.C5Speed, Case.Speed);
    }
    EXPECT_EQ(S.RelativeNote, Case.RelativeNote);
    EXPECT_TRUE(Track().Modified);
  }
}

TEST_F(SampleListPage, TheWaveformReachesTheCanvas) {
  AddSample(1);
  Select(1);
  DrawPage();
  ASSERT_NE(C.Canvas->Texture, nullptr);
  EXPECT_EQ(C.Canvas->Picture().Width, 176);
  EXPECT_EQ(C.Canvas->Picture().Height, 32);
  const uint32_t Wave = Globals::PackedPaletteColor(13);
  int32_t WavePixels = 0;
  for (int32_t Y = 0; Y < 32; ++Y)
    for (int32_t X = 0; X < 176; ++X) WavePixels += C.Canvas->Texture->GetPixel(X, Y) == Wave;
  EXPECT_GT(WavePixels, 176);
}

// The voices of the heard snapshot: the list marks the slots they play (3 with a new
// cell in the row, 2 without, 1 once heard) and the waveform shows where the selected
// sample's voice plays.
TEST_F(SampleListPage, PlayMarksAndPlayMarkers) {
  AddSample(2, 1000);
  AddSample(5);
  Select(2);
  auto& Snapshot = Globals::MixerSnapshot;
  Snapshot = {};
  Snapshot.Channels[0].Flags = 1;
  Snapshot.Channels[0].SampleNumber = 2;
  Snapshot.Channels[0].CellNote = 61;
  Snapshot.Channels[0].Position = 500;
  Snapshot.Channels[TEngineTrackMixerSnapshot::BackgroundBase].Flags = 1;
  Snapshot.Channels[TEngineTrackMixerSnapshot::BackgroundBase].SampleNumber = 5;
  if (Track().BackgroundChannelCount < 1) Track().SetBackgroundChannelCount(1);
  DrawPage();
  EXPECT_EQ(C.List->RowMarks[1], 3);
  EXPECT_EQ(C.List->RowMarks[4], 2);
  int32_t Markers = 0;
  for (const Screen::TRecord& R : Recorder.Log())
    if (R.Kind == Screen::TRecordKind::Line && R.Colour == 6) {
      ++Markers;
      EXPECT_EQ(R.X1, float(55 * 8 - 1 + 500 * 176 / 1000));
      EXPECT_EQ(R.Y1, float(26 * 8 - 1));
      EXPECT_EQ(R.Y2, float(26 * 8 - 1 + 32));
    }
  EXPECT_EQ(Markers, 1);
  Snapshot = {};
  DrawPage();
  EXPECT_EQ(C.List->RowMarks[1], 1);
  EXPECT_EQ(C.List->RowMarks[2], 0);
}

// Enter on the sample column of the instrument list's note-sample table: the list comes
// up with that sample selected, and keeps it when drawn, in either mode.
TEST_F(SampleListPage, TheInstrumentListSendsTheUserToASample) {
  for (const bool InstrumentMode : {false, true}) {
    SCOPED_TRACE(InstrumentMode);
    UseSong(ettIT);
    AddSample(3);
    Track().InstrumentMode = InstrumentMode;
    Track().Instruments[1] = std::make_unique<TEngineInstrument>(1);
    Track().Instruments[1]->NoteMap.Samples[48] = 3; // C-4
    Globals::CurrentInstrument = 1;
    Select(1);
    Globals::Page = Pages::pgInstrumentList;
    DrawPage();
    TCustomInstrumentNoteSampleListBox& Table = *PageInstrumentList::Controls().NoteSampleList;
    Table.ItemIndex = 48;
    Table.Cursor = 4;
    Table.SetFocus();
    Key(Press(Keys::KeyEnter));
    ASSERT_EQ(Globals::Page, Pages::pgSampleList);
    EXPECT_EQ(PageSampleList::SelectedSlot(), 3);
    DrawPage();
    EXPECT_EQ(PageSampleList::SelectedSlot(), 3);
    EXPECT_EQ(C.LengthText->Caption, "1000");
  }
}

// The page guide (docs/pages.md) shows this page's record as its worked example: it must
// be the page's own initialiser, spacing aside, or a newcomer copies a page that is not.
TEST(SampleListGuide, TheGuidesRecordIsThePagesOwn) {
  const std::string Root = TestSupport::TestDataDir() + "/../../";
  const auto RecordIn = [](const std::string& Text) {
    const size_t From = Text.find("const Pages::TPageRecord Record = {.Number = Pages::pgSampleList,");
    const size_t To = From == std::string::npos ? From : Text.find("};", From);
    if (To == std::string::npos) return std::string("no record of the sample list");
    std::string Compact;
    for (size_t I = From; I < To + 2; ++I)
      if (std::isspace(static_cast<unsigned char>(Text[I])) == 0) Compact += Text[I];
    return Compact;
  };
  const std::string Source = RecordIn(TestSupport::ReadFileBytes(Root + "pages/samplelist/PageSampleList.cpp"));
  ASSERT_NE(Source, "no record of the sample list");
  EXPECT_EQ(RecordIn(TestSupport::ReadFileBytes(Root + "docs/pages.md")), Source);
}

} // namespace

} // namespace SampleListPageTest
