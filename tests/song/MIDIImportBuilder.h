// Tiny Standard MIDI Files written byte by byte for the MIDI import tests: tracks of events with deltas, running status left to the caller.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace MIDIImportBuilder {

inline std::string VLQ(uint32_t V) {
  std::string Out(1, char(V & 0x7F));
  while (V >>= 7) Out.insert(Out.begin(), char(0x80 | (V & 0x7F)));
  return Out;
}
inline std::string Bytes(std::initializer_list<int> List) {
  std::string Out;
  for (int B : List) Out += char(B);
  return Out;
}
inline std::string BE16(uint32_t V) { return Bytes({int((V >> 8) & 0xFF), int(V & 0xFF)}); }
inline std::string BE32(uint32_t V) { return BE16(V >> 16) + BE16(V); }

// One track: events appended with their delta times.
class TTrack {
public:
  // A raw event: the delta, then the bytes as given (a status byte or, for
  // running status, only the data bytes).
  TTrack& Raw(uint32_t Delta, const std::string& Event) {
    Body += VLQ(Delta) + Event;
    return *this;
  }
  TTrack& On(uint32_t Delta, int Channel, int Key, int Velocity = 100) {
    return Raw(Delta, Bytes({0x90 | Channel, Key, Velocity}));
  }
  TTrack& Off(uint32_t Delta, int Channel, int Key) { return Raw(Delta, Bytes({0x80 | Channel, Key, 0})); }
  TTrack& Control(uint32_t Delta, int Channel, int Number, int Value) {
    return Raw(Delta, Bytes({0xB0 | Channel, Number, Value}));
  }
  TTrack& Program(uint32_t Delta, int Channel, int Number) { return Raw(Delta, Bytes({0xC0 | Channel, Number})); }
  TTrack& Bend(uint32_t Delta, int Channel, int Value) {
    return Raw(Delta, Bytes({0xE0 | Channel, Value & 0x7F, (Value >> 7) & 0x7F}));
  }
  TTrack& Meta(uint32_t Delta, int Type, const std::string& Data) {
    return Raw(Delta, Bytes({0xFF, Type}) + VLQ(uint32_t(Data.size())) + Data);
  }
  TTrack& Tempo(uint32_t Delta, uint32_t Microseconds) {
    return Meta(Delta, 0x51, Bytes({int(Microseconds >> 16), int((Microseconds >> 8) & 0xFF), int(Microseconds & 0xFF)}));
  }
  // The chunk, ended by an end-of-track event unless End is false.
  std::string Chunk(bool End = true) const {
    const std::string Events = Body + (End ? VLQ(0) + Bytes({0xFF, 0x2F, 0}) : std::string());
    return "MTrk" + BE32(uint32_t(Events.size())) + Events;
  }

  std::string Body;
};

inline std::string Header(int Format, int Tracks, uint32_t Division) {
  return "MThd" + BE32(6) + BE16(uint32_t(Format)) + BE16(uint32_t(Tracks)) + BE16(Division);
}

inline std::string File(const std::vector<TTrack>& Tracks, uint32_t Division = 96) {
  std::string Out = Header(Tracks.size() > 1 ? 1 : 0, int(Tracks.size()), Division);
  for (const TTrack& T : Tracks) Out += T.Chunk();
  return Out;
}

} // namespace MIDIImportBuilder
