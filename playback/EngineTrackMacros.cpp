// The player's MIDI macro interpreter: a macro text into bytes and messages, and the internal filter and plugin-parameter commands among them.
#include <algorithm>
#include <cmath>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackRow.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"

namespace {

// The bytes of one message: at most one per character of the text, and the
// F7 that closes a system-exclusive message the text left open.
constexpr int32_t MaxMacroBytes = TEngineMIDIConfiguration::MacroLength + 1;

struct TMacroMessage {
  uint8_t Bytes[MaxMacroBytes] = {};
  int32_t Count = 0;

  void Add(uint8_t Byte) {
    if (Count < MaxMacroBytes) Bytes[Count++] = Byte;
  }
  bool IsSysEx() const { return Count > 0 && Bytes[0] == 0xF0; }
  // A system-exclusive message ends with its F7; any other one at the next
  // status byte.
  bool EndsBefore(uint8_t Next) const {
    if (Count == 0) return false;
    return IsSysEx() ? Bytes[Count - 1] == 0xF7 : (Next & 0x80) != 0;
  }
};

// The state of one macro run.
struct TMacroRun {
  TEngineTrack& Track;
  TEngineChannel& Voice;
  int32_t Value;
  bool Smooth;
};

// A glide from Present to Target over the row: set up on the row's first
// tick, then (tick + 1) steps along, reaching the target on the last tick.
float Glide(const TEngineTrack& Track, float& Start, float& Step, float Present, float Target) {
  if (Track.IsNewRow) {
    Start = Present;
    Step = (Target - Present) / float(std::max(Track.GetTicksPerRow(), 1));
  }
  return float(Track.TickCounter + 1) * Step + Start;
}

int32_t Limit127(int32_t Value) { return std::clamp(Value, 0, 127); }

// 'c': the MIDI channel of the voice's instrument (0..15), 15 without one.
int32_t ChannelNibble(const TEngineChannel& Voice) {
  if (Voice.Instrument == nullptr) return 15;
  const int32_t Channel = Voice.Instrument->MIDIChannel;
  return Channel >= 1 && Channel <= 16 ? Channel - 1 : (Voice.Index & 15);
}

// The nibble of an upper-case hex digit or 'c'; -1 for any other character.
int32_t NibbleOf(const TMacroRun& Run, uint8_t Character) {
  if (Character >= '0' && Character <= '9') return Character - '0';
  if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
  if (Character == 'c') return ChannelNibble(Run.Voice);
  return -1;
}

// The whole byte a letter stands for; -1 for a character that gives none.
int32_t LetterByte(const TMacroRun& Run, uint8_t Character) {
  const TEngineChannel& Voice = Run.Voice;
  const TEngineInstrument* Instrument = Voice.VoiceInstrument;
  switch (Character) {
  case 'n':
    return Voice.Note;
  case 'u':
  case 'v':
    // The note's volume on the 0..64 scale, doubled.
    return Limit127(Voice.NoteVolume / 4 * 2);
  case 'x':
    return Limit127(Voice.Panning);
  case 'y':
    return Limit127(Voice.FinalPanning);
  case 'z':
  case 'p':
    return Run.Value & 0x7F;
  case 'a':
    return Instrument != nullptr ? (Instrument->MIDIBank >> 7) & 0x7F : 0;
  case 'b':
    return Instrument != nullptr ? Instrument->MIDIBank & 0x7F : 0;
  default:
    return -1;
  }
}

// The plugin operator that plays the voice's instrument, or nil.
TEngineModularPluginOperator* InstrumentOperator(const TEngineTrack& Track, const TEngineChannel& Voice) {
  if (Voice.Instrument == nullptr || Voice.Instrument->PluginOperator < 0 || !Track.ModularManager) return nullptr;
  return Track.ModularManager->FindPluginOperatorByNumber(Voice.Instrument->PluginOperator);
}

float PresentMIDIValue(TEngineModularPluginOperator& Operator, int32_t Parameter) {
  const float Present = Operator.Plugin ? Operator.Plugin->GetParameter(Parameter) : 0.0f;
  return float(EngineFunctions::RoundSingle(Present * 127.0f));
}

// A plugin parameter (0..127 scale) for the plugin of the voice's instrument,
// or else for every plugin the voice's channel operator feeds, each link with
// a glide of its own.
void SetPluginParameter(TMacroRun& Run, int32_t Parameter, int32_t Value) {
  TEngineTrack& Track = Run.Track;
  TEngineChannel& Voice = Run.Voice;
  const float Target = float(Value);
  if (TEngineModularPluginOperator* Operator = InstrumentOperator(Track, Voice)) {
    float Result = Target;
    if (Run.Smooth)
      Result = Glide(Track, Voice.MacroGlideStart, Voice.MacroGlideStep,
                     Track.IsNewRow ? PresentMIDIValue(*Operator, Parameter) : 0.0f, Target);
    Track.QueuePluginParameter(Operator, Parameter, Result / 127.0f);
    return;
  }
  if (!Track.ModularManager) return;
  // A background voice is rendered by its parent's channel operator.
  const TEngineChannel* Owner = Voice.IsBackground && Voice.Parent != nullptr ? Voice.Parent : &Voice;
  const TEngineModularChannelOperator* Channel = Track.ModularManager->FindChannelOperator(Owner);
  if (Channel == nullptr) return;
  for (int32_t I = 0; I < Channel->Outputs.GetCount(); ++I) {
    TEngineModularOperatorConnection* Link = Channel->Outputs.Get(I);
    auto* Operator = Link != nullptr ? dynamic_cast<TEngineModularPluginOperator*>(Link->Operator) : nullptr;
    if (Operator == nullptr || Operator->GetTypeCode() == EngineModular::TypeMIDIOutDevice) continue;
    float Result = Target;
    if (Run.Smooth)
      Result = Glide(Track, Link->MacroGlideStart, Link->MacroGlideStep,
                     Track.IsNewRow ? PresentMIDIValue(*Operator, Parameter) : 0.0f, Target);
    Track.QueuePluginParameter(Operator, Parameter, Result / 127.0f);
  }
}

// One internal command F0 F0 c d: c 0 cut-off, 1 resonance, 2 filter kind,
// 0x80..0xFF plugin parameter c and 0x7F.
void RunInternalCommand(TMacroRun& Run, uint8_t Command, uint8_t Data) {
  TEngineTrack& Track = Run.Track;
  TEngineChannel& Voice = Run.Voice;
  if (Command == 0) {
    if (Data >= 0x80) return;
    const float Before = Voice.TargetCutoff;
    Voice.TargetCutoff =
        Run.Smooth ? Glide(Track, Voice.MacroGlideStart, Voice.MacroGlideStep, Before, float(Data)) : float(Data);
    EngineTrack::CommitCutoffChange(Track, Voice, Before);
  } else if (Command == 1) {
    if (Data >= 0x80) return;
    Voice.TargetResonance =
        Run.Smooth ? float(EngineFunctions::RoundSingle(
                         Glide(Track, Voice.MacroGlideStart, Voice.MacroGlideStep, Voice.TargetResonance, float(Data))))
                   : float(Data);
    Track.UpdateFilter(Voice, !Voice.FilterRunning, false, true, false);
  } else if (Command == 2) {
    if (Data >= 32) return;
    Voice.FilterType = Data >> 4;
    Track.UpdateFilter(Voice, !Voice.FilterRunning, false, false, false);
  } else if (Command >= 0x80) {
    SetPluginParameter(Run, Command & 0x7F, Data & 0x7F);
  }
}

// Only the internal commands act here, four bytes each, one after the other;
// everything else is MIDI for the tracker-to-MIDI translation.
void RunMessage(TMacroRun& Run, const TMacroMessage& Message) {
  for (int32_t At = 0; At + 4 <= Message.Count; At += 4)
    if (Message.Bytes[At] == 0xF0 && Message.Bytes[At + 1] == 0xF0)
      RunInternalCommand(Run, Message.Bytes[At + 2], Message.Bytes[At + 3]);
}

} // namespace

void TEngineTrack::ExecuteMIDIMacro(TEngineChannel& Voice, const uint8_t (&Macro)[TEngineMIDIConfiguration::MacroLength],
                                    int32_t Value, bool Smooth) {
  TMacroRun Run{*this, Voice, Value, Smooth};
  TMacroMessage Message;
  auto Emit = [&](int32_t Byte) {
    if (Message.EndsBefore(uint8_t(Byte))) {
      RunMessage(Run, Message);
      Message.Count = 0;
    }
    Message.Add(uint8_t(Byte));
  };

  int32_t Pending = -1; // a high nibble waiting for its low one
  for (int32_t I = 0; I < TEngineMIDIConfiguration::MacroLength; ++I) {
    const uint8_t Character = Macro[I];
    if (Character == 0) break;
    const int32_t Nibble = NibbleOf(Run, Character);
    if (Nibble >= 0) {
      if (Pending < 0) {
        Pending = Nibble;
      } else {
        Emit(Pending << 4 | Nibble);
        Pending = -1;
      }
      continue;
    }
    // A lone nibble before any other character is a byte of its own.
    if (Pending >= 0) {
      Emit(Pending);
      Pending = -1;
    }
    const int32_t Byte = LetterByte(Run, Character);
    if (Byte >= 0) Emit(Byte);
  }
  if (Pending >= 0) Emit(Pending);
  if (Message.Count == 0) return;
  if (Message.IsSysEx() && Message.Bytes[Message.Count - 1] != 0xF7) Message.Add(0xF7);
  RunMessage(Run, Message);
}
