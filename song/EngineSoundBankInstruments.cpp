// Bank presets to song instruments: preset and region lookup, wave extraction, samples tuned and looped from regions, instruments with key maps and volume envelopes from articulations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaByteCursor.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"

namespace EngineInstrument {
// CreateInstrument picks the name at KeyLow - 24 after checking that the key lies in 24..84, so
// the order and the count of 61 must stay. Key 36 gives entry 12, "Bass Drum 1".
const char* const GMDrumNames[61] = {
    "Seq Click", "Brush Tap", "Brush Swirl", "Brush Slap", "Brush Swirl W/Attack", "Snare Roll", "Castanet",
    "Snare Lo", "Sticks", "Bass Drum Lo", "Open Rim Shot", "Acoustic Bass Drum", "Bass Drum 1", "Side Stick",
    "Acoustic Snare", "Hand Clap", "Electric Snare", "Low Floor Tom", "Closed Hi Hat", "High Floor Tom",
    "Pedal Hi-Hat", "Low Tom", "Open Hi-Hat", "Low-Mid Tom", "Hi Mid Tom", "Crash Cymbal 1", "High Tom",
    "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell", "Crash Cymbal 2",
    "Vibraslap", "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga", "Open Hi Conga", "Low Conga",
    "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas", "Short Whistle",
    "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block", "Low Wood Block", "Mute Cuica",
    "Open Cuica", "Mute Triangle", "Open Triangle", "Shaker", "Jingle Bell", "Bell Tree"};
} // namespace EngineInstrument

namespace {

// Compares exactly four bytes, so Id needs no terminator; Name must hold at least four characters,
// blanks included.
bool Is(const uint8_t* Id, const char* Name) { return std::memcmp(Id, Name, 4) == 0; }

// Attenuation in whole centibels of the gain Numerator / Denominator (a power of two).
int32_t Attenuation(int32_t Level, int32_t Scale) {
  // The callers pick Scale so that full level comes to 65536: 128 * 512 for sustain levels, 64 *
  // 1024 for envelope values. The sign is turned, so a quieter level gives a larger positive
  // number; half level is about 60.
  return -(EngineFunctions::GainToCentibels(Level * Scale) / 65536);
}

// The volume envelope of an articulation's attack, decay to sustain and
// release; false when the articulation asks for none.
bool BuildVolumeEnvelope(const TEngineInstrumentBankArticulation& Art, TEngineEnvelope& Env) {
  // Only an articulation with no attack, sustain 0 and both decay and release of at least 1000
  // ticks (20 seconds) gets no envelope.
  const int32_t A = Art.Attack, D = Art.Decay, R = Art.Release, S = Art.Sustain;
  if (!(A > 0 || D < 1000 || S > 0 || R < 1000)) return false;
  int32_t H = 0;
  // Appends one point, clamped to the ranges of the envelope's fields. Once MaxPoints is reached
  // further points are dropped silently, so H never runs past the arrays.
  const auto Add = [&](int32_t Tick, int32_t Value) {
    if (H >= TEngineEnvelope::MaxPoints) return;
    Env.Ticks[H] = uint16_t(std::clamp(Tick, 0, 65535));
    Env.Values[H] = uint8_t(std::clamp(Value, 0, 64));
    Env.Kinds[H] = TEngineEnvelope::eikDefault;
    ++H;
  };
  Env.Enabled = true;
  if (A > 0) {
    // The attack starts above silence, and higher the shorter it is: A = 1 starts at 64 / 2 + 8 =
    // 40, A = 10 at 64 / 7 + 8 = 17, and from A = 126 on it starts at 8.
    Add(0, 64 / (A / 2 + 2) + 8);
    Add(A, 64);
  } else {
    // Without an attack there are still two points, so that point 1 is the end of the attack in
    // both cases; the decay below is timed from Ticks[1].
    Add(0, 64);
    Add(1, 64);
  }
  const auto LastTick = [&] { return int32_t(Env.Ticks[H - 1]); };
  if (S == 0) {
    Add(Env.Ticks[1], Env.Values[1]);
  } else if (S < 128) {
    // Decay is the time of a fall through 960 centibels (96 dB), so reaching the sustain level
    // takes only its share. S = 64 lies about 60 centibels down: with D = 480 that is 480 * 60 /
    // 960 = 30 ticks. A sustain just under full, such as 127, truncates to 0 centibels and gets
    // one tick.
    const int32_t Base = Env.Ticks[1];
    const int32_t AttS = Attenuation(S, 512);
    const int32_t Total = AttS == 0 ? 1 : D * AttS / 960;
    // The fall is even in decibels and therefore curved in volume, so points are put in at levels
    // 127, 126, 124, 120, 112, 96 and 64 as long as they lie above the sustain level. With S = 64
    // and D = 480 this adds value 60 at tick 2, 56 at 5 and 48 at 12 after the attack; the higher
    // levels fall on tick 0 or 1 and are skipped.
    for (int32_t I = 0; I <= 6; ++I) {
      const int32_t L = 128 - (1 << I);
      if (S >= L) break;
      const int32_t T = D * Attenuation(L, 512) / 960;
      if (T > 1 && T < D && Base + T > LastTick()) Add(Base + T, L / 2);
    }
    // Halving turns 0..128 into the envelope's 0..64; the added 1 rounds up, so that the lowest
    // sustain level of 1 does not become silence.
    if (Base + Total > LastTick()) Add(Base + Total, (S + 1) / 2);
  }
  // The loop is the single point written last, which holds the level while the key is down. It has
  // to be set here, before the release points raise H.
  Env.SustainLoop = true;
  Env.SustainStart = Env.SustainEnd = uint16_t(H - 1);
  const int32_t V = Env.Values[H - 1];
  // Release too is the time of a 960 centibel fall from full level. Off is the part that was
  // already used up in getting down to V, and Rest is what remains. With V = 32 and R = 96, Off is
  // 96 * 60 / 960 = 6 and Rest is 90.
  if (R > 0 && V > 1) {
    const int32_t Base = LastTick();
    const int32_t Off = R * Attenuation(V, 1024) / 960;
    const int32_t Rest = R - Off;
    for (int32_t I = 0; I <= 4; ++I) {
      // The levels are about 3/4, 3/8, 3/16, 3/32 and 3/64 of V, each plus 1: V = 64 gives 49, 25,
      // 13, 7 and 4. For a small V some reach 1 or V itself and are left out, as are points that
      // would not come later than the one before.
      const int32_t L = ((3 * V) >> (I + 2)) + 1;
      if (!(L > 1 && L < V)) continue;
      const int32_t T = R * Attenuation(L, 1024) / 960 - Off;
      if (T > 1 && T < Rest && Base + T > LastTick()) Add(Base + T, L);
    }
    // The last point is silence, at least one tick after the sustain point even when Rest is tiny.
    Add(Base + std::max(Rest, 1), 0);
  } else {
    // With no release, or a sustain value of 0 or 1, the note drops to silence in the tick after
    // the sustain point.
    Add(LastTick() + 1, 0);
  }
  Env.Count = uint16_t(H);
  return true;
}

// Decides whether two regions can share one sample. Tuning, gain and pan are not compared, so
// regions that differ in these alone play the sample made for the earlier one.
bool SameWaveAndLoop(const TEngineInstrumentBankRegion& A, const TEngineInstrumentBankRegion& B) {
  return A.Wave == B.Wave && A.LoopStart == B.LoopStart && A.LoopEnd == B.LoopEnd;
}
// Regions on the same keys would sound together, but a key maps to one sample. CreateInstrument
// therefore joins a SoundFont 2 pair into a stereo sample and otherwise lets the later region use
// the earlier one's slot.
bool SameKeys(const TEngineInstrumentBankRegion& A, const TEngineInstrumentBankRegion& B) {
  return A.KeyLow == B.KeyLow && A.KeyHigh == B.KeyHigh;
}

} // namespace

int32_t TEngineInstrumentBank::FindPreset(bool Drum, uint32_t Bank, uint32_t Program, uint32_t Key) const {
  for (size_t I = 0; I < Presets.size(); ++I) {
    const TEngineInstrumentBankPreset& P = Presets[I];
    // Values above the limits act as wildcards: Bank 0xFFFF with Program 0 takes program 0 of any
    // bank. Presets are tried in table order, so the earliest match wins.
    if (Bank <= 0x3FFF && P.BankNumber() != Bank) continue;
    if (Program <= 127 && (P.Program & 0x7F) != Program) continue;
    if (P.IsDrumKit() != Drum) continue;
    if (Drum && Key != 0 && Key <= 127) {
      bool Holds = false;
      // The bound is RegionCount and not Regions.size(), because the vector may hold entries past
      // the regions that count.
      for (uint32_t R = 0; R < P.RegionCount && !Holds; ++R)
        Holds = P.Regions[R].KeyLow <= Key && Key <= P.Regions[R].KeyHigh;
      if (!Holds) continue;
    }
    return int32_t(I);
  }
  return -1;
}

// Ranges include both ends, and where they overlap the earlier region wins. A result of 0 may also
// mean that nothing holds Key, so a caller that needs to know must compare the key range itself.
uint32_t TEngineInstrumentBank::FindRegion(int32_t PresetIndex, uint32_t Key) const {
  if (PresetIndex < 0 || size_t(PresetIndex) >= Presets.size()) return 0;
  const TEngineInstrumentBankPreset& P = Presets[size_t(PresetIndex)];
  for (uint32_t R = 0; R < P.RegionCount; ++R)
    if (P.Regions[R].KeyLow <= Key && Key <= P.Regions[R].KeyHigh) return R;
  return 0;
}

bool TEngineInstrumentBank::ExtractWave(int32_t PresetIndex, int32_t RegionIndex, TQuvaStream& Stream) const {
  // Emptied before the checks, so a caller never finds an earlier wave in Stream after a failure.
  Stream.Clear();
  if (PresetIndex < 0 || size_t(PresetIndex) >= Presets.size()) return false;
  const TEngineInstrumentBankPreset& P = Presets[size_t(PresetIndex)];
  if (RegionIndex < 0 || uint32_t(RegionIndex) >= P.RegionCount) return false;
  const uint32_t Wave = P.Regions[size_t(RegionIndex)].Wave;
  // Wave numbers are 1-based, so 0 means no wave and the offset is found at Wave - 1. A
  // WavePoolStart of 0 means that the bank has no pool.
  if (Wave == 0 || Wave > WaveOffsets.size() || WavePoolStart == 0) return false;
  // The pool is only read here; the cursor needs a stream it may seek.
  TQuvaStream& Pool = const_cast<TQuvaStream&>(WavePool);
  std::vector<uint8_t> Bytes;
  if (Kind == ebkDLS) {
    const int64_t At = WavePoolStart + WaveOffsets[Wave - 1];
    TQuvaByteCursor File(Pool);
    uint8_t Header[12];
    if (!File.ReadAt(At, Header, 12) || !Is(Header, "LIST") || !Is(Header + 8, "wave")) return false;
    const uint32_t Size = QuvaBytes::GetLE32(Header + 4);
    // The size counts the four bytes of the "wave" type, so 4 or less is a list with nothing in
    // it.
    if (Size <= 4) return false;
    // The 8 added bytes are the list's id and size fields, which are copied too: a size of 1000
    // takes 1008 bytes. A list that runs past the end of the file is cut there and the rest is
    // still used. The sum is done in 64 bits so that a huge size cannot wrap.
    const int64_t Take = std::min<int64_t>(int64_t(Size) + 8, File.Size() - At);
    Bytes.resize(size_t(Take));
    File.ReadAt(At, Bytes.data(), Take);
  } else if (Kind == ebkSoundFont2) {
    if (Wave > SampleHeaders.size()) return false;
    const int64_t Offset = WaveOffsets[Wave - 1];
    // SoundFont 2 offsets count from the start of the sample data. The length is cut at the end of
    // that data, and an offset beyond it makes the length negative, which fails below.
    const int64_t Length = std::min<int64_t>(SampleHeaders[Wave - 1].ByteLength, SampleDataSize - Offset);
    if (Length <= 0) return false;
    // Skips the 8 bytes of the chunk's id and size, so that offset 0 is the first sample byte.
    TQuvaByteCursor Data(Pool, WavePoolStart + 8, SampleDataSize);
    Bytes.resize(size_t(Length));
    if (!Data.ReadAt(Offset, Bytes.data(), Length)) return false;
  } else {
    return false;
  }
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.Seek(0);
  // A write that fell short shows up here as a failure.
  return Stream.GetSize() == int32_t(Bytes.size());
}

// Wave, SecondWave and Pair together are the key CreateSampleWith searches by. Loops, tuning and
// gain are not part of it, since they are set on each copy afterwards.
struct TEngineInstrumentBank::TDecodedWave {
  uint32_t Wave = 0;         // the region's wave number
  uint32_t SecondWave = 0;   // the second region's, for a SoundFont stereo pair
  bool Pair = false;         // whether a second region was asked for
  bool Stereo = false;       // whether the pair's second wave was read
  // The wave as ExtractWave gives it (a DLS wave list holds its "wsmp" chunk).
  std::unique_ptr<TQuvaStream> Bytes = std::make_unique<TQuvaStream>();
  int32_t WsmpPosition = 0;  // DLS: LoadWAV's "wsmp" body position, 0 when none
  std::unique_ptr<TEngineSample> Sample; // as the decoder left it, without render copies
};

bool TEngineInstrumentBank::CreateSample(TEngineTrack& Song, int32_t Slot, int32_t Transpose, int32_t SecondRegion,
                                         int32_t RegionIndex, int32_t PresetIndex) const {
  return CreateSampleWith(Song, Slot, Transpose, SecondRegion, RegionIndex, PresetIndex, nullptr, false);
}

// Works in stages: find or extract the wave, decode it into the slot, keep a copy for later
// regions if asked, then set loops, pitch, level and panning from the region or the wave. Returns
// false for bad indexes or a wave that cannot be read, and throws std::bad_alloc when memory runs
// out.
bool TEngineInstrumentBank::CreateSampleWith(TEngineTrack& Song, int32_t Slot, int32_t Transpose,
                                             int32_t SecondRegion, int32_t RegionIndex, int32_t PresetIndex,
                                             std::vector<TDecodedWave>* Decoded, bool Keep) const {
  if (PresetIndex < 0 || size_t(PresetIndex) >= Presets.size() || Slot < 1 || Slot >= TEngineTrack::SlotCount)
    return false;
  const TEngineInstrumentBankPreset& P = Presets[size_t(PresetIndex)];
  if (RegionIndex < 0 || uint32_t(RegionIndex) >= P.RegionCount) return false;
  const TEngineInstrumentBankRegion& Region = P.Regions[size_t(RegionIndex)];
  const bool Pair = SecondRegion >= 0;
  // A second region without a valid index gives wave 0; its extraction then fails and the sample
  // is made in mono.
  const uint32_t SecondWave = Pair && uint32_t(SecondRegion) < P.RegionCount ? P.Regions[size_t(SecondRegion)].Wave : 0;

  // A wave decoded for an earlier region is copied rather than extracted and
  // decoded again.
  const TDecodedWave* Cached = nullptr;
  if (Decoded)
    for (const TDecodedWave& W : *Decoded)
      if (W.Wave == Region.Wave && W.Pair == Pair && W.SecondWave == SecondWave) Cached = &W;
  TDecodedWave Fresh;
  TQuvaStream& Work = Cached ? *Cached->Bytes : *Fresh.Bytes;
  bool Stereo = Cached && Cached->Stereo;
  if (!Cached) {
    if (!ExtractWave(PresetIndex, RegionIndex, Work) || Work.GetSize() <= 15) return false;
    if (Pair) {
      TQuvaStream Second;
      if (ExtractWave(PresetIndex, SecondRegion, Second) && Second.GetSize() > 16) {
        // The channels are stored one after the other, not interleaved, and the shorter one ends
        // in silence. With 1000 bytes left and 800 right, Both has 2000 bytes: left from 0, right
        // from 1000, and the last 200 stay zero.
        const int32_t N = std::max(Work.GetSize(), Second.GetSize());
        std::vector<uint8_t> Both(size_t(N) / 2 * 4, 0);
        Work.Seek(0);
        Work.Read(Both.data(), std::min(Work.GetSize(), N / 2 * 2));
        Second.Seek(0);
        Second.Read(Both.data() + N / 2 * 2, std::min(Second.GetSize(), N / 2 * 2));
        Work.Clear();
        Work.Write(Both.data(), int32_t(Both.size()));
        Work.Seek(0);
        Stereo = true;
      }
    }
  }

  auto& SlotSample = Song.Samples[size_t(Slot)];
  int32_t WsmpPosition = 0;
  int32_t Unity = Region.UnityNote, Fine = Region.FineTune, Gain = Region.Gain;
  const TEngineInstrumentBankSampleHeader* Header = nullptr;
  if (Kind == ebkSoundFont2) {
    if (SlotSample) {
      // Voices must let go of the sample before it is freed, or they would go on playing from
      // released memory.
      Song.StopSampleVoices(SlotSample.get());
      SlotSample.reset();
    }
    Song.UpdateUsageCounts();
    if (Region.Wave == 0 || Region.Wave > SampleHeaders.size()) return false;
    Header = &SampleHeaders[Region.Wave - 1u];
    SlotSample = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& S = *SlotSample;
    if (Cached) {
      S.CopyContent(*Cached->Sample);
    } else {
      const uint32_t Bytes = uint32_t(Work.GetSize());
      // Length counts frames: two bytes each in mono, four for a pair. The 2000 bytes of a pair of
      // 1000 byte channels are 500 frames.
      S.Length = Bytes / (Stereo ? 4 : 2);
      Work.Seek(0);
      S.ReadPCM16(Work, Bytes, true, Stereo);
    }
    // A sample whose data could not be had fails the instrument, as any other
    // allocation does, rather than leave it a silent sample.
    if (S.ShortOfMemory) throw std::bad_alloc();
    S.LoopStart = Region.LoopStart;
    S.LoopEnd = Region.LoopEnd;
    S.C5Speed = Header->SampleRate;
    S.GlobalVolume = 64;
    S.Volume = 256;
    S.Panning = 128;
  } else {
    if (!SlotSample) SlotSample = std::make_unique<TEngineSample>(uint32_t(Slot));
    Song.StopSampleVoices(SlotSample.get());
    SlotSample->Clear();
    // Resets the mark of an earlier load, which would otherwise be taken for a failure of this one
    // at the check below.
    SlotSample->ShortOfMemory = false;
    bool Read;
    if (Cached) {
      Read = SlotSample->CopyContent(*Cached->Sample);
      WsmpPosition = Cached->WsmpPosition;
    } else {
      Work.Seek(0);
      Read = SlotSample->LoadWAV(Work, &WsmpPosition);
    }
    // Tested before Read, so that a lack of memory is not mistaken for a wave that cannot be
    // decoded.
    if (SlotSample->ShortOfMemory) throw std::bad_alloc();
    if (!Read) {
      SlotSample.reset();
      return false;
    }
  }
  TEngineSample& S = *SlotSample;
  if (Decoded && Keep && !Cached) {
    // The decoder's result before this region's settings, data alone (the
    // stream stays where Work refers to it).
    Fresh.Wave = Region.Wave;
    Fresh.SecondWave = SecondWave;
    Fresh.Pair = Pair;
    Fresh.Stereo = Stereo;
    Fresh.WsmpPosition = WsmpPosition;
    Fresh.Sample = std::make_unique<TEngineSample>(0);
    const TEngineSample::TRenderCopiesDeferral DataAlone;
    // A copy that fails is just not kept, and a later region decodes the wave again. Cached points
    // into this vector, which is why the vector only grows when Cached is null.
    if (Fresh.Sample->CopyContent(S)) Decoded->push_back(std::move(Fresh));
  }

  const uint16_t Flags = Region.Flags;
  S.Loop = (Flags & TEngineInstrumentBankRegion::ebrLoop) != 0;
  S.LoopPingPong = (Flags & TEngineInstrumentBankRegion::ebrPingPong) != 0;
  S.SustainLoop = (Flags & TEngineInstrumentBankRegion::ebrSustainLoop) != 0;
  S.SustainLoopPingPong = S.LoopPingPong;
  if (S.Loop || S.SustainLoop) {
    // LoopEnd is the frame after the loop, so equal bounds mean an empty loop; it is switched off.
    if (Region.LoopStart >= Region.LoopEnd) {
      S.Loop = S.SustainLoop = false;
    } else if (Flags & TEngineInstrumentBankRegion::ebrSustainLoop) {
      S.SustainLoopStart = Region.LoopStart;
      S.SustainLoopEnd = Region.LoopEnd;
    } else {
      S.LoopStart = Region.LoopStart;
      S.LoopEnd = Region.LoopEnd;
    }
  }

  // Region values count when the region has its own tuning or the wave has no "wsmp" chunk, which
  // includes every SoundFont 2 wave. There a unity note of 255 falls back to the sample header's
  // key, and the header's correction is added to the fine tuning. Otherwise the chunk's values
  // replace the region's.
  if (WsmpPosition == 0 || (Flags & TEngineInstrumentBankRegion::ebrOwnTuning)) {
    if (Header) {
      if (Unity >= 128) Unity = Header->UnityKey;
      Fine += Header->PitchCorrection;
    }
  } else {
    TQuvaByteCursor Wsmp(Work, WsmpPosition, Work.GetSize() - WsmpPosition);
    // Zeroed first, so that a chunk cut short reads as having no loop.
    uint8_t B[20] = {};
    Wsmp.Read(B, 20);
    Unity = QuvaBytes::GetLE16(B + 4);
    Fine = int16_t(QuvaBytes::GetLE16(B + 6));
    Gain = EngineFunctions::CentibelsToGain(int32_t(QuvaBytes::GetLE32(B + 8))) / 256;
    // The loop record starts after the header size given in the chunk, not at a fixed 20. It holds
    // the start at byte 8 and the length at byte 12: start 100 and length 400 loop up to frame
    // 500. Loops under 4 frames are ignored.
    const uint32_t HeaderSize = QuvaBytes::GetLE32(B);
    uint8_t Loop[16];
    if (QuvaBytes::GetLE32(B + 16) > 0 && Wsmp.ReadAt(HeaderSize, Loop, 16) && QuvaBytes::GetLE32(Loop + 12) > 3) {
      S.Loop = true;
      S.LoopStart = QuvaBytes::GetLE32(Loop + 8);
      S.LoopEnd = S.LoopStart + QuvaBytes::GetLE32(Loop + 12);
    }
  }
  if (Unity > 127) Unity = 60;

  S.SpeedToRelativeNote();
  // Pitch is added up in steps of 1/128 semitone, hence 1.28 steps per cent. If the sample rate
  // gives 0 steps, unity note 69 with fine tuning 50 gives (0 - 69 + 60) * 100 + 50 = -850 cents,
  // or -1088 steps: relative note -8 and fine tune -64.
  const int32_t Steps = S.RelativeNote * 128 + S.FineTune;
  const int32_t Cents = (Transpose - Unity + 60) * 100 + Fine;
  const float Result = float(Steps) + float(Cents) * 1.28f;
  const int32_t R = EngineFunctions::FastTrunc(Result);
  S.FineTune = R % 128;
  S.RelativeNote = R / 128;
  S.RelativeNoteToSpeed();

  // Gain 256 becomes the full 64. The lower limit of 16 becomes 4, so even a very quiet region can
  // be heard.
  S.GlobalVolume = uint16_t(std::clamp(Gain, 16, 256) / 4);
  const uint32_t ArticulationNumber = P.IsDrumKit() ? Region.Articulation : P.Articulation;
  if (const TEngineInstrumentBankArticulation* Art = GetArticulation(ArticulationNumber)) {
    S.Panning = Art->Panning;
    if (Song.TrackType == ettXM) S.PanningActive = true;
  }
  S.Prepare(true);
  S.Name = P.Name;
  return true;
}

// Chooses the regions, resets the instrument, fills the key map while making samples, and last
// sets the volume envelope. The result of each sample is not passed on, so true means that the
// instrument was set up, not that all its samples were read.
bool TEngineInstrumentBank::CreateInstrument(TEngineTrack& Song, int32_t Slot, bool WholeKit, int32_t RegionIndex,
                                             int32_t PresetIndex) const {
  if (PresetIndex < 0 || size_t(PresetIndex) >= Presets.size() || Slot < 1 || Slot >= TEngineTrack::SlotCount)
    return false;
  const TEngineInstrumentBankPreset& P = Presets[size_t(PresetIndex)];
  // Only a drum kit can be split; for a melodic preset WholeKit and RegionIndex have no effect.
  const bool Single = P.IsDrumKit() && !WholeKit;
  std::vector<uint32_t> Used;
  uint32_t ArticulationNumber = P.Articulation;
  if (Single) {
    if (RegionIndex < 0 || uint32_t(RegionIndex) >= P.RegionCount) return false;
    Used.push_back(uint32_t(RegionIndex));
    ArticulationNumber = P.Regions[size_t(RegionIndex)].Articulation;
  } else {
    if (P.RegionCount == 0) return false;
    for (uint32_t R = 0; R < P.RegionCount; ++R) Used.push_back(R);
  }

  auto& SlotInstrument = Song.Instruments[size_t(Slot)];
  if (!SlotInstrument) SlotInstrument = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& I = *SlotInstrument;
  I.Clear();

  const TEngineInstrumentBankRegion& First = P.Regions[Used.front()];
  if (Single) {
    I.Name = First.KeyLow >= 24 && First.KeyLow <= 84 ? EngineInstrument::GMDrumNames[First.KeyLow - 24] : "";
  } else {
    I.Name = P.Name;
  }
  // Notes are stored as key + 1, so this maps each key to itself: key 60 holds 61.
  for (int32_t K = 0; K < TEngineNoteMapper::KeyCount; ++K) I.NoteMap.Notes[K] = uint8_t(K + 1);
  int32_t Transpose = 0;
  if (Single) {
    const uint8_t Type = Song.TrackType;
    // For these types, keys outside the region play its nearest key, so the drum can be triggered
    // from the whole keyboard. For the others the sample itself is retuned: a drum on key 38 gets
    // Transpose -22, so C-5 plays it at the pitch of key 38.
    if (Type == ettNone || Type == ettIT || Type == ettOXV) {
      for (int32_t K = 0; K < TEngineNoteMapper::KeyCount; ++K) {
        if (K < First.KeyLow) I.NoteMap.Notes[K] = uint8_t(First.KeyLow + 1);
        if (K > First.KeyHigh) I.NoteMap.Notes[K] = uint8_t(First.KeyHigh + 1);
      }
    } else {
      Transpose = int32_t(First.KeyLow) - 60;
    }
  }

  I.FadeOut = 1024;
  I.GlobalVolume = 128;
  I.Panning = 128;
  I.MIDIProgram = uint8_t(P.Program & 0x7F);
  I.MIDIChannel = P.IsDrumKit() ? 10 : 0;
  I.MIDIBank = uint16_t(P.BankNumber());
  for (TEngineEnvelope* Env : {&I.VolumeEnvelope, &I.PanningEnvelope, &I.PitchEnvelope, &I.FilterCutoffEnvelope,
                               &I.FilterResonanceEnvelope})
    Env->PitchPanCenter = 60;
  I.NewNoteAction = TEngineInstrument::ennaNoteOff;
  // A repeated drum fades only earlier notes of the same sample, so the rest of the kit rings on;
  // melodic presets compare the note.
  I.DuplicateCheckType = P.IsDrumKit() ? TEngineInstrument::edctSample : TEngineInstrument::edctNote;
  I.DuplicateCheckAction = TEngineInstrument::edcaNoteFade;

  // Samples: one per different wave (or key range), stereo pairs joined.
  const int32_t Limit = Song.TrackType == ettXM ? 16 : 32;
  // Instrument 260 takes its samples from 261..511 and the other slots from 1..255, so the two
  // groups never use each other's samples.
  const bool HighSlots = Slot == 260;
  int32_t Created = 0;
  // Remembers the sample slot chosen for each used region, 0 for none, so that later regions can
  // point to the same one.
  std::vector<int32_t> SlotOf(Used.size(), 0);
  std::vector<TDecodedWave> Decoded;
  for (size_t N = 0; N < Used.size(); ++N) {
    const TEngineInstrumentBankRegion& Region = P.Regions[Used[N]];
    int32_t Target = -1;
    bool Fresh = false;
    for (size_t E = 0; E < N && Target < 0; ++E) {
      const TEngineInstrumentBankRegion& Earlier = P.Regions[Used[E]];
      if (SameWaveAndLoop(Earlier, Region) || SameKeys(Earlier, Region)) Target = SlotOf[E];
    }
    if (Target < 0 && Region.Wave == 0) Target = 0;
    if (Target < 0) {
      if (Created < Limit) {
        const int32_t From = HighSlots ? 261 : 1, To = HighSlots ? 511 : 255;
        for (int32_t S = From; S <= To && Target < 0; ++S)
          if (!Song.Samples[size_t(S)] || Song.Samples[size_t(S)]->IsEmpty()) Target = S;
        if (Target < 0) break; // the song has no free sample slot left
        Fresh = true;
        ++Created;
      } else {
        // Past the limit a region borrows the slot of the region before it, so its keys still play
        // something.
        Target = N > 0 ? SlotOf[N - 1] : 0;
      }
    }
    SlotOf[N] = Target;
    if (N == 0) {
      // The first region covers the whole keyboard, so keys that no region holds still sound;
      // later regions then overwrite their own range.
      for (int32_t K = 0; K < TEngineInstrument::PlayableKeys; ++K) I.NoteMap.Samples[K] = uint16_t(Target);
    } else {
      for (int32_t K = Region.KeyLow; K <= std::min<int32_t>(Region.KeyHigh, TEngineInstrument::PlayableKeys - 1); ++K)
        I.NoteMap.Samples[K] = uint16_t(Target);
    }
    if (!Fresh) continue;
    int32_t Left = int32_t(Used[N]), Right = -1;
    if (Kind == ebkSoundFont2) {
      for (size_t L = N + 1; L < Used.size(); ++L) {
        const TEngineInstrumentBankRegion& Later = P.Regions[Used[L]];
        if ((Later.Wave != 0 && SameWaveAndLoop(Later, Region)) || SameKeys(Later, Region)) {
          Right = int32_t(Used[L]);
          // The region with the smaller pan goes left. Pans of 500 here and -500 later swap the
          // two, and the later region then also supplies loops, tuning and gain.
          if (Later.Pan < Region.Pan) std::swap(Left, Right);
          break;
        }
      }
    }
    // A wave that later regions play again with loops of their own (each a
    // sample of its own) is decoded once for all of them.
    bool Keep = false;
    for (size_t L = N + 1; L < Used.size() && !Keep; ++L) {
      const TEngineInstrumentBankRegion& Later = P.Regions[Used[L]];
      Keep = Later.Wave == Region.Wave && !SameWaveAndLoop(Later, Region);
    }
    CreateSampleWith(Song, Target, Transpose, Right, Left, PresetIndex, &Decoded, Keep);
  }

  const TEngineInstrumentBankArticulation* Art = GetArticulation(ArticulationNumber);
  const bool Built = Art && BuildVolumeEnvelope(*Art, I.VolumeEnvelope);
  if (P.IsDrumKit()) {
    // Drums are not held by the key: without the sustain loop the envelope runs through to silence
    // after each hit.
    I.VolumeEnvelope.SustainLoop = false;
    if (!Built) {
      // The shape for a kit without a usable articulation: full level for 5 ticks, half at 10,
      // silent at 20.
      static const uint16_t Ticks[4] = {0, 5, 10, 20};
      static const uint8_t Values[4] = {64, 64, 32, 0};
      for (int32_t K = 0; K < 4; ++K) {
        I.VolumeEnvelope.Ticks[K] = Ticks[K];
        I.VolumeEnvelope.Values[K] = Values[K];
        I.VolumeEnvelope.Kinds[K] = TEngineEnvelope::eikDefault;
      }
      I.VolumeEnvelope.Count = 4;
      I.VolumeEnvelope.Enabled = true;
    }
  }
  // The points above are all of kind eikDefault, so this one setting decides the curve between
  // them.
  I.VolumeEnvelope.DefaultKind = TEngineEnvelope::eikHermite;
  return true;
}
