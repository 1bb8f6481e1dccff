// The load dispatcher: offers a module file to every reader in a fixed order, opens ZIP archives, and brings whatever loaded into one sane state.
#include "song/formats/EngineLoad.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormat669.h"
#include "song/formats/EngineFormatDMF.h"
#include "song/formats/EngineFormatIMF.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMIDI.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatMT2.h"
#include "song/formats/EngineFormatMTM.h"
#include "song/formats/EngineFormatOKT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatSTM.h"
#include "song/formats/EngineFormatXM.h"

namespace EngineLoad {

namespace {

// The failure state every caller relies on: a cleared song without a type.
void ClearToNone(TEngineTrack& Track) {
  Track.Clear();
  Track.TrackType = ettNone;
  Track.EffectNotation = 1;
}

// A song that the reader of another format made of the own type (DMF, IMF, MIDI and
// RMID do) is named for the own format beside its file: a save in place then writes
// song.oxv and never the own format over song.dmf. MIDI imports have always taken the
// upper-case extension. A song the load was given no file name for gets none.
void NameForOwnType(TEngineTrack& Track, int32_t Slot) {
  if (Track.TrackType != ettOXV || Slot == mrsOXVF || Slot == mrsOXVM || Slot == mrsOwnZIPXML) return;
  if (Track.SourceFileName.empty()) return;
  const bool MIDI = Slot == mrsMIDI || Slot == mrsRMID;
  Track.SourceFileName = EngineUtils::ChangeFileExt(Track.SourceFileName, MIDI ? ".OXV" : ".oxv");
}

// Offers Stream to the readers in their order until one takes it. A reader that cannot
// have some of its memory ends the load with std::bad_alloc: no other reader is offered
// the file.
bool TryReaders(TEngineTrack& Track, TQuvaStream& Stream, const TModuleReaderTable& Readers) {
  for (int32_t Slot = 0; Slot < mrsCount; ++Slot) {
    const TModuleReader Reader = Readers.Get(Slot);
    if (!Reader) continue;
    // Every reader starts from the beginning, whatever the previous one read.
    Stream.Seek(0);
    if (Reader(Track, Stream)) {
      NameForOwnType(Track, Slot);
      return true;
    }
  }
  return false;
}

// Step by step what a freshly loaded song needs before it can be played.
void NormalizePatterns(TEngineTrack& Track) {
  // Order entries beyond the list would read as pattern 0: stay inside it.
  const int32_t Positions = std::clamp(Track.OrderCount, 0, TEnginePatternOrder::EntryCount);
  for (int32_t Position = 0; Position < Positions; ++Position) {
    const uint16_t Entry = Track.Order->Get(Position);
    if (Entry >= TEngineTrack::UsablePatterns) continue;
    TEnginePattern* Pattern = Track.GetPattern(Entry);
    if (Pattern && Pattern->Rows == 0) Pattern->Resize(64, Track.ChannelCount);
  }
}

void LimitSettings(TEngineChannelSettings& Settings) {
  // Compared as unsigned values: a negative value from a file is out of range too.
  if (static_cast<uint32_t>(Settings.Volume) > 64) Settings.Volume = 64;
  if (static_cast<uint32_t>(Settings.Panning) > 256) Settings.Panning = 128;
}

void NormalizeChannels(TEngineTrack& Track) {
  for (size_t I = 0; I < Track.ChannelSettings.size(); ++I) {
    LimitSettings(Track.ChannelSettings[I]);
    if (I < Track.PatternChannels.size() && Track.PatternChannels[I])
      Track.PatternChannels[I]->ApplySettings(Track.ChannelSettings[I]);
  }
  for (size_t I = 0; I < Track.DrumChannelSettings.size(); ++I) {
    LimitSettings(Track.DrumChannelSettings[I]);
    if (I < Track.DrumChannels.size() && Track.DrumChannels[I])
      Track.DrumChannels[I]->ApplySettings(Track.DrumChannelSettings[I]);
  }
  // The channel's own volume is the integer one of 0..256 (ApplySettings has
  // just set the 0..64 channel volume from the settings).
  for (auto& Channel : Track.PatternChannels) {
    if (!Channel) continue;
    Channel->NoteVolume = 256;
    Channel->Cutoff = 127.0f;
  }
}

void NormalizeTiming(TEngineTrack& Track) {
  Track.MixingVolume = std::clamp(Track.MixingVolume, 0, 128);
  if (Track.InitialTempo < 1)
    Track.InitialTempo = 1;
  else if (Track.InitialSpeed == 0)
    Track.InitialSpeed = 6;

  Track.Speed = Track.InitialSpeed;
  Track.Tempo = Track.InitialTempo;
  Track.TempoFraction = Track.InitialTempoFraction;
  Track.ClampTempo(Track.Tempo, Track.TempoFraction);
  Track.TimingSpeed = Track.Speed;
  Track.GlobalVolume = Track.InitialGlobalVolume;
  Track.CurrentOrder = 0;
  Track.CurrentPattern = 0;
  Track.CurrentRow = 0;
  Track.NextOrder = 0;
  Track.NextRow = 0;
  Track.CarryRow = 0;
  Track.PatternDelay = 0;
  Track.PatternDelayLeft = 0;
  Track.FinePatternDelay = 0;
  Track.TickCounter = Track.Speed;
  Track.RowTick = Track.Speed;

  if (static_cast<uint32_t>(Track.RestartPosition) >= 256 ||
      Track.Order->Get(Track.RestartPosition) >= TEngineTrack::UsablePatterns)
    Track.RestartPosition = 0;
}

} // namespace

const char* GetReaderSlotName(int32_t Slot) {
  return Slot >= 0 && Slot < mrsCount ? ModuleFormatTable[Slot].Name : "";
}

// One row per slot, in slot order; every step of the recogniser names a
// slot, each one once.
static_assert([] {
  for (int32_t Slot = 0; Slot < mrsCount; ++Slot)
    if (ModuleFormatTable[Slot].Slot != Slot || !ModuleFormatTable[Slot].Name) return false;
  return true;
}(), "the format table has one row per slot, in slot order");
static_assert([] {
  std::array<bool, mrsCount> Seen{};
  for (const TModuleReaderSlot Slot : RecogniserOrder()) {
    if (Seen[size_t(Slot)]) return false;
    Seen[size_t(Slot)] = true;
  }
  return true;
}(), "the recogniser's steps are 1..RecogniserStepCount, one slot each");

void TModuleReaderTable::Register(int32_t Slot, TModuleReader Reader) {
  if (Slot >= 0 && Slot < mrsCount) Readers[static_cast<size_t>(Slot)] = Reader;
}

TModuleReader TModuleReaderTable::Get(int32_t Slot) const {
  return Slot >= 0 && Slot < mrsCount ? Readers[static_cast<size_t>(Slot)] : nullptr;
}

void RegisterModuleReaders(TModuleReaderTable& Table) {
  // Every slot has its reader; the own ZIP+XML format is never read.
  //
  // Where magic bytes can collide, the earlier slot wins:
  // - XM before S3M: an XM's tracker name (bytes 38..57) can hold "SCRM" at
  //   44, and its module name byte 29 can be 16, which is all S3M tests.
  // - S3M before STM: both have byte 28 = 26 (0x1A); byte 29 tells them apart
  //   (16 for S3M, 2 for STM), and an S3M name can hold "!SCREAM!" at 20.
  // - 669 before MOD: a MOD whose song name starts with "if" or "JN" passes
  //   the 669 test (its byte 111 lies in a sample name); it loads as 669.
  // - Every reader before MOD: the MOD form has no magic at its start, so a
  //   MOD whose name begins with another format's magic ("MTM", "MThd",
  //   "IMPM", "OKTASONG", "PK" 3 4 ...) goes to that reader first and loads as
  //   MOD only when that reader refuses it.
  // - ZIP before all: a MOD named "PK" 3 4 ... is opened as an archive first.
  Table.Register(mrsRMID, &LoadRMID);
  Table.Register(mrsMIDI, &LoadMIDIFile);
  Table.Register(mrsOXVF, &LoadOXVF);
  Table.Register(mrsOXVM, &LoadOXVM);
  Table.Register(mrsDMF, &LoadDMF);
  Table.Register(mrsIMF, &LoadIMF);
  Table.Register(mrsMT2, &LoadMT2);
  Table.Register(mrsXM, &LoadXM);
  Table.Register(mrsIT, &LoadIT);
  Table.Register(mrsS3M, &LoadS3M);
  Table.Register(mrsOKT, &LoadOKT);
  Table.Register(mrsMTM, &LoadMTM);
  Table.Register(mrsSTM, &LoadSTM);
  Table.Register(mrs669, &Load669);
  Table.Register(mrsMOD, &LoadMOD);
}

const TModuleReaderTable& ModuleReaders() {
  static const TModuleReaderTable Table = [] {
    TModuleReaderTable Result;
    RegisterModuleReaders(Result);
    return Result;
  }();
  return Table;
}

bool NormalizeLoadedSong(TEngineTrack& Track) {
  NormalizePatterns(Track);
  NormalizeChannels(Track);
  // The readers prepare what they load; within a load the float copies are
  // left to TEngineTrack::PrepareRenderCopies, so this validates alone.
  for (int32_t Slot = 0; Slot < TEngineTrack::SlotCount - 1; ++Slot)
    if (TEngineSample* Sample = Track.GetSample(Slot)) Sample->Prepare(!Sample->RenderCopiesCurrent());
  NormalizeTiming(Track);

  if (Track.TrackType == ettNone) return false;

  Track.SaveInPlace = true;
  std::erase(Track.Message, '\n');
  if (Track.TrackType != ettOXV) Track.RemoveEmptySlots();
  if (Track.HasPluginBlobs) Track.CreatePluginsFromBlobs();
  if (Track.IsMainSong && !(Track.TrackType >= ettMOD && Track.TrackType <= ettQMM)) Track.SetFormat(ettOXV);
  // The clean-up recounts the order list, which can now reach entries past the
  // old count (a file's stray order bytes): they must not name empty patterns.
  NormalizePatterns(Track);
  Track.UpdateChannelFormats();
  Track.Modified = false;
  return true;
}

static_assert(MaxUnpackedPerLoad >= QuvaZIP::MaxExtractSize, "the largest single entry must fit one load's budget");

namespace {

// Extracts one entry within what is left of the load's budget (and within
// Limit), charging the bytes decoded whether or not the entry then fails.
int32_t UnpackEntry(TQuvaZIPExtractor& Extractor, const TQuvaZIPFile& Entry, TQuvaStream& Target, int64_t Limit,
                    TUnpackBudget& Budget) {
  ++Budget.Entries;
  const int32_t Result = Extractor.Extract(Target, Entry.HeaderOffset, std::min(Limit, Budget.Left));
  Budget.Unpacked += Extractor.GetLastUnpacked();
  Budget.Left -= Extractor.GetLastUnpacked();
  return Result;
}

} // namespace

bool WalkZIPEntries(TQuvaStream& Stream, TUnpackBudget& Budget, const std::function<bool(TQuvaStream&)>& Visit,
                    int64_t HeadBytes) {
  uint8_t Header[TQuvaZIPLocalFileHeader::ByteSize];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header) || std::memcmp(Header, "PK\003\004", 4) != 0)
    return false;

  // A listing or an entry cut short for want of memory is no damage of the archive:
  // the walk ends there.
  const auto Unpacked = [](int32_t Result) {
    if (Result == QuvaZIP::ZIPErrorMemory) throw std::bad_alloc();
    return Result == QuvaZIP::ZIPOk;
  };
  // The listing names each entry once, at the last header that carries its
  // name (the one a load by that name would take).
  TQuvaZIP Archive;
  Archive.LoadFromStream(Stream, "", false, true);
  if (Archive.ShortOfMemory) throw std::bad_alloc();
  TQuvaZIPExtractor Extractor(Stream);
  void* Found = nullptr;
  if (Archive.NameIndex.Find("mimetype", Found)) {
    // Only a content of the MIME type's own length can be that type.
    const std::string MimeType = OwnZIPXMLMimeType;
    TQuvaStream Content;
    if (Unpacked(UnpackEntry(Extractor, *static_cast<const TQuvaZIPFile*>(Found), Content,
                             static_cast<int64_t>(MimeType.size()), Budget)) &&
        Content.GetAsString() == MimeType)
      return false;
  }

  for (int32_t I = 0; I < Archive.Files.GetCount() && Budget.Left > 0; ++I) {
    if (HeadBytes > 0) {
      // Decoded only as far as Visit reads, but charged to the budget at the
      // entry's whole size: the walk takes the entries a load would take.
      ++Budget.Entries;
      TQuvaZIPHeadStream Content(Extractor, Archive.Files.GetItem(I)->HeaderOffset, HeadBytes,
                                 std::min(QuvaZIP::MaxExtractSize, Budget.Left), Budget.Unpacked);
      const bool Opened = Content.Open() == QuvaZIP::ZIPOk;
      Budget.Left -= std::max<int64_t>(Content.GetSize(), Content.HeadSize());
      if (Opened && Visit(Content)) return true;
      continue;
    }
    // Each entry alone, so only one per level is in memory at a time.
    TQuvaStream Content;
    if (!Unpacked(UnpackEntry(Extractor, *Archive.Files.GetItem(I), Content, QuvaZIP::MaxExtractSize, Budget)))
      continue;
    if (Visit(Content)) return true;
  }
  return false;
}

namespace {

// The load of Stream into Track at Depth (see LoadModuleWith): true when a reader took it
// and the song has a type. A want of memory anywhere in it throws std::bad_alloc, so that
// the load fails as a whole: an archive's next entry is not tried either.
bool ReadModule(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers, int32_t Depth,
                TUnpackBudget& Budget);

bool ReadZIP(TEngineTrack& Track, TQuvaStream& Stream, const TModuleReaderTable& Readers, int32_t Depth,
             TUnpackBudget& Budget) {
  if (Depth >= MaxArchiveDepth) return false;
  return WalkZIPEntries(Stream, Budget, [&](TQuvaStream& Content) {
    return ReadModule(Track, &Content, Readers, Depth + 1, Budget);
  });
}

bool ReadModule(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers, int32_t Depth,
                TUnpackBudget& Budget) {
  Track.Clear();
  if (Stream && Stream->GetSize() > 0) {
    // A nested call has loaded and normalised the song already.
    if (ReadZIP(Track, *Stream, Readers, Depth, Budget)) return true;
    if (!TryReaders(Track, *Stream, Readers)) ClearToNone(Track);
  }
  return NormalizeLoadedSong(Track);
}

// Calls Read; a want of memory, or a sample larger than a sample holds, clears the song
// to the failure state.
template <class TRead> TLoadResult Guarded(TEngineTrack& Track, TRead Read) {
  // The float copies are left to TEngineTrack::PrepareRenderCopies.
  const TEngineSample::TRenderCopiesDeferral Deferral;
  try {
    return Read() ? TLoadResult::Loaded : TLoadResult::NotAModule;
  } catch (const TEngineSample::TTooLarge&) {
    ClearToNone(Track);
    return TLoadResult::SampleTooLarge;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // A count too large for a container is an allocation failure as well.
  }
  ClearToNone(Track);
  return TLoadResult::ShortOfMemory;
}

} // namespace

bool LoadZIPWith(TEngineTrack& Track, TQuvaStream& Stream, const TModuleReaderTable& Readers, int32_t Depth,
                 TUnpackBudget& Budget) {
  return Guarded(Track, [&] { return ReadZIP(Track, Stream, Readers, Depth, Budget); }) == TLoadResult::Loaded;
}

bool LoadZIPWith(TEngineTrack& Track, TQuvaStream& Stream, const TModuleReaderTable& Readers, int32_t Depth) {
  TUnpackBudget Budget;
  return LoadZIPWith(Track, Stream, Readers, Depth, Budget);
}

TLoadResult LoadModuleBy(TEngineTrack& Track, const std::function<bool()>& Read) {
  return Guarded(Track, [&] {
    Track.Clear();
    if (!Read()) ClearToNone(Track);
    return NormalizeLoadedSong(Track);
  });
}

TLoadResult LoadModuleWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers,
                           int32_t Depth, TUnpackBudget& Budget) {
  return Guarded(Track, [&] { return ReadModule(Track, Stream, Readers, Depth, Budget); });
}

TLoadResult LoadModuleWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers,
                           int32_t Depth) {
  TUnpackBudget Budget;
  return LoadModuleWith(Track, Stream, Readers, Depth, Budget);
}

bool LoadFromStreamWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers, int32_t Depth,
                        TUnpackBudget& Budget) {
  return LoadModuleWith(Track, Stream, Readers, Depth, Budget) == TLoadResult::Loaded;
}

bool LoadFromStreamWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers,
                        int32_t Depth) {
  TUnpackBudget Budget;
  return LoadFromStreamWith(Track, Stream, Readers, Depth, Budget);
}

} // namespace EngineLoad

TLoadResult LoadModule(TEngineTrack& Track, TQuvaStream* Stream) {
  return EngineLoad::LoadModuleWith(Track, Stream, EngineLoad::ModuleReaders(), 0);
}

bool LoadFromStream(TEngineTrack& Track, TQuvaStream* Stream) {
  return LoadModule(Track, Stream) == TLoadResult::Loaded;
}

std::string ModuleFilePath(const std::string& FileName) {
  if (FileName.empty()) return FileName;
  std::error_code Error;
  const std::filesystem::path Path = std::filesystem::absolute(FileName, Error);
  return Error ? FileName : Path.string();
}

TLoadResult LoadModuleFile(TEngineTrack& Track, TQuvaStream* Stream, const std::string& FileName) {
  // Readers clear the song, which keeps the source file name.
  Track.SourceFileName = ModuleFilePath(FileName);
  const TLoadResult Result = LoadModule(Track, Stream);
  Track.FileName = Track.SourceFileName;
  return Result;
}

bool LoadZIP(TEngineTrack& Track, TQuvaStream& Stream) {
  return EngineLoad::LoadZIPWith(Track, Stream, EngineLoad::ModuleReaders(), 0);
}
