// MOD modules: the reader, the writer and the header probe that the recogniser shares with them.
#pragma once
#include <cstdint>

class TEngineTrack;
class TQuvaStream;

namespace EngineConstants {

// ProTracker's periods of the five octaves it plays and one above; index i is
// note i + 37 (index 24, period 428, is C-5 = note 61).
inline constexpr uint16_t AmigaPeriodTable[72] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907, //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453, //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226, //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113, //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,  //
    53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,  28};

// C-5 speeds of the finetunes -8..7 (index = finetune + 8).
inline constexpr uint32_t FineTuneSpeedTable[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                                    8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

} // namespace EngineConstants

namespace EngineFormatMOD {

inline constexpr int32_t HeaderSize31 = 1084; // 31 sample headers, order table and the id at 1080
inline constexpr int32_t HeaderSize15 = 600;  // the old form: 15 sample headers, no id, 4 channels
inline constexpr int32_t IdOffset = 1080;
inline constexpr int32_t Rows = 64;
inline constexpr int32_t MaxFileChannels = 32;      // the most channels an id the writer uses can name
inline constexpr uint32_t MaxSampleBytes = 128000;  // the writer's limit per sample

// How a MOD file is laid out, as far as its header and its size tell.
struct TMODLayout {
  bool HasId = false;            // the 31-sample form (an id at 1080 naming 1 channel or more)
  int32_t IdChannels = 0;        // channels the id names (below 1: no id)
  int32_t Channels = 0;          // channels the file is read with, 1..256
  bool EightChannelSize = false; // a 4-channel id on a file whose size fits 8 channels
  bool IdIsMKExclaim = false;    // "M!K!": the id that allows more than 64 patterns
  int32_t HeaderSize = 0;        // 1084 or 600
  int32_t SampleSlots = 0;       // 31 or 15
  int32_t OrderPatterns = 0;     // 1 + the highest order entry of 127 or less
  int32_t PatternCount = 0;      // patterns stored in the file
  int64_t SampleBytes = 0;       // total of the sample headers' lengths
};

// Channels the four id bytes at offset 1080 name; below 1 when they are no id.
int32_t ChannelsFromId(const uint8_t* Id);

// Applies the MOD size rules to the first HeaderBytes bytes of a file of
// StreamSize bytes. With 1084 bytes or more the id decides the form; with fewer
// (but at least 600) only the 15-sample form is tried. True when the file's size
// is exactly what its header asks for; Layout is filled in either case as far
// as the header allows.
bool ProbeLayout(const uint8_t* Header, int32_t HeaderBytes, int64_t StreamSize, TMODLayout& Layout);

// True when Stream (read from position 0, the song not touched) is a MOD file LoadMOD takes (ProbeLayout on its header).
bool ProbeHeader(TQuvaStream& Stream);

// Note 37..97 of a period (0 for period 0; periods are clamped to 54..1814 and
// the first table period at or below it wins), and the period of a note (notes
// below 37 take 37's, above 108 take 108's).
uint8_t NoteFromPeriod(uint32_t Period);
uint16_t PeriodFromNote(uint8_t Note);

} // namespace EngineFormatMOD

// Fills a cleared song from the MOD file in Stream (read from position 0). False,
// with the song untouched, when the data is no MOD file of an exact size; false,
// with the song cleared, when a pattern or sample cannot be read.
bool LoadMOD(TEngineTrack& Track, TQuvaStream& Stream);

// Converts the song to the MOD type (it stays converted), empties Stream and
// writes the song as a 31-sample MOD file with an id, which LoadMOD accepts.
// False at the first write that falls short.
bool SaveMOD(TEngineTrack& Track, TQuvaStream& Stream);
