// One sample of a song: raw data, the padded float copies the mixer reads, loops, tuning and settings.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TQuvaStream;
namespace StopCheck {
class TCheck;
}
namespace EngineFormatIT {
struct TSampleHeader;
}

// One float copy of a sample's data. A whole block has room for the values
// plus 2056 frames and is reached through a pointer 1024 frames past its
// start (4112 and 2048 floats; half of that for a mono sample's), so that
// resamplers can read up to 512 frames before frame 0 and after the last frame
// (or a loop end) without testing for boundaries. Value v of frame f lies at
// index f x Channels + v.
//
// A loop copy differs from the plain copy (TEngineSample::RenderData) only in
// the frames its loop continuations replace: it is a window block, which holds
// the indices First .. End - 1 alone, around the changed indices ChangedFirst
// .. ChangedEnd - 1 with WindowMargin frames on either side (as far as the
// padded values reach). Elsewhere the copy reads as the plain copy, so a
// reader takes a read that comes within ReachFrames of the changed frames from
// the window and any other from the plain copy (TEngineSample::RenderSource).
class TEngineSampleRenderBlock {
public:
  static constexpr int64_t Lead = 2048;    // floats before value 0 of a whole stereo block
  static constexpr int64_t Padding = 4112; // floats of a whole stereo block beyond the values
  // Frames a resampler reads on either side of a position, and the frames a
  // window holds on either side of its changed frames: any read of 2 x
  // ReachFrames + 1 frames that meets the changed frames lies inside.
  static constexpr int64_t ReachFrames = 512;
  static constexpr int64_t WindowMargin = 2 * ReachFrames;

  // A fresh whole block for ValueCount values, all zero (left unset when
  // Zeroed is false, for a caller that writes the whole block at once). False,
  // leaving the block as it was, when the memory cannot be had. A zeroed block
  // comes from calloc: memory fresh from the system is zero already and is not
  // written, so that the pages a build never writes cost neither a fill nor a
  // page fault. Channels 1 gives the mono padding, any other the stereo one.
  bool Allocate(uint64_t ValueCount, bool Zeroed = true, int64_t Channels = 2);
  // Tests set this to have every block of more bytes fail (Allocate, AllocateWindow,
  // Resize) as if the memory could not be had.
  static inline uint64_t ByteLimit = UINT64_MAX;
  // A fresh window block for the indices First .. End - 1 (End > First), left
  // unset, whose changed indices are ChangedFirst .. ChangedEnd - 1. False,
  // leaving the block as it was, when the memory cannot be had.
  bool AllocateWindow(int64_t First, int64_t End, int64_t ChangedFirst, int64_t ChangedEnd);
  // As Allocate, but keeps the floats of the old block that fit.
  bool Resize(uint64_t ValueCount, int64_t Channels = 2);
  void Free();
  // Copies as much of Source's whole block (lead included) as fits.
  void CopyFrom(const TEngineSampleRenderBlock& Source);
  // Copies Source's floats First .. End - 1 (indices as operator[], clipped to
  // both blocks).
  void CopyRangeFrom(const TEngineSampleRenderBlock& Source, int64_t First, int64_t End);

  // The address of value 0; for a window block that may lie outside the
  // block, and only the indices it holds may be read through it.
  float* Values() const;
  float* Start() const { return Block.get(); }
  // Index counts from value 0; a whole block holds FirstIndex() (-2048 or
  // -1024) .. EndIndex() - 1 (2064 or 1032 floats past the values), a window
  // block the indices it was made for.
  float& operator[](int64_t Index) const { return Block[static_cast<size_t>(Index - First)]; }
  explicit operator bool() const { return Block != nullptr; }
  uint64_t BlockSize() const { return Size; } // in floats
  uint64_t ValueCapacity() const { return !Window && Size > Pad ? Size - Pad : 0; }
  // The channel count a whole block is padded for (2 for a window block).
  int64_t PaddedChannels() const { return Pad == Padding ? 2 : 1; }
  bool IsWindow() const { return Window; }
  int64_t FirstIndex() const { return First; }
  int64_t EndIndex() const { return First + static_cast<int64_t>(Size); }
  int64_t ChangedFirst() const { return ChangedFrom; }
  int64_t ChangedEnd() const { return ChangedTo; }

private:
  struct TFree {
    void operator()(float* P) const;
  };
  std::unique_ptr<float[], TFree> Block;
  uint64_t Size = 0;
  int64_t First = -Lead; // index of the block's first float
  uint64_t Pad = Padding; // floats of a whole block beyond the values
  bool Window = false;
  int64_t ChangedFrom = 0, ChangedTo = 0;
};

class TEngineSample {
public:
  // The raw data's block. It comes from calloc: memory fresh from the system is zero
  // already and is not touched before the data is read into it, so a large sample
  // costs no pass over its memory before the reading starts.
  struct TFreeData {
    void operator()(uint8_t* P) const;
  };
  using TDataBlock = std::unique_ptr<uint8_t[], TFreeData>;
  // A zeroed block of Bytes; throws std::bad_alloc when it cannot be had.
  static TDataBlock NewDataBlock(uint64_t Bytes);
  // Tests set this to have every data block of more bytes fail as if the memory could
  // not be had, so that what a failed allocation leaves behind can be checked.
  static inline uint64_t DataBlockLimit = UINT64_MAX;

  // Create: the sample of slot Index, empty.
  explicit TEngineSample(uint32_t Index);
  ~TEngineSample();
  TEngineSample(const TEngineSample&) = delete;
  TEngineSample& operator=(const TEngineSample&) = delete;

  // The most raw data a sample holds: what a memory stream holds, so that any
  // sample can be written into a song file or a WAV file.
  static constexpr uint32_t MaxDataSize = 0x7FFF0000;
  // The most raw data a reader takes for one sample: MaxDataSize. Tests lower it to
  // reach the refusal below without files of gigabytes.
  static inline uint64_t HeldDataLimit = MaxDataSize;
  // Thrown by a reader whose file really holds more data for one sample than a sample
  // holds (HeldDataLimit): the load fails as a whole and says so, it never keeps a cut
  // sample. Being a std::length_error, a place that knows only the want of memory takes
  // it as that: still a failed load, never a cut one.
  struct TTooLarge : std::length_error {
    TTooLarge() : std::length_error("more data than a sample holds") {}
  };
  // Throws TTooLarge when Bytes (of raw data a file holds for one sample) is more than
  // a sample holds.
  static void CheckHeldData(uint64_t Bytes) {
    if (Bytes > HeldDataLimit) throw TTooLarge();
  }

  // ---------------------------------------------------------------------------
  // The sample and its parameters (EngineSample.cpp).

  // Every parameter back to its empty value and the data to size 0; Index and
  // the loop copies stay (the next Prepare frees the copies).
  void Clear();
  // No frames and no name or file name (after cutting at a zero byte and
  // trimming blanks).
  bool IsEmpty() const;
  // Copies everything but Index from Source and builds the render copies;
  // nothing for a null Source. False, leaving a cleared sample, when the memory
  // for the data cannot be had.
  bool Assign(const TEngineSample* Source);
  // Exchanges everything but Index with Source, float copies included, without
  // copying data: a sample loaded apart takes a slot's place at once.
  void SwapContent(TEngineSample& Source);
  // Copies everything but Index from Source as Assign does, but builds no
  // render copies: the caller changes what it needs and calls Prepare (true).
  // False, leaving a cleared sample, when the memory cannot be had.
  bool CopyContent(const TEngineSample& Source);
  // RelativeNote and FineTune from C5Speed (1536 steps per octave around 8363 Hz).
  void SpeedToRelativeNote();
  // C5Speed from RelativeNote and FineTune; stores and returns it.
  uint32_t RelativeNoteToSpeed();

  // ---------------------------------------------------------------------------
  // Buffers, loop validation, render copies, loop snapping and format
  // conversion (EngineSamplePrepare.cpp).

  // Data becomes Size + 16 bytes (content kept up to the smaller size, new bytes
  // zero); RenderData and each existing loop copy get room for Size / (Bits / 8)
  // values (Size values while Bits is below 8), a window copy as the whole
  // copy it stands for. Set Bits first. False, with the
  // sample unchanged, when the memory cannot be had: nothing may then be written
  // past the old DataSize. While a TRenderCopiesDeferral is open on the thread
  // only Data changes and the float copies are freed.
  bool SetDataSize(uint32_t Size);
  // Validates loops, jump points and GlobalVolume, creates or frees the loop
  // copies and, when Convert is true, rebuilds every float copy from the data.
  // While a TRenderCopiesDeferral is open on the thread, Prepare (true)
  // validates alone and frees the float copies: they are due
  // (RenderCopiesPending) until PrepareRenderCopies or a Prepare (true) without
  // deferral builds them. The build asks Stop, the stop check of the load that
  // builds it on a thread of its own, before each block of values and each
  // loop copy's window; a stopped build frees what it built and leaves the
  // copies due.
  void Prepare(bool Convert, StopCheck::TCheck* Stop = nullptr);
  // Builds the float copies when they are due, as Prepare (true) does; true
  // when the sample has its copies then. When their memory cannot be had, or
  // Stop stops the build (as Prepare's), the copies stay due
  // (the mixer plays a sample without them as silence) and the result is
  // false; for want of memory nothing else of the sample changes. Never call
  // it while the mixer may be reading the sample.
  bool PrepareRenderCopies(StopCheck::TCheck* Stop = nullptr);
  // Whether a deferred Prepare (true) left the float copies to be built: the
  // sample then holds no float block at all.
  bool RenderCopiesPending() const { return CopiesPending; }
  // Whether the float copies are those a Prepare (true) built from the data,
  // format and loops the sample has now, so that another Prepare (true) would
  // build the same again. SetDataSize and Clear forget the last build; code
  // that writes into Data in place must call Prepare (true) itself.
  bool RenderCopiesCurrent() const;

  // The values a voice reads when it plays Copy (one of this sample's float
  // copies) from Position (32.32) by Increment: Copy's own, or RenderData's
  // where a window copy reads as it. Count is lowered (never below 1) to the
  // frames that may be read there before the voice's reads leave it. Nil when
  // the values there do not cover the sample (a copy not built for it).
  const float* RenderSource(const TEngineSampleRenderBlock& Copy, uint64_t Position, int64_t Increment,
                            int32_t& Count) const;

  // While one of these is open, Prepare (true) and SetDataSize on its thread
  // leave the float copies out: the module loader opens one, so that a loaded
  // song holds and builds no float copies until it is about to be played
  // (TEngineTrack::PrepareRenderCopies). Nested scopes are allowed.
  class TRenderCopiesDeferral {
  public:
    TRenderCopiesDeferral();
    ~TRenderCopiesDeferral();
    TRenderCopiesDeferral(const TRenderCopiesDeferral&) = delete;
    TRenderCopiesDeferral& operator=(const TRenderCopiesDeferral&) = delete;
  };
  // Moves the points of the enabled loops to where the waveform joins smoothly,
  // then Prepare (true).
  void AutoSnapLoops();
  // Converts the data to NewBits (8, 16, 24, 32), NewChannels (1, 2) and, for 32
  // bits, float or integer values. False when there is nothing to do, the
  // formats are not supported or the memory cannot be had (sample unchanged).
  bool ConvertFormat(uint8_t NewBits, uint8_t NewChannels, bool NewFloat);

  // ---------------------------------------------------------------------------
  // Decoders of the stored forms of module files (EngineSampleDecode.cpp).
  // Each reads Count bytes from Stream's current position, sets Bits, Channels
  // and the data (SetDataSize (Count)); the caller then sets Length and the
  // loops and calls Prepare (true). Data a short stream leaves unread is zero,
  // and ShortOfData is set. Their passes over the data ask Stream's stop
  // check (TQuvaStream::Stop) before each block; a stopped load sets
  // ShortOfData and makes no further pass. When the memory for the data cannot
  // be had, the sample is left empty and ShortOfMemory, and std::bad_alloc is
  // thrown: a load never keeps a sample that lost its data (as with every
  // decoder of a load below).

  // 8-bit PCM; unsigned data is made signed; stereo is stored as two blocks.
  void ReadPCM8(TQuvaStream& Stream, uint32_t Count, bool Signed, bool Stereo);
  // 16-bit little-endian PCM; unsigned data is made signed; stereo as two blocks.
  void ReadPCM16(TQuvaStream& Stream, uint32_t Count, bool Signed, bool Stereo);
  // 8-bit delta values, stereo as two blocks each summed from 0.
  void ReadDelta8(TQuvaStream& Stream, uint32_t Count, bool Stereo);
  // 16-bit delta values, stereo as two blocks each summed from 0.
  void ReadDelta16(TQuvaStream& Stream, uint32_t Count, bool Stereo);
  // 8-bit mono delta values.
  void ReadDelta8Mono(TQuvaStream& Stream, uint32_t Count);
  // 16-bit mono delta values.
  void ReadDelta16Mono(TQuvaStream& Stream, uint32_t Count);
  // 8-bit stereo deltas whose right block is relative to the decoded left block.
  void ReadDelta8Relative(TQuvaStream& Stream, uint32_t Count);
  // 16-bit stereo deltas whose right block is relative to the decoded left block.
  void ReadDelta16Relative(TQuvaStream& Stream, uint32_t Count);
  // 4-bit ADPCM with a 16-byte delta table; Count is the number of 8-bit values.
  void ReadADPCM4(TQuvaStream& Stream, uint32_t Count, bool Signed, bool Stereo);
  // 8- or 16-bit stereo data stored as a left block then a right block becomes
  // interleaved frames, in a new data block; other data stays as it is. Stop
  // as the decoders' stream's. When that block cannot be had the data stays as
  // it is, the sample is ShortOfMemory and std::bad_alloc is thrown.
  void Deinterleave(StopCheck::TCheck* Stop = nullptr);

  // The plain or delta-coded forms, for ReadFileData.
  enum TFileDataForm : uint8_t { fdfPCM8, fdfPCM16, fdfDelta8, fdfDelta16 };
  // Plain or delta-coded data of a module or sample file, Bytes long as the
  // file declares, decoded from Stream's position. Only what the stream holds
  // is read: cut mono data keeps its whole values, cut stereo data (left
  // block, then right block) the frames whose right value arrived, and
  // ShortOfData is set. Returns the byte count decoded, which is the new
  // DataSize.
  uint32_t ReadFileData(TQuvaStream& Stream, uint64_t Bytes, TFileDataForm Form, bool Signed, bool Stereo);

  // ---------------------------------------------------------------------------
  // IT sample compression (EngineSampleITCompression.cpp).

  // Decodes IT-compressed data of Count decoded bytes (IT215: the twice
  // integrated form); whatever a damaged stream leaves undecoded is zero.
  // A stream that ends before the values do sets ShortOfData.
  void ReadITCompressed(TQuvaStream& Stream, uint32_t Count, bool IT215, bool Stereo,
                        bool Is16Bit);
  // Compresses Sample's 8- or 16-bit data into Stream and verifies it; true only
  // when it decodes back exactly and is smaller than the raw data. Stream is left
  // at position 0; on false its content is not usable.
  static bool SaveITCompressed(const TEngineSample& Sample, TQuvaStream& Stream, bool IT215);

  // ---------------------------------------------------------------------------
  // WAV files (EngineSampleWAV.cpp).

  // How much of a sample file a stream holds: all of it, or only its start
  // (the bounded read of a preview), where a WAV data chunk that runs past the
  // end of the stream keeps the whole frames the stream holds instead of
  // failing. The IT and S3M sample readers keep what the stream holds anyway.
  // A reader of a file's start may also be given the whole file: a WAV file's
  // chunks (its loops, name and settings, which usually follow the data) are
  // then found there wherever they lie, while the data is still read only from
  // the start.
  enum class TFileExtent : uint8_t { Whole, Start };

  // What loading a sample file takes, told from its headers before any data
  // is read.
  struct TFileNeeds {
    bool Recognised = false; // an S3M, IT or WAV sample file
    uint64_t DataSize = 0;   // the raw data bytes the sample would hold (above
                             // MaxDataSize: more than a sample holds)
    uint64_t Values = 0;     // the values of its float copy
    uint8_t Channels = 1;
    uint64_t Passing = 0;    // bytes held beside them only while the file is read
    // Bytes of memory the loaded and prepared sample takes at its peak: the raw
    // data, the float copy with its padding, room for the loop copies' windows,
    // and what the reading holds meanwhile.
    uint64_t MemoryBytes() const;
  };
  // The needs of a WAV file (Recognised false for any other stream).
  static TFileNeeds MeasureWAV(TQuvaStream& Stream);
  // The needs of the sample file LoadFromStream would read from Stream, tried in
  // its order (S3M, IT, WAV).
  static TFileNeeds MeasureFile(TQuvaStream& Stream);
  // The memory for the sample's data could not be had in its last load or
  // SetDataSize: a load that failed so failed for want of memory, not for its
  // file. LoadFromStream starts it afresh; Clear leaves it.
  bool ShortOfMemory = false;
  // The stream ended, or a read of it failed, before all the data the file's
  // headers promise for this sample: what did not arrive is zero (or left
  // out). The module readers keep such a sample, as every player does; a
  // library load of a sample or instrument file refuses it. Clear starts it
  // afresh.
  bool ShortOfData = false;

  // Clears the sample and reads a RIFF WAVE file (or DLS wave list) from
  // position 0; WsmpPosition, when given, receives the body position of a
  // "wsmp" chunk (0 when none). True when a supported sample was read. With
  // the Start extent, WholeFile (when given) is the whole file whose start
  // Stream holds: the chunks are read from it, the data from Stream.
  bool LoadWAV(TQuvaStream& Stream, int32_t* WsmpPosition = nullptr, TFileExtent Extent = TFileExtent::Whole,
               TQuvaStream* WholeFile = nullptr);
  // Empties Stream and writes the sample as a WAVE file with its loops and
  // settings; false at the first short write.
  bool SaveWAV(TQuvaStream& Stream) const;

  // ---------------------------------------------------------------------------
  // Sample files (song/formats/EngineSampleFiles.cpp).

  // Recognises a sample file by its content: an S3M sample file, an IT sample
  // file or a WAV file, tried in this order. After a success RelativeNote and
  // FineTune follow the C5 speed. False, with the sample cleared, when none
  // accepts the stream. WholeFile: as for LoadWAV.
  bool LoadFromStream(TQuvaStream& Stream, TFileExtent Extent = TFileExtent::Whole, TQuvaStream* WholeFile = nullptr);
  // An S3M sample file ("SCRS" header at 0, unsigned data): clears the sample;
  // false for a short or wrongly labelled header or one without data pointer.
  bool LoadS3I(TQuvaStream& Stream);
  // An IT sample file ("IMPS" header at 0): clears the sample; false for a
  // short or wrongly labelled header or one without data offset. A header
  // without data still gives a sample.
  bool LoadITS(TQuvaStream& Stream);

  // Shared with the instrument files: fills the cleared sample from an "IMPS"
  // header of a stand-alone file and decodes its data (at the absolute offset
  // the header gives in Stream), then prepares it.
  void ReadITSampleFile(const EngineFormatIT::TSampleHeader& Header, TQuvaStream& Stream);

  // ---------------------------------------------------------------------------
  // The data model.

  uint32_t Index = 0;    // slot the sample was created for; Clear keeps it
  uint32_t DataSize = 0; // bytes of raw data; changed only by SetDataSize
  // Raw data, DataSize + 16 bytes: signed values, little-endian, 24-bit as three
  // bytes low first, stereo interleaved (left, right) frame by frame.
  TDataBlock Data;

  TEngineSampleRenderBlock RenderData;            // always present
  TEngineSampleRenderBlock LoopRenderData;        // normal loop continued past both ends
  TEngineSampleRenderBlock SustainRenderData;     // first pass through the sustain loop
  TEngineSampleRenderBlock SustainLoopRenderData; // sustain loop continued past both ends

  uint32_t Length = 0;           // frames (a stereo frame is two values)
  uint32_t LoopStart = 0;        // first frame of the normal loop
  uint32_t LoopEnd = 0;          // frame after its last frame; at most Length
  uint32_t SustainLoopStart = 0;
  uint32_t SustainLoopEnd = 0;
  uint32_t C5Speed = 8363;       // playback rate in Hz of C-5
  uint16_t Panning = 0;          // 0 left .. 256 right, used while PanningActive
  uint16_t Volume = 256;         // 0..256
  uint16_t GlobalVolume = 64;    // 0..64
  int32_t RelativeNote = 0;      // semitones, -127..127
  int32_t FineTune = 0;          // 1/128 semitone
  uint8_t VibratoType = 0;       // 0 sine, 1 square, 2 ramp up, 3 ramp down, 4 random
  uint8_t VibratoSpeed = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoRate = 0;       // the sweep of the XM family
  std::string Name;
  std::string FileName;
  uint8_t Bits = 0;              // 8, 16, 24 or 32; 0 while no data was set
  uint8_t Channels = 0;          // 1 or 2; 0 while no data was set
  bool Loop = false;
  bool LoopPingPong = false;
  bool SustainLoop = false;
  bool SustainLoopPingPong = false;
  bool LoopBackward = false;
  bool SustainLoopBackward = false;
  bool PanningActive = false;
  bool Float = false;            // 32-bit values are IEEE singles
  // 0 the mixer's setting, 1 nearest, 2 linear, 3 cubic spline, 4 polyphase
  // FIR, 5..12 windowed sinc with 8 .. 1024 taps.
  uint8_t ResamplingMethod = 0;
  std::vector<int32_t> JumpPoints; // cue points in frames; -1 is unset

private:
  // What the float copies were last built from.
  struct TBuildInputs {
    const uint8_t* Data = nullptr;
    const float* Blocks[4] = {};
    uint32_t DataSize = 0, Length = 0, LoopStart = 0, LoopEnd = 0, SustainLoopStart = 0, SustainLoopEnd = 0;
    uint8_t Bits = 0, Channels = 0;
    bool Float = false, Loop = false, LoopPingPong = false, LoopBackward = false, SustainLoop = false,
         SustainLoopPingPong = false, SustainLoopBackward = false;
    bool operator==(const TBuildInputs&) const = default;
  };
  TBuildInputs CurrentBuildInputs() const;
  // Frees the four float blocks and marks the copies due.
  void DeferRenderCopies();
  // Prepare, with the copies left due (Defer) or built (Convert without Defer).
  void PrepareAs(bool Convert, bool Defer, StopCheck::TCheck* Stop = nullptr);
  TBuildInputs LastBuild;
  bool HasLastBuild = false;
  bool CopiesPending = false; // see RenderCopiesPending
};
