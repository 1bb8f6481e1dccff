// The own instrument file: an "OXVI" file carries a song of the own chunked format whose first instrument is the instrument.
#include <cstring>
#include <memory>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

bool TEngineInstrument::LoadOXVI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot) {
  const int32_t Size = Stream.GetSize();
  uint8_t Magic[4];
  TQuvaByteCursor File(Stream);
  if (!File.Read(Magic, 4) || std::memcmp(Magic, "OXVI", 4) != 0) return false;

  // Read as the own song format: a copy with the song's magic goes through the
  // load dispatcher into a scratch song.
  TQuvaStream Copy;
  if (Copy.Assign(Stream) != Size) return false;
  std::memcpy(Copy.GetData(), "OXVF", 4);
  Copy.Seek(0);
  auto Scratch = std::make_unique<TEngineTrack>();
  Scratch->LoadPlugins = Song.LoadPlugins; // a song opened for its instruments loads no plugins
  const bool Loaded = ::LoadFromStream(*Scratch, Copy);
  if (!Loaded || !Scratch->Instruments[1]) return Loaded;
  return CopyFrom(*Scratch->Instruments[1], *Scratch, StartSlot, Song);
}
