// The own instrument file: an "OXVI" file carries a song of the own chunked format whose first instrument is the instrument.
#include <cstring>
#include <memory>
#include <new>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"

bool TEngineInstrument::LoadOXVI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot, TQuvaStream* WholeFile) {
  const int32_t Size = Stream.GetSize();
  uint8_t Magic[4];
  TQuvaByteCursor File(Stream);
  if (!File.Read(Magic, 4) || std::memcmp(Magic, "OXVI", 4) != 0) return false;

  auto Scratch = std::make_unique<TEngineTrack>();
  Scratch->LoadPlugins = Song.LoadPlugins; // a song opened for its instruments loads no plugins
  TLoadResult Result;
  if (WholeFile) {
    // Of a file's start: the instrument and the samples' settings, which may
    // follow the sample data, come from the whole file.
    Result = EngineLoad::LoadModuleBy(*Scratch, [&] { return LoadOXVFStart(*Scratch, Stream, *WholeFile, "OXVI"); });
  } else {
    // Read as the own song format: a copy with the song's magic goes through the
    // load dispatcher into a scratch song.
    TQuvaStream Copy;
    if (Copy.Assign(Stream) != Size) return false;
    std::memcpy(Copy.GetData(), "OXVF", 4);
    Copy.Seek(0);
    Result = LoadModule(*Scratch, &Copy);
  }
  // A want of memory, in the read or in the copy, fails as one.
  if (Result == TLoadResult::ShortOfMemory) throw std::bad_alloc();
  if (Result == TLoadResult::SampleTooLarge) throw TEngineSample::TTooLarge();
  if (Result != TLoadResult::Loaded || !Scratch->Instruments[1]) return Result == TLoadResult::Loaded;
  const TEngineInstrument& Read = *Scratch->Instruments[1];
  for (int32_t Key = 1; Key <= PlayableKeys; ++Key)
    if (const TEngineSample* Sample = Scratch->GetSample(Read.NoteMap.GetSample(Key)))
      ShortOfData = ShortOfData || Sample->ShortOfData;
  if (!CopyFrom(Read, *Scratch, StartSlot, Song)) throw std::bad_alloc();
  return true;
}
