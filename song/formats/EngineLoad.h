// Turning a module file held in memory into the song: the ordered table of module readers, the ZIP path and the clean-up every loaded song gets.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/QuvaStream.h"

class TEngineTrack;

// What a module load came to.
enum class TLoadResult : uint8_t {
  Loaded,
  NotAModule,    // no reader took the file, or the one that knew it found it damaged
  ShortOfMemory, // some of the song could not have its memory: nothing of it is kept
  SampleTooLarge, // the file holds more data for one sample than a sample holds: nothing is kept
};

namespace EngineLoad {

// A module reader: tests its magic first and returns false for "not my format"
// without touching the song (the dispatcher clears the song when every reader
// refuses); a reader that recognises the file clears the song before it reads.
// Memory it cannot have it leaves to std::bad_alloc (as the samples' decoders
// do), which fails the load for want of memory: it never keeps a song that lost
// part of itself.
using TModuleReader = bool (*)(TEngineTrack& Track, TQuvaStream& Stream);

// The readers' slots, in the order the data is offered to them. The order
// matters wherever two formats' magic bytes can both match one file (see
// RegisterModuleReaders); the MOD reader, which has no magic at all, is last.
enum TModuleReaderSlot : int32_t {
  mrsRMID = 0,
  mrsMIDI,
  mrsOwnZIPXML, // written only: its slot stays empty for good
  mrsOXVF,
  mrsOXVM,
  mrsDMF,
  mrsIMF,
  mrsMT2,
  mrsIT,
  mrsXM,
  mrsS3M,
  mrsOKT,
  mrsMTM,
  mrsSTM,
  mrs669,
  mrsMOD,
  mrsCount
};

// The one table of the module formats, one row per reader slot (so in the
// order the load dispatcher offers a file to the readers): the format's name
// and the place of its test in the file browsers' recogniser
// (FormatChecker::GetModuleInfo). Both look into ZIP archives before any of
// these.
//
// The recogniser keeps an order of its own: RMID, MIDI, the own formats, IT,
// XM, S3M, STM, MTM, IMF, DMF, MT2, OKT, 669, MOD. Whether it names a file at
// all does not depend on the order (it tries every test until one matches);
// only which type it names does, and only for a file that passes two tests.
// Among the formats both read, that can happen for STM against MTM or OKT
// (STM's id lies at 20, theirs at 0), where the recogniser names STM and the
// loader tries MTM or OKT first.
struct TModuleFormatRow {
  TModuleReaderSlot Slot;
  const char* Name;
  // 1 = tested first; 0 = no test of its own (the own ZIP+XML format is an
  // archive the recogniser leaves alone; the OXVF test knows both magics of
  // the own chunked formats).
  int32_t RecogniserStep;
};

inline constexpr TModuleFormatRow ModuleFormatTable[mrsCount] = {
    {mrsRMID, "RMID", 1}, {mrsMIDI, "MIDI", 2}, {mrsOwnZIPXML, "own ZIP+XML", 0}, {mrsOXVF, "OXVF", 3},
    {mrsOXVM, "OXVM", 0}, {mrsDMF, "DMF", 10},  {mrsIMF, "IMF", 9},               {mrsMT2, "MT2", 11},
    {mrsIT, "IT", 4},     {mrsXM, "XM", 5},     {mrsS3M, "S3M", 6},               {mrsOKT, "OKT", 12},
    {mrsMTM, "MTM", 8},   {mrsSTM, "STM", 7},   {mrs669, "669", 13},              {mrsMOD, "MOD", 14},
};

// The slots of the recogniser's tests, in the order it runs them.
inline constexpr int32_t RecogniserStepCount = 14;
constexpr std::array<TModuleReaderSlot, RecogniserStepCount> RecogniserOrder() {
  std::array<TModuleReaderSlot, RecogniserStepCount> Order{};
  for (int32_t Slot = 0; Slot < mrsCount; ++Slot)
    if (ModuleFormatTable[Slot].RecogniserStep > 0)
      Order[size_t(ModuleFormatTable[Slot].RecogniserStep - 1)] = TModuleReaderSlot(Slot);
  return Order;
}

// "RMID", "MOD" and so on; "" outside the slots.
const char* GetReaderSlotName(int32_t Slot);

// One reader (or none) per slot. An empty slot answers "not this format".
class TModuleReaderTable {
public:
  // Ignored outside the slots; nullptr empties the slot.
  void Register(int32_t Slot, TModuleReader Reader);
  // nullptr for an empty slot or a number outside the slots.
  TModuleReader Get(int32_t Slot) const;

private:
  std::array<TModuleReader, mrsCount> Readers{};
};

// Fills the slots of every format this program reads. Each format file
// declares its reader in its header and gets its one line here.
void RegisterModuleReaders(TModuleReaderTable& Table);

// The table of RegisterModuleReaders, built once on first use (thread-safe)
// and never changed afterwards.
const TModuleReaderTable& ModuleReaders();

// Containers are opened only this many levels deep: a module in a ZIP archive
// in a ZIP archive in a ZIP archive still loads, one level more does not. Each
// extraction is bounded by QuvaZIP::MaxExtractSize.
constexpr int32_t MaxArchiveDepth = 3;

// What one load may unpack from archives in all, shared by every entry at
// every level: a small archive of archives must not turn into gigabytes of
// decoding. One entry of the largest size a single extraction allows still fits.
constexpr int64_t MaxUnpackedPerLoad = int64_t(512) * 1024 * 1024;

// The allowance of one load and what it has used so far.
struct TUnpackBudget {
  int64_t Left = MaxUnpackedPerLoad;
  int64_t Unpacked = 0; // bytes decoded from entries, also from entries that then failed
  int32_t Entries = 0;  // entries whose extraction was started
};

// The MIME type of the own ZIP+XML module format, which the ZIP path leaves alone.
inline constexpr const char* OwnZIPXMLMimeType = "audio/oxv";

// The entries of a ZIP archive, as the loader and the recogniser walk them:
// when Stream is a ZIP archive and not of the own ZIP+XML format, each entry
// is unpacked alone into a memory stream (within QuvaZIP::MaxExtractSize and
// what is left of Budget) and handed to Visit, until Visit returns true or
// the budget is spent. A damaged entry, or one that does not fit the budget,
// is skipped; a listing or an entry that could not have its memory ends the
// walk with std::bad_alloc. True when Visit took an entry.
// HeadBytes above 0: each entry is handed over as a TQuvaZIPHeadStream that
// decodes at most that many bytes from its start, as far as Visit reads (the
// recogniser's way); the budget is charged with the entry's stated size all
// the same, so the walk takes the entries a load would take, and
// Budget.Unpacked counts what was really decoded.
bool WalkZIPEntries(TQuvaStream& Stream, TUnpackBudget& Budget, const std::function<bool(TQuvaStream&)>& Visit,
                    int64_t HeadBytes = 0);

// LoadModule, LoadFromStream and LoadZIP with an explicit reader table, the depth
// of the archive the stream came from (0 for a file) and the load's unpacking
// budget (a fresh one when none is given).
TLoadResult LoadModuleWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers,
                           int32_t Depth);
TLoadResult LoadModuleWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers,
                           int32_t Depth, TUnpackBudget& Budget);
bool LoadFromStreamWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers,
                        int32_t Depth);
bool LoadFromStreamWith(TEngineTrack& Track, TQuvaStream* Stream, const TModuleReaderTable& Readers, int32_t Depth,
                        TUnpackBudget& Budget);
bool LoadZIPWith(TEngineTrack& Track, TQuvaStream& Stream, const TModuleReaderTable& Readers, int32_t Depth);
bool LoadZIPWith(TEngineTrack& Track, TQuvaStream& Stream, const TModuleReaderTable& Readers, int32_t Depth,
                 TUnpackBudget& Budget);

// The clean-up after the readers (pattern sizes, channel settings, prepared
// samples, tempo and speed, restart position; then, for an accepted song,
// the message, empty slots and the own type of the main song). The result
// is whether the song has a type.
bool NormalizeLoadedSong(TEngineTrack& Track);

// A load by Read, a reader that takes its file otherwise than as one stream (a file's
// start and the whole file, say): the song is cleared, Read reads it (false: not its
// format), and the song gets LoadModule's clean-up, failures and results.
TLoadResult LoadModuleBy(TEngineTrack& Track, const std::function<bool()>& Read);

} // namespace EngineLoad

// Clears the song and offers Stream (the whole file) to the readers in their
// fixed order. A ZIP archive's entries are tried one after another. On failure
// the song is cleared with type ettNone and effect notation 1.
//
// A load during which anything of the song could not have its memory (a sample's
// data, an optional block, an archive entry, the routing graph) fails as a whole
// with ShortOfMemory. No further reader or archive entry is then tried. A file that
// holds more data for one sample than a sample holds (TEngineSample::TTooLarge) fails
// so too, with SampleTooLarge: no sample is ever cut in silence. Only when
// even the clearing afterwards runs out of memory does std::bad_alloc reach the
// caller.
//
// The samples' float render copies are left due: TEngineTrack::PrepareRenderCopies
// builds them before the song is played (the program's load builds them at once,
// so that a song whose copies cannot be had is refused as well).
TLoadResult LoadModule(TEngineTrack& Track, TQuvaStream* Stream);
// LoadModule of a file read whole into Stream, as the program opens one (for its song or
// for a library): the song's SourceFileName is first the file's full path, so that a
// reader finds what a module keeps beside its file (an MT2's external samples), and the
// song's FileName is afterwards what the load left of it: the file's full path, or, for
// a song a reader of another format made of the own type (DMF, IMF, MIDI, RMID), that
// path with the own extension, beside the file.
TLoadResult LoadModuleFile(TEngineTrack& Track, TQuvaStream* Stream, const std::string& FileName);
// The full path LoadModuleFile gives FileName (FileName itself when it has none).
std::string ModuleFilePath(const std::string& FileName);
// LoadModule, true when Loaded.
bool LoadFromStream(TEngineTrack& Track, TQuvaStream* Stream);
inline bool LoadFromStream(TEngineTrack& Track, TQuvaStream& Stream) { return LoadFromStream(Track, &Stream); }

// True when Stream is a ZIP archive (not of the own ZIP+XML format) one of whose
// entries loaded as a module.
bool LoadZIP(TEngineTrack& Track, TQuvaStream& Stream);
