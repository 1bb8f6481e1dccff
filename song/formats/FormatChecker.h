// The module format recogniser of the file browsers: a file's module type, format or tracker text and title, from its headers only.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/QuvaStream.h"
#include "song/formats/EngineLoad.h"

namespace FormatChecker {

// Whether the recogniser looks inside ZIP archives: the one switch behind config.ini's
// "docheckzip" (section "global") and the settings page's "Scan ZIP Archives". Read by
// the browsers' check threads, hence atomic.
inline std::atomic<bool> DoCheckZIP{true};

// ZIP archives and RIFF MIDI data chunks are looked into this many levels deep.
constexpr int32_t MaxNestingDepth = 3;

// No test reads more than this from the start of a file, of an archive's
// entry or of a RIFF data chunk: a ZIP entry is decoded only as far as the
// tests read (TQuvaZIPHeadStream), never past this, whatever its size; a MIDI
// track is searched for its name in its first bytes up to this.
constexpr int64_t MaxHeaderBytes = int64_t(1) << 20;

// Kind (a TEngineTrackType value, 0 when nothing matched), FormatText and Title
// of the module in Stream, which may be any stream (its position is changed,
// nothing is written to it). Reads headers only; safe to call from several
// threads at once on different streams. Archives are walked as the loader
// walks them, within one load's unpacking budget (EngineLoad::TUnpackBudget)
// for the whole call, but each entry is decoded only as far as the tests read
// it; Budget (when given) tells what was really decoded.
void GetModuleInfo(TQuvaStream& Stream, uint8_t& Kind, std::string& FormatText, std::string& Title);
void GetModuleInfo(TQuvaStream& Stream, uint8_t& Kind, std::string& FormatText, std::string& Title,
                   EngineLoad::TUnpackBudget& Budget);

// The Standard MIDI File part: for a stream beginning with "MThd", FormatText
// ("MIDI <format> - <ticks> PPQN") and, when Title is still empty, the first
// track name; true for such a stream.
bool GetMIDIInfo(TQuvaStream& Stream, std::string& FormatText, std::string& Title);

// A MIDI variable-length number at Position of Track[0..Size), never reading
// past Size; Position moves past it. Values of more than 32 bits wrap.
uint32_t ReadVarLen(const uint8_t* Track, int64_t Size, int64_t& Position);

// The tracker texts, from the header fields they depend on.
// ITHeader: the first 192 bytes of an IT file; Stream is read for the sample
// headers that tell a sample-packed file.
std::string GetITTrackerText(const uint8_t* ITHeader, TQuvaStream& Stream);
std::string GetS3MTrackerText(uint16_t Version);

} // namespace FormatChecker
