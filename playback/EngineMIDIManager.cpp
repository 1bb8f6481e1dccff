// The tracker-to-MIDI translation: channel states, notes, controllers, macros, and the choice of receivers.
#include "playback/EngineMIDIManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMIDI.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "song/EngineEffects.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"

namespace {

// The voice's MIDI fields: velocity, portamento and retrigger memories in the
// effect memory, the retrigger counter and the cut-previous flag of its last
// note in the MIDI note state.
uint8_t& MIDIVelocity(TEngineChannel& C) { return C.EffectMemory[TEngineChannel::MemoryMIDIVelocity]; }
// These helpers return references into the voice, so assigning through them changes the voice's
// own memory rather than a copy.
uint8_t& MIDIPortamento(TEngineChannel& C) { return C.EffectMemory[TEngineChannel::MemoryMIDIPortamento]; }
uint8_t& MIDIRetrigger(TEngineChannel& C) { return C.EffectMemory[TEngineChannel::MemoryMIDIRetrigger]; }
uint8_t& RetriggerCounter(TEngineChannel& C) { return C.MIDINoteState[0]; }
uint8_t& CutPreviousFlag(TEngineChannel& C) { return C.MIDINoteState[1]; }

// A blank slot selects the built-in message; text in the slot replaces that message through
// ExecuteMacro.
bool IsBlank(const TEngineMIDIConfiguration& Configuration, int32_t Slot) {
  return EngineFunctions::IsBlankString32(Configuration.Macros[Slot]);
}

const uint8_t* Macro(const TEngineMIDIConfiguration& Configuration, int32_t Slot) { return Configuration.Macros[Slot]; }

int32_t Limit127(int32_t Value) { return std::clamp(Value, 0, 127); }

} // namespace

// Events points either at the caller's list, which must then outlive this manager, or at a list
// owned here.
TEngineMIDIManager::TEngineMIDIManager(TEngineMIDIEventList* Target) {
  if (Target == nullptr) OwnEvents = std::make_unique<TEngineMIDIEventList>();
  Events = Target != nullptr ? Target : OwnEvents.get();
  Reset();
}

// Forgets the channel states without sending anything, so notes still sounding need AllNotesOff.
// StatesAtRest spares the clearing when no call has touched the states since the last one.
void TEngineMIDIManager::Reset() {
  if (!StatesAtRest) {
    for (TChannelState& S : States) S = TChannelState{};
    StatesAtRest = true;
  }
  SpareSelector = -1;
}

// Sends a plain note-off for each sounding note, bypassing the note-off macro, and then forgets
// the states. Add must run before Reset, because Reset wipes the NoteOn marks that the loop reads.
void TEngineMIDIManager::AllNotesOff() {
  if (StatesAtRest) {
    Reset(); // no note sounds
    return;
  }
  for (int32_t K = 0; K < ChannelCount; ++K)
    for (int32_t N = 0; N < NoteCount; ++N)
      if (States[size_t(K)].NoteOn[size_t(N)] != 0) Add(uint8_t(0x80 + K), N, 0);
  Reset();
}

// Stamps the event with the current EventTime, so a caller sets that first. Data is cut to eight
// bits, not seven; keeping it within 0 to 127 is up to the callers.
void TEngineMIDIManager::Add(uint8_t Status, int32_t Data1, int32_t Data2) {
  Events->Add(EventTime, Status, uint8_t(Data1 & 0xFF), uint8_t(Data2 & 0xFF));
}

// K is 0 to 15 and Note is the zero-based MIDI note, not the tracker's. Channel may be null, since
// the macro runs with Smooth off and then never touches it.
void TEngineMIDIManager::EndNote(int32_t K, int32_t Note, TEngineChannel* Channel,
                                 const TEngineMIDIConfiguration* Configuration) {
  TChannelState& S = States[size_t(K)];
  const size_t I = size_t(Note);
  if (Configuration == nullptr || IsBlank(*Configuration, TEngineMIDIConfiguration::mcNoteOff)) {
    Add(uint8_t(0x80 + K), Note, 0);
  } else {
    // The velocity is read before the state below is cleared, so the macro's v and u give the
    // level the note last had.
    const int32_t V = S.NoteVelocity[I];
    ExecuteMacro(Channel, Macro(*Configuration, TEngineMIDIConfiguration::mcNoteOff), K, Note, V, V, 0, 0, 0, 0, 0,
                 0, false);
  }
  S.NoteOn[I] = 0;
  S.NoteVelocity[I] = 0;
  // Zero is not the centre value 8192, so the next NoteEvent on this note sends a centring bend
  // before its note-on.
  S.NoteBend[I] = 0;
  S.NoteOwner[I] = nullptr;
}

// Ownership decides what is released: several voices can share one MIDI channel, and each may end
// only the notes it started.
void TEngineMIDIManager::EndNotes(int32_t K, const TEngineChannel* Owner, TEngineChannel* Channel,
                                  const TEngineMIDIConfiguration* Configuration) {
  const TChannelState& S = States[size_t(K)];
  for (int32_t N = 0; N < NoteCount; ++N)
    if (S.NoteOn[size_t(N)] != 0 && S.NoteOwner[size_t(N)] == Owner) EndNote(K, N, Channel, Configuration);
}

// Brings bank, program and bend range up to date first, then acts on Note: above HighestNote
// releases the owner's notes on this channel, below 1 stops after the settings, and the rest
// starts a note. The settings must precede the note-on, or the note would start with the old
// sound.
void TEngineMIDIManager::NoteEvent(TEngineChannel* Channel, int32_t K, int32_t Program, uint16_t BankWord,
                                   int32_t BendRange, int32_t BendRangeFine, int32_t Note, int32_t Velocity,
                                   const TEngineChannel* Owner, bool CutPrevious,
                                   const TEngineMIDIConfiguration& Configuration) {
  K &= 15;
  // Only the address is kept. Aftertouch uses it later to end notes, so the configuration has to
  // stay alive until another one replaces it.
  RunningConfiguration = &Configuration;
  StatesAtRest = false;
  TChannelState& S = States[size_t(K)];
  const uint8_t Status = uint8_t(K);

  // Bank: only the parts the bank word gives, and only when they changed.
  const int32_t MSB = (BankWord >> 7) & 127, LSB = BankWord & 127;
  // Bit 15 set means the word gives no MSB, bit 14 set means no LSB. For example, 0x4085 holds MSB
  // 1 and LSB 5, but bit 14 is set, so only the MSB can be sent.
  const bool NewMSB = (BankWord & 0x8000) == 0 && MSB != ((S.Bank >> 7) & 127);
  const bool NewLSB = (BankWord & 0x4000) == 0 && LSB != (S.Bank & 127);
  if (NewMSB || NewLSB) {
    // Bank joins both halves in one 14-bit number; each line replaces its own half and keeps the
    // other.
    if (NewMSB) S.Bank = (S.Bank & 127) | (MSB << 7);
    if (NewLSB) S.Bank = (S.Bank & ~127) | LSB;
    if (IsBlank(Configuration, TEngineMIDIConfiguration::mcBankSelect)) {
      if (NewMSB) Add(uint8_t(0xB0 | Status), 0, MSB);
      if (NewLSB) Add(uint8_t(0xB0 | Status), 32, LSB);
    } else {
      // The macro receives both halves, even when only one of them changed.
      ExecuteMacro(Channel, Macro(Configuration, TEngineMIDIConfiguration::mcBankSelect), K, 0, 0, 0, 0, 0,
                   (S.Bank >> 7) & 127, S.Bank & 127, 0, 0, false);
    }
  }

  // Values outside 0 to 127 leave the current program alone. The remembered number keeps repeated
  // notes of one instrument from sending the change again.
  if (Program >= 0 && Program < 128 && Program != S.Program) {
    S.Program = Program;
    if (IsBlank(Configuration, TEngineMIDIConfiguration::mcProgramChange))
      Add(uint8_t(0xC0 | Status), Program, 0);
    else
      ExecuteMacro(Channel, Macro(Configuration, TEngineMIDIConfiguration::mcProgramChange), K, 0, 0, 0, 0, 0, 0, 0,
                   Program, Program, false);
  }

  const bool NewRange = BendRange >= 0 && BendRange < 128 && BendRange != S.BendRange;
  const bool NewFine = BendRangeFine >= 0 && BendRangeFine < 128 && BendRangeFine != S.BendRangeFine;
  if (NewRange || NewFine) {
    if (NewRange) S.BendRange = BendRange;
    if (NewFine) S.BendRangeFine = BendRangeFine;
    // Controllers 100 and 101 at zero select the registered parameter for bend range; controllers
    // 6 and 38 then set its semitones and cents. The selection must come first, and both values go
    // out even if only one changed.
    Add(uint8_t(0xB0 | Status), 100, 0);
    Add(uint8_t(0xB0 | Status), 101, 0);
    Add(uint8_t(0xB0 | Status), 6, S.BendRange);
    Add(uint8_t(0xB0 | Status), 38, S.BendRangeFine);
  }

  if (Note > HighestNote) {
    // Only channel K is searched here, unlike the release before a new note, which covers all
    // sixteen channels.
    EndNotes(K, Owner, Channel, &Configuration);
    return;
  }
  if (Note < 1) return;

  // The owner is const for comparison only; its cut-previous flag has to be written here.
  auto* OwnerVoice = const_cast<TEngineChannel*>(Owner);
  if (OwnerVoice != nullptr) {
    // The flag was stored by the voice's previous note, so that note's instrument decides whether
    // it is cut. Every channel is searched because the previous note may have gone out on a
    // different one.
    if (CutPreviousFlag(*OwnerVoice) != 0)
      for (int32_t J = 0; J < ChannelCount; ++J) EndNotes(J, Owner, Channel, &Configuration);
    // Takes effect at the voice's next note, not this one. With 0 the old notes go on sounding
    // under the same owner until a release finds them.
    CutPreviousFlag(*OwnerVoice) = CutPrevious ? 1 : 0;
  }
  // Tracker notes count from 1: note 61 becomes MIDI note 60.
  const int32_t MIDINote = Note - 1;
  const size_t I = size_t(MIDINote);
  // Volume 0 to 64 is doubled, so 32 gives 64 and 64 gives 128, limited to 127. The lower limit is
  // 1 because MIDI reads a note-on with velocity 0 as a note-off.
  const int32_t NoteVelocity = std::clamp(Velocity * 2, 1, 127);
  // The centre 8192 is 64 x 128, hence the data bytes 0 and 64. It goes out before the note-on so
  // that the note doesn't start with an old bend.
  if (S.NoteBend[I] != 8192) {
    S.NoteBend[I] = 8192;
    Add(uint8_t(0xE0 | Status), 0, 64);
  }
  if (IsBlank(Configuration, TEngineMIDIConfiguration::mcNoteOn))
    Add(uint8_t(0x90 | Status), MIDINote, NoteVelocity);
  else
    ExecuteMacro(Channel, Macro(Configuration, TEngineMIDIConfiguration::mcNoteOn), K, MIDINote, NoteVelocity,
                 NoteVelocity, 0, 0, 0, 0, 0, 0, false);
  // Non-zero means sounding. There is one entry per note number, so a second voice playing the
  // same note here takes over ownership, and the first voice's release no longer ends it.
  S.NoteOn[I] = -1;
  S.NoteVelocity[I] = NoteVelocity;
  S.NoteOwner[I] = Owner;
}

// Applies a new volume to the notes Owner holds on this channel. Volume 32 gives (32 x 127) >> 6 =
// 63; volume 0 ends the notes instead, through the note-off macro of the last configuration used,
// or a plain note-off if there is none.
void TEngineMIDIManager::Aftertouch(TEngineChannel* Channel, int32_t K, const TEngineChannel* Owner,
                                    int32_t Velocity) {
  K &= 15;
  StatesAtRest = false;
  TChannelState& S = States[size_t(K)];
  const int32_t Value = std::clamp((Velocity * 127) >> 6, 1, 127);
  for (int32_t N = 0; N < NoteCount; ++N) {
    if (S.NoteOn[size_t(N)] == 0 || S.NoteOwner[size_t(N)] != Owner) continue;
    if (Velocity != 0) {
      S.NoteVelocity[size_t(N)] = Value;
      Add(uint8_t(0xA0 + K), N, Value);
    } else {
      EndNote(K, N, Channel, RunningConfiguration);
    }
  }
}

// Delta is in 14-bit bend units and adds up in NoteBend from call to call. From the centre, +5
// gives 8197, sent as low byte 5 and high byte 64. The clamp holds the sum within the 14 bits that
// the two data bytes can carry.
void TEngineMIDIManager::PitchBend(TEngineChannel*, int32_t K, const TEngineChannel* Owner, int32_t Delta) {
  if (Delta == 0) return;
  K &= 15;
  StatesAtRest = false;
  TChannelState& S = States[size_t(K)];
  for (int32_t N = 0; N < NoteCount; ++N) {
    if (S.NoteOn[size_t(N)] == 0 || S.NoteOwner[size_t(N)] != Owner) continue;
    const int32_t Bend = std::clamp(S.NoteBend[size_t(N)] + Delta, 0, 16383);
    S.NoteBend[size_t(N)] = Bend;
    Add(uint8_t(0xE0 + K), Bend & 127, Bend >> 7);
  }
}

// Keeps no record of what was sent, so equal values are sent again, and StatesAtRest is left as it
// was.
void TEngineMIDIManager::ControlChange(TEngineChannel*, int32_t K, int32_t Controller, int32_t Value) {
  Add(uint8_t(0xB0 + (K & 15)), Controller & 127, Value & 127);
}

// Turns macro text into MIDI bytes: hex digits pair up, lower-case letters insert values, other
// characters are skipped. Push collects the bytes and Flush sends each finished message. With C =
// 2, N = 60 and V = 100, the text "9c n v" gives 0x92, 60, 100.
void TEngineMIDIManager::ExecuteMacro(TEngineChannel* Channel, const uint8_t* Text, int32_t C, int32_t N, int32_t V,
                                      int32_t U, int32_t X, int32_t Y, int32_t A, int32_t B, int32_t Z, int32_t P,
                                      bool Smooth) {
  if (Text == nullptr) return;
  if (Smooth && Channel != nullptr) {
    // z glides over the row from the value the last row ended on, in 16.16
    // steps: (tick + 1) x step + start, rounded.
    const int64_t Ticks = std::max(TicksPerRow, 1);
    // The first tick works out where the previous ramp ended and makes that the new start, so
    // consecutive rows join without a jump. Adding 32768, half of 65536, rounds to nearest.
    if (CurrentTick == 0) {
      const int64_t Previous =
          (int64_t{Channel->MacroRampStart} + int64_t{Channel->MacroRampStep} * Ticks + 32768) >> 16;
      const int64_t Start = std::clamp<int64_t>(Previous, 0, 127) << 16;
      Channel->MacroRampStart = int32_t(Start);
      // From 0 to 127 over 6 ticks the step is 8323072 / 6 = 1387178. Tick 0 then yields 21, and
      // tick 5 reaches 127.
      Channel->MacroRampStep = int32_t(((int64_t{Z & 127} << 16) - Start) / Ticks);
    }
    const int64_t Value =
        (int64_t{CurrentTick % int32_t(Ticks) + 1} * Channel->MacroRampStep + Channel->MacroRampStart + 32768) >> 16;
    // Only z is replaced by the ramp; p still gives the parameter as it was passed.
    Z = int32_t(std::clamp<int64_t>(Value, 0, 127));
  }

  const bool NoInstrument = C < 0;
  bool UsedC = false;
  // No character yields more than one byte on average, even when a lone digit is pushed late, so
  // the text fits and room remains for an added 0xF7.
  uint8_t Buffer[TEngineMIDIConfiguration::MacroLength + 2];
  int32_t Length = 0;

  // Sends what Buffer holds and empties it. A complete SysEx goes out first as one event; a rest
  // of one to three bytes becomes a short message with missing data bytes as 0, and a longer rest
  // is dropped.
  auto Flush = [&] {
    if (Length == 0) return;
    int32_t From = 0;
    if (Buffer[0] == 0xF0) {
      int32_t End = 1;
      while (End < Length && Buffer[End] != 0xF7) ++End;
      if (End < Length && End > 1) {
        TEngineMIDIEvent* Event = Events->AddNew();
        if (Event != nullptr) {
          Event->Time = EventTime;
          Event->Status = 0xF0;
          // End is the index of 0xF7, so the length End + 1 covers both the opening and the
          // closing byte.
          Event->SetSysEx(Buffer, End + 1);
        }
        From = End + 1;
      }
    }
    const int32_t Rest = Length - From;
    // A negative C means there is no channel to address, so a short message is dropped once the
    // macro has used c.
    if (Rest >= 1 && Rest <= 3 && !(UsedC && NoInstrument))
      Add(Buffer[From], Rest > 1 ? Buffer[From + 1] : 0, Rest > 2 ? Buffer[From + 2] : 0);
    Length = 0;
  };
  // Sends the collected message before adding a byte that begins another: after a closed SysEx, or
  // when a status byte arrives outside one. Thus B0 00 01 C0 05 becomes two messages. Inside an
  // open SysEx, high bytes don't split it.
  auto Push = [&](uint8_t Byte) {
    if (Length > 0 && ((Buffer[0] == 0xF0 && Buffer[Length - 1] == 0xF7) || (Buffer[0] != 0xF0 && (Byte & 0x80) != 0)))
      Flush();
    if (Length < int32_t(sizeof(Buffer))) Buffer[Length++] = Byte;
  };

  // Holds a first hex digit until its partner arrives; -1 means none is waiting.
  int32_t Pending = -1;
  // The length limit ends the scan even if the text fills its slot without a terminating zero.
  for (int32_t I = 0; I < TEngineMIDIConfiguration::MacroLength; ++I) {
    const uint8_t Ch = Text[I];
    if (Ch == 0) break;
    int32_t Nibble = -1;
    if (Ch >= '0' && Ch <= '9') Nibble = Ch - '0';
    else if (Ch >= 'A' && Ch <= 'F') Nibble = Ch - 'A' + 10;
    else if (Ch == 'c') {
      // The channel counts as one hex digit, so "9c" forms a whole status byte.
      UsedC = true;
      Nibble = NoInstrument ? 15 : (C & 15);
    }
    if (Nibble >= 0) {
      if (Pending >= 0) {
        Push(uint8_t((Pending << 4) | Nibble));
        Pending = -1;
      } else {
        Pending = Nibble;
      }
      continue;
    }
    int32_t Value = -1;
    switch (Ch) {
    case 'n': Value = Limit127(N); break;
    case 'v': Value = Limit127(V); break;
    case 'u': Value = Limit127(U); break;
    case 'x': Value = Limit127(X); break;
    case 'y': Value = Limit127(Y); break;
    case 'a': Value = Limit127(A); break;
    case 'b': Value = Limit127(B); break;
    case 'z': Value = Z & 127; break;
    case 'p': Value = P & 127; break;
    default: break;
    }
    // A skipped character leaves a waiting digit in place, so "9 0" still reads as 0x90.
    if (Value < 0) continue;
    // A lone digit before a value letter becomes a byte of its own: "5n" gives 5 and then the
    // note.
    if (Pending >= 0) {
      Push(uint8_t(Pending));
      Pending = -1;
    }
    Push(uint8_t(Value));
  }
  if (Pending >= 0) Push(uint8_t(Pending));
  // Flush accepts a SysEx only with its end byte, so one left open by the text is closed here.
  if (Length > 0 && Buffer[0] == 0xF0 && Buffer[Length - 1] != 0xF7 && Length < int32_t(sizeof(Buffer)))
    Buffer[Length++] = 0xF7;
  Flush();
}

// Translates one voice's cell for one tick. BeforeNote gates notes, volume and controllers;
// portamento, macros, cuts and retriggers run whichever way it is set, guided by Tick or the
// retrigger counter.
void TEngineMIDIManager::ProcessChannel(TEngineChannel& Channel, bool BeforeNote, const TEngineTrack& Track,
                                        const TEngineMIDIConfiguration& Configuration, int32_t K, int32_t ATicksPerRow,
                                        int32_t Tick) {
  CurrentTick = Tick;
  TicksPerRow = ATicksPerRow;
  RunningConfiguration = &Configuration;
  K &= 15;
  TEngineInstrument* Instrument = Channel.Instrument != nullptr ? Channel.Instrument : Channel.VoiceInstrument;
  const TEngineChannelCell& Cell = Channel.Cell;

  // A background voice follows the solo choice of its parent, whose channel it came from.
  const int32_t Index =
      Channel.IsBackground && Channel.Parent != nullptr ? Channel.Parent->Index : Channel.Index;
  const bool Silent = Channel.Muted || Channel.Disabled || (SoloChannel >= 0 && SoloChannel != Index) ||
                      (Instrument != nullptr && ((SoloInstrument >= 1 && uint32_t(SoloInstrument) != Instrument->Index) ||
                                                 Instrument->MIDIProgram >= 128)) ||
                      SoloSample >= 1;

  int32_t Velocity = 64;
  // The volume column wins over a volume effect; with neither, the velocity stays at the full 64.
  if (Cell.VolumeCommand == vcVolume) Velocity = std::min<int32_t>(Cell.Volume, 64);
  else if (Channel.ActiveEffect == fxVolume) Velocity = std::min<int32_t>(Cell.Parameter & 0xFF, 64);

  // A silenced voice still releases its notes through note 255, and NoteEvent updates bank,
  // program and bend range on the way, so they are current once the voice is heard again.
  if (Silent) {
    if (Instrument != nullptr && BeforeNote) {
      RetriggerCounter(Channel) = 0;
      MIDIVelocity(Channel) = uint8_t(Velocity);
      NoteEvent(&Channel, K, Instrument->MIDIProgram, Instrument->MIDIBank, Instrument->PitchRangeSemitones,
                Instrument->PitchRangeCents, 255, Velocity, &Channel, false, Configuration);
    }
    return;
  }

  int32_t Note = Cell.Note;
  // An instrument number without a note plays the last note again.
  if (BeforeNote && Note == 0 && Cell.Instrument != 0) Note = Channel.LastNote;
  if (BeforeNote && Instrument != nullptr && Note != 0) {
    // The zero keeps the call that starts the note from retriggering it at once.
    RetriggerCounter(Channel) = 0;
    MIDIVelocity(Channel) = uint8_t(Velocity);
    NoteEvent(&Channel, K, Instrument->MIDIProgram, Instrument->MIDIBank, Instrument->PitchRangeSemitones,
              Instrument->PitchRangeCents, Note, Velocity, &Channel,
              Instrument->NewNoteAction != TEngineInstrument::ennaContinue, Configuration);
  }
  // A volume without a note changes the sounding notes; volume 0 ends them, as Aftertouch treats
  // it as a release.
  if (BeforeNote && Note == 0 && (Cell.VolumeCommand == vcVolume || Channel.ActiveEffect == fxVolume)) {
    MIDIVelocity(Channel) = uint8_t(Velocity);
    Aftertouch(&Channel, K, &Channel, Velocity);
  }
  // When both columns are below 128, they form a controller change: Panning holds the controller
  // number and Filter its value.
  if (BeforeNote && Cell.Panning < 128 && Cell.Filter < 128) ControlChange(&Channel, K, Cell.Panning, Cell.Filter);
  if (BeforeNote && Channel.ActiveEffect == fxSendMIDICC)
    ControlChange(&Channel, K, (Cell.Parameter >> 8) & 127, Cell.Parameter & 127);

  // Portamento bends the channel's notes, on every call.
  if (Cell.VolumeCommand == vcPortaDown || Cell.VolumeCommand == vcPortaUp) {
    // A zero amount reuses the remembered one. The volume column and the effect share this memory,
    // and if both are present, both bends are applied in the same call.
    if (Cell.Volume != 0) MIDIPortamento(Channel) = Cell.Volume;
    const int32_t Amount = MIDIPortamento(Channel);
    PitchBend(&Channel, K, &Channel, Cell.VolumeCommand == vcPortaDown ? -Amount : Amount);
  }
  if (Cell.Effect == fxPortaDown || Cell.Effect == fxPortaUp) {
    if (Cell.Parameter != 0) MIDIPortamento(Channel) = uint8_t(Cell.Parameter);
    const int32_t Amount = MIDIPortamento(Channel);
    PitchBend(&Channel, K, &Channel, Cell.Effect == fxPortaDown ? -Amount : Amount);
  }

  if (Cell.Effect == fxMIDIMacro || Cell.Effect == fxSmoothMIDIMacro) {
    // A plain macro runs on tick 0 only; a smooth one runs on each tick so that its ramp advances.
    if (Cell.Effect == fxSmoothMIDIMacro || Tick == 0) {
      const int32_t T = Cell.Parameter & 0xFF;
      // Parameters from 0x80 pick a fixed macro, so 0x85 means the sixth one, mcFixed + 5. Lower
      // ones go as z and p to the channel's active macro.
      const int32_t Slot = T >= 0x80 ? TEngineMIDIConfiguration::mcFixed + (T - 0x80)
                                     : TEngineMIDIConfiguration::mcParametered + (Channel.ActiveMacro & 15);
      const TChannelState& S = States[size_t(K)];
      // Without a note, Note - 1 is -1, which ExecuteMacro limits to 0; likewise a doubled
      // velocity of 128 becomes 127.
      ExecuteMacro(&Channel, Macro(Configuration, Slot), K, Note - 1, Velocity * 2, Velocity * 2, Channel.Panning,
                   Channel.FinalPanning, (S.Bank >> 7) & 127, S.Bank & 127, T, T, Cell.Effect == fxSmoothMIDIMacro);
    }
    return;
  }

  const int32_t Command = (Cell.Parameter >> 4) & 15;
  if ((Cell.Effect == fxS3MExtended || Cell.Effect == fxMODExtended) && Command == 0xC) {
    int32_t CutTick = Cell.Parameter & 15;
    // A cut at tick 0 depends on the format: S3M ignores it, since -1 matches no tick, IT cuts at
    // tick 1, and other types cut at tick 0.
    if (CutTick == 0) {
      if (Track.TrackType == ettS3M) CutTick = -1;
      else if (Track.TrackType == ettIT) CutTick = 1;
    }
    if (Tick == CutTick && Instrument != nullptr)
      NoteEvent(&Channel, K, Instrument->MIDIProgram, Instrument->MIDIBank, Instrument->PitchRangeSemitones,
                Instrument->PitchRangeCents, 255, Velocity, &Channel, false, Configuration);
    return;
  }

  int32_t RetriggerValue = -1;
  if (Cell.Effect == fxRetrigger) {
    if (Cell.Parameter != 0) MIDIRetrigger(Channel) = uint8_t(Cell.Parameter);
    RetriggerValue = MIDIRetrigger(Channel);
  } else if (Cell.Effect == fxMODExtended && Command == 9) {
    // The high digit is 0 here, so this form repeats the note without changing its velocity.
    RetriggerValue = Cell.Parameter & 15;
  }
  if (RetriggerValue >= 0) {
    // The low digit is the interval in calls, with 0 taken as 1; the high digit picks the velocity
    // change. Value 0x43 repeats on every third count and takes 8 off each time: 64, 56, 48.
    const int32_t Every = (RetriggerValue & 15) == 0 ? 1 : RetriggerValue & 15;
    uint8_t& Counter = RetriggerCounter(Channel);
    if (Counter != 0 && Counter % Every == 0) {
      int32_t V = MIDIVelocity(Channel);
      switch (RetriggerValue >> 4) {
      case 1: V -= 1; break;
      case 2: V -= 2; break;
      case 3: V -= 4; break;
      case 4: V -= 8; break;
      case 5: V -= 16; break;
      case 6: V = (V * 10) >> 4; break;
      case 7: V = (V * 8) >> 4; break;
      case 9: V += 1; break;
      case 10: V += 2; break;
      case 11: V += 4; break;
      case 12: V += 8; break;
      case 13: V += 16; break;
      case 14: V = (V * 24) >> 4; break;
      case 15: V = (V * 32) >> 4; break;
      default: break;
      }
      // The limited result is stored, so the next repeat continues from it.
      V = std::clamp(V, 0, 64);
      MIDIVelocity(Channel) = uint8_t(V);
      if (Instrument != nullptr) {
        // Note 255 releases the old note first, so the repeat below is a fresh attack whatever the
        // cut-previous flag says.
        NoteEvent(&Channel, K, Instrument->MIDIProgram, Instrument->MIDIBank, Instrument->PitchRangeSemitones,
                  Instrument->PitchRangeCents, 255, V, &Channel, false, Configuration);
        NoteEvent(&Channel, K, Instrument->MIDIProgram, Instrument->MIDIBank, Instrument->PitchRangeSemitones,
                  Instrument->PitchRangeCents, Channel.Key, V, &Channel,
                  Instrument->NewNoteAction != TEngineInstrument::ennaContinue, Configuration);
      }
    }
    // Counts only calls in which a retrigger is active and wraps from 15 to 0, a value that never
    // triggers.
    Counter = uint8_t((Counter + 1) & 15);
  }
}

namespace {

// The receivers of a channel's MIDI in the song's routing graph. Inside the
// graph an event's time is its frame offset within the block being processed;
// the mixer runs a tick at the start of a block, so everything a tick makes is
// stamped 0. (A MIDI-out operator adds its block position when it turns the
// offsets into song time.)
class TTranslation final : public TEngineTrackMIDITranslator {
public:
  // Picks the receiver from the instrument's MIDI channel: 1 to 16 goes to the graph operator that
  // renders the voice, above 128 to a numbered plug-in, and in OXV songs the remaining cases go to
  // the operators carrying the instrument's plug-in number.
  void SendChannelMIDI(TEngineTrack& Track, TEngineChannel& Channel, bool BeforeNote) override {
    if (!Track.InstrumentMode) return;
    const uint16_t Row = Channel.Cell.Instrument;
    // The row's instrument is taken over before the translation, so the new note uses its program
    // and channel; an empty slot leaves the old instrument.
    if (Row >= 1 && Row < TEngineTrack::SlotCount && Track.Instruments[Row]) Channel.Instrument = Track.Instruments[Row].get();
    const TEngineInstrument* Instrument = Channel.Instrument != nullptr ? Channel.Instrument : Channel.VoiceInstrument;
    TEngineModularManager* Graph = Track.ModularManager.get();
    if (Instrument == nullptr || Graph == nullptr) return;
    const int32_t Ticks = Track.GetTicksPerRow(), Tick = Track.TickCounter;
    const int32_t MIDIChannel = Instrument->MIDIChannel;
    const bool OXV = Track.TrackType == ettOXV;
    const int32_t Own = Channel.Index & 15;

    // In OXV songs an instrument whose plug-in exists skips this route and reaches that plug-in
    // through the last branch.
    if (MIDIChannel >= 1 && MIDIChannel <= 16 && !(OXV && Graph->FindPluginByNumber(Instrument->PluginOperator))) {
      const TEngineChannel* Rendered = Channel.IsBackground && Channel.Parent != nullptr ? Channel.Parent : &Channel;
      TEngineModularOperator* Receiver = Graph->FindChannelOperator(Rendered);
      if (Receiver == nullptr) Receiver = Graph->Master;
      if (Receiver == nullptr || Receiver->MIDIManager == nullptr) return;
      TEngineMIDIManager& M = *Receiver->MIDIManager;
      M.SoloChannel = Track.SoloChannel;
      M.SoloInstrument = Track.SoloInstrument;
      M.SoloSample = Track.SoloSample;
      M.EventTime = 0;
      M.ProcessChannel(Channel, BeforeNote, Track, Track.MIDIConfiguration, MIDIChannel - 1, Ticks, Tick);
    } else if (MIDIChannel > 128) {
      // Channel 129 addresses plug-in 0, and the voice's own index gives the MIDI channel.
      TEngineModularPluginOperator* Receiver = Graph->FindPluginOperatorByNumber(MIDIChannel - 129);
      if (Receiver == nullptr || !Receiver->Plugin || !Receiver->Plugin->Loaded || !Receiver->Plugin->MIDIManager) return;
      TEngineMIDIManager& M = *Receiver->Plugin->MIDIManager;
      M.EventTime = 0;
      M.ProcessChannel(Channel, BeforeNote, Track, Track.MIDIConfiguration, Own, Ticks, Tick);
    } else if (OXV) {
      const int32_t K = MIDIChannel >= 1 && MIDIChannel <= 16 ? MIDIChannel - 1 : Own;
      // The walk goes on after a match, so several operators with the same number each receive the
      // events.
      Graph->ForEachOperatorOf<TEngineModularPluginOperator>([&](TEngineModularPluginOperator& Receiver) {
        if (Receiver.PluginNumber != Instrument->PluginOperator) return;
        TEngineMIDIManager* M = nullptr;
        if (Receiver.GetTypeCode() == EngineModular::TypeMIDIOutDevice) M = Receiver.MIDIManager.get();
        else if (Receiver.Plugin && Receiver.Plugin->Loaded) M = Receiver.Plugin->MIDIManager.get();
        if (M == nullptr) return;
        M->EventTime = 0;
        M->ProcessChannel(Channel, BeforeNote, Track, Track.MIDIConfiguration, K, Ticks, Tick);
      });
    }
  }

  // Only the master operator's manager is reached; its sounding notes are ended.
  void ResetMIDI(TEngineTrack& Track) override {
    TEngineMIDIManager* M = MasterManager(Track);
    if (M == nullptr) return;
    M->SoloChannel = Track.SoloChannel;
    M->SoloInstrument = Track.SoloInstrument;
    M->SoloSample = Track.SoloSample;
    M->AllNotesOff();
  }

  void SetSoloSelectors(TEngineTrack& Track, int32_t Channel, int32_t Instrument, int32_t Sample) override {
    TEngineMIDIManager* M = MasterManager(Track);
    if (M == nullptr) return;
    M->SoloChannel = Channel;
    M->SoloInstrument = Instrument;
    M->SoloSample = Sample;
  }

  void AddControllerChange(TEngineTrack&, TEngineModularOperator& Receiver, int64_t Time, uint8_t Status,
                           uint8_t Controller, uint8_t Value) override {
    TEngineMIDIManager* M = Receiver.MIDIManager.get();
    // For a plug-in operator with a loaded object, that object's manager replaces the operator's
    // own, even if it is null, in which case the event is dropped.
    if (auto* Plugin = dynamic_cast<TEngineModularPluginOperator*>(&Receiver); Plugin && Plugin->Plugin)
      M = Plugin->Plugin->MIDIManager.get();
    // Goes straight into the event list, past the manager's channel states. The casts keep the low
    // 32 bits of the time.
    if (M != nullptr) M->GetEvents().Add(int32_t(uint32_t(uint64_t(Time))), Status, Controller, Value);
  }

private:
  static TEngineMIDIManager* MasterManager(TEngineTrack& Track) {
    if (!Track.ModularManager || Track.ModularManager->Master == nullptr) return nullptr;
    return Track.ModularManager->Master->MIDIManager.get();
  }
};

} // namespace

namespace EngineMIDIManager {

// The one instance is created at the first call and shared by all callers; TTranslation adds no
// fields, and each call gets its track as an argument.
TEngineTrackMIDITranslator& Translator() {
  static TTranslation Instance;
  return Instance;
}

} // namespace EngineMIDIManager
