// The MT2, IMF and DMF readers against libopenmpt: order lists, cells and slot counts, with the differences each format's reading is known to have.
#pragma once
#include <cstdint>
#include <string>

class TEngineTrack;

namespace ForeignOracle {

// What a format's reading differs in from libopenmpt's, by design.
struct TDifferences {
  // libopenmpt gives a pattern of 0 rows 64 rows; ours keeps none outside
  // the edited song.
  bool EmptyPatternsGrow = false;
  // libopenmpt's channels before and after the song's pattern channels (the
  // DMF global track comes first there; MT2 drum channels come last).
  int32_t OracleChannelsBefore = 0;
  int32_t OracleChannelsAfter = 0;
  // libopenmpt gives a pattern played again in the order list a copy of its
  // own (DMF: the tempo state differs); the copy's cells are the pattern's.
  bool RepeatedPatternsCopied = false;
  // libopenmpt cuts the notes of the tracks a DMF pattern does not have.
  bool CutsInAbsentTracks = false;
  // The DMF note byte 128 stores no note here; libopenmpt keeps it as the
  // value 128, which is no note it plays.
  bool NoteByte128IsNone = false;
  // IMF note bytes 0xA1 and above are note off here, and 0x9B..0x9F give note
  // values that read as note fades; libopenmpt takes only 0xA0 as note off and
  // reads no note for the others.
  bool HighNoteBytesAreNoteOff = false;
  // Unpacked MT2 patterns are read channel after channel here (each channel's
  // rows in order), row after row by libopenmpt: its cell i is ours transposed.
  bool UnpackedChannelMajor = false;
  // libopenmpt counts instruments up to the highest slot in use (drum
  // instruments included); ours keeps the header's count + 1 for the file's
  // own instruments: the highest slot is compared instead.
  bool InstrumentsBySlot = false;
  // libopenmpt stops its order list at the first "---" entry.
  bool OrdersStopAtEnd = false;
};

TDifferences IMFDifferences();
TDifferences DMFDifferences();
TDifferences MT2Differences(bool Drums, bool Unpacked);

// The length in frames of an unlooped sample as libopenmpt plays it: the
// module's sample or instrument Instrument (0-based) is played at C-5 with the
// output rate Rate (the sample's own rate: one output frame per sample frame,
// nearest neighbour) while the module's patterns stay silent; the frames
// before its output turns into the smooth decay of libopenmpt's DC filter are
// the sample's. -1 when libopenmpt is missing or refuses.
int64_t PlayedLength(const std::string& FileBytes, int32_t Instrument, int32_t Rate, size_t MaxFrames);

// Reads FileBytes with libopenmpt and compares the order list up to the
// song's order count, every cell's note and instrument of the song's patterns
// and the instrument and sample counts with Song (already loaded from the
// same bytes). Skips (or fails under CI) when libopenmpt is missing.
void ExpectAgreement(const TEngineTrack& Song, const std::string& FileBytes, const TDifferences& Differences);

} // namespace ForeignOracle
