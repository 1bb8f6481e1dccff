// The tracker-to-MIDI translation: what a tracker channel plays becomes MIDI events for a plugin or a MIDI output device.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "song/EngineMIDIConfiguration.h"
#include "song/EngineMIDIEvent.h"

class TEngineTrack;
class TEngineChannel;
class TEngineTrackMIDITranslator;

// One receiver's view of 16 MIDI channels: what was last sent to each, and
// which notes sound and which tracker channel started them, so that only
// changes are sent and note-offs go to exactly the notes started. The events
// it makes go to its event list, which its owner (a graph operator, a plugin,
// the mixer) takes them from.
class TEngineMIDIManager {
public:
  static constexpr int32_t ChannelCount = 16;
  static constexpr int32_t NoteCount = 128;
  // A note number above this ends notes.
  static constexpr int32_t HighestNote = 120;

  struct TChannelState {
    int32_t Program = -1;
    int32_t Bank = 0; // bits 0..6 LSB, 7..13 MSB
    int32_t BendRange = 2;
    int32_t BendRangeFine = 0;
    std::array<int32_t, NoteCount> NoteOn{};       // -1 while the note sounds
    std::array<int32_t, NoteCount> NoteVelocity{}; // 1..127
    std::array<int32_t, NoteCount> NoteBend{};     // 14 bits, 8192 the centre
    std::array<const TEngineChannel*, NoteCount> NoteOwner{};
  };

  // Events go to Target when given (the owner's own list, which must outlive
  // the manager), else to a list of the manager's own.
  explicit TEngineMIDIManager(TEngineMIDIEventList* Target = nullptr);
  TEngineMIDIManager(const TEngineMIDIManager&) = delete;
  TEngineMIDIManager& operator=(const TEngineMIDIManager&) = delete;

  // Forgets every channel state without sending anything (nothing to do
  // when no note, bank, program or bend was recorded since the last reset).
  void Reset();
  // A note-off for every sounding note, then Reset.
  void AllNotesOff();

  // One call of the player for a tracker channel played on MIDI channel
  // MIDIChannel (0..15): BeforeNote when the row's note is about to fire.
  void ProcessChannel(TEngineChannel& Channel, bool BeforeNote, const TEngineTrack& Track,
                      const TEngineMIDIConfiguration& Configuration, int32_t MIDIChannel, int32_t TicksPerRow,
                      int32_t Tick);
  // Note 1..120 starts a note (bank, program and bend range first when they
  // changed), a note above 120 ends Owner's notes on the channel, 0 does
  // neither. Velocity 0..64.
  void NoteEvent(TEngineChannel* Channel, int32_t MIDIChannel, int32_t Program, uint16_t BankWord, int32_t BendRange,
                 int32_t BendRangeFine, int32_t Note, int32_t Velocity, const TEngineChannel* Owner, bool CutPrevious,
                 const TEngineMIDIConfiguration& Configuration);
  // Polyphonic aftertouch for Owner's notes (velocity 0..64; 0 ends them
  // as NoteEvent does, with the configuration of the last call).
  void Aftertouch(TEngineChannel* Channel, int32_t MIDIChannel, const TEngineChannel* Owner, int32_t Velocity);
  // Moves the bend of Owner's notes by Delta (0 sends nothing).
  void PitchBend(TEngineChannel* Channel, int32_t MIDIChannel, const TEngineChannel* Owner, int32_t Delta);
  void ControlChange(TEngineChannel* Channel, int32_t MIDIChannel, int32_t Controller, int32_t Value);
  // Expands a macro text (at most 32 characters) into events. C is the MIDI
  // channel, or -1 when the tracker channel has no MIDI instrument; Smooth
  // lets z glide over the row from the value of the previous row.
  void ExecuteMacro(TEngineChannel* Channel, const uint8_t* Macro, int32_t C, int32_t N, int32_t V, int32_t U,
                    int32_t X, int32_t Y, int32_t A, int32_t B, int32_t Z, int32_t P, bool Smooth);

  TEngineMIDIEventList& GetEvents() { return *Events; }
  const TChannelState& GetChannelState(int32_t MIDIChannel) const { return States[size_t(MIDIChannel & 15)]; }

  int32_t CurrentTick = 0;
  int32_t TicksPerRow = 1;
  int32_t SpareSelector = -1;
  int32_t SoloChannel = -1;
  int32_t SoloInstrument = -1;
  int32_t SoloSample = -1;
  int32_t EventTime = 0;

private:
  void Add(uint8_t Status, int32_t Data1, int32_t Data2);
  void EndNotes(int32_t MIDIChannel, const TEngineChannel* Owner, TEngineChannel* Channel,
                const TEngineMIDIConfiguration* Configuration);
  void EndNote(int32_t MIDIChannel, int32_t Note, TEngineChannel* Channel,
               const TEngineMIDIConfiguration* Configuration);

  std::unique_ptr<TEngineMIDIEventList> OwnEvents;
  TEngineMIDIEventList* Events;
  std::array<TChannelState, ChannelCount> States;
  // True while States hold what Reset leaves: the routing resets every
  // operator's manager on each stop and song clear, and most never play.
  bool StatesAtRest = true;
  // The configuration of the running ProcessChannel or NoteEvent: the
  // note-offs of an aftertouch of 0 use its note-off macro.
  const TEngineMIDIConfiguration* RunningConfiguration = nullptr;
};

namespace EngineMIDIManager {

// The song's way to the translation (TEngineTrack::MIDITranslator): it picks
// each channel's receivers in the song's routing graph.
TEngineTrackMIDITranslator& Translator();

} // namespace EngineMIDIManager
