// The real fixture songs converted to every other type, as the song variables
// page's type buttons convert them, and saved by that type's writer: each
// keeps its playing time, within a hundredth, unless the target type cannot
// hold what the song's timing rests on. Those pairs are listed with the cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "song/ModuleFixtureSupport.h"

namespace ConversionSweepTest {

namespace {

// Why a converted song may play for another time.
enum class TKind {
  Lost,   // the target type cannot hold what the timing rests on
  Reader, // this program reads the original otherwise than libopenmpt, in every type
  Fault,  // a playing rule of the source type that the conversion does not carry over
};

const char* KindName(TKind Kind) {
  switch (Kind) {
  case TKind::Lost: return "lost";
  case TKind::Reader: return "reader";
  default: return "known fault";
  }
}

// A song and target whose converted file may play for another time, with
// the cause, traced in the song's cells.
struct TException {
  const char* File; // under modules/real/
  TEngineTrackType Target;
  TKind Kind;
  const char* Cause;
  // The loss shown on the original: with speed 6 and tempo 125 in its
  // header, it plays as long as the converted file.
  bool HeaderShowsIt = false;
};

// What the target type cannot hold. A MOD has no header speed or tempo: the
// conversion sets 6 and 125.
const TException Exceptions[] = {
    {"MRHPx-HBTN LUCiFER.xm", ettMOD, TKind::Lost,
     "no header tempo in MOD: 121 becomes 125 (the XM with tempo 125 in its header plays as long as the MOD)", true},
    {"ZALZA - Tekilla groove.xm", ettMOD, TKind::Lost,
     "no header speed or tempo in MOD: 3 and 183 become 6 and 125 (the XM with 6 and 125 in its header plays as long)", true},
    {"another life.it", ettMOD, TKind::Lost, "no header speed in MOD: 3 becomes 6, the song plays twice as long", true},
    {"data_jack.s3m", ettMOD, TKind::Lost,
     "no header tempo in MOD: 128 becomes 125 (its speed is set on the first row)", true},
    {"grass near the house.xm", ettMOD, TKind::Lost,
     "no header speed in MOD: 3 becomes 6, the song plays twice as long", true},
    {"xyce-dans_la_rue.xm", ettMOD, TKind::Lost,
     "no header speed or tempo in MOD: 3 and 130 become 6 and 125 (2 x 130 / 125 times as long; the song sets "
     "neither)"},
    {"sonic_boom.669", ettMOD, TKind::Lost,
     "no header tempo in MOD: the 669 timing's tempo 78 becomes 125 (the speed 4 stays as F04 on each pattern's "
     "first row)"},
    {"rhino sting.xm", ettMOD, TKind::Lost,
     "no header tempo in MOD (120 becomes 125 until the F3C), and 64-row patterns: the 96-row patterns 2 and 3 "
     "end in a loop back to row 0 (E61 on row 95), which in pieces of 64 rows repeats only the last 32"},
    {"rhino sting.xm", ettS3M, TKind::Lost,
     "64-row patterns: the 96-row patterns 2 and 3 end in a loop back to row 0 (E61 on row 95), which in pieces "
     "of 64 rows repeats only the last 32"},

    // The original read otherwise than libopenmpt reads it: the converted
    // song keeps this program's reading.
    {"jimmy.stm", ettMOD, TKind::Reader, "the last order names pattern 8, which the file lacks: libopenmpt ends there, "
                                         "the load plays it as 64 empty rows (7.68 s)"},
    {"jimmy.stm", ettS3M, TKind::Reader, "the last order names the missing pattern 8, played as 64 empty rows"},
    {"jimmy.stm", ettXM, TKind::Reader, "the last order names the missing pattern 8, played as 64 empty rows"},
    {"jimmy.stm", ettIT, TKind::Reader, "the last order names the missing pattern 8, played as 64 empty rows"},
    {"ponylips.mod", ettS3M, TKind::Reader,
     "an M.K. file whose size fits 8 channels is read as 8 channels, by libopenmpt as 4: another song"},
    {"ponylips.mod", ettXM, TKind::Reader, "read as 8 channels, by libopenmpt as 4"},
    {"ponylips.mod", ettIT, TKind::Reader, "read as 8 channels, by libopenmpt as 4"},
    {"nebulos.mod", ettS3M, TKind::Reader,
     "libopenmpt takes the song for VBlank-timed and plays F4F, F50 and FAF as speeds; the MOD reader takes them as "
     "tempos (this program plays the MOD for 898 s, as long as the conversions)"},
    {"nebulos.mod", ettXM, TKind::Reader, "F4F, F50 and FAF are tempos here, speeds in libopenmpt's VBlank timing"},
    {"nebulos.mod", ettIT, TKind::Reader, "F4F, F50 and FAF are tempos here, speeds in libopenmpt's VBlank timing"},
    {"klisje_paa_klisje.mod", ettXM, TKind::Reader,
     "F20 (pattern 32, row 63) and F30 (pattern 59, row 63) are tempos 32 and 48 here (this program plays the MOD "
     "for 1743 s, as the XM), speeds in libopenmpt's VBlank timing (637.6 s)"},
    {"klisje_paa_klisje.mod", ettS3M, TKind::Reader,
     "F20 and F30 are speeds in libopenmpt's VBlank timing; the S3M keeps them as the tempos T20 and T30"},
    {"klisje_paa_klisje.mod", ettIT, TKind::Reader,
     "F20 and F30 are speeds in libopenmpt's VBlank timing; the IT keeps them as the tempos T20 and T30"},

    // Playing rules of one type that the conversion does not carry over.
    {"condom_corruption.mod", ettS3M, TKind::Fault,
     "a MOD row delay beside a break skips the break's target row: EE2 and D1F on row 63 of pattern 13 go to row "
     "32 of pattern 14 in the MOD, to row 31 (a D00 there) in S3M"},
    {"condom_corruption.mod", ettXM, TKind::Fault,
     "EE2 and D1F on row 63 of pattern 13: the MOD skips the target row 31, XM plays it (a D00 there)"},
    {"condom_corruption.mod", ettIT, TKind::Fault,
     "EE2 and D1F on row 63 of pattern 13: the MOD skips the target row 31, IT plays it (a D00 there)"},
    {"ode2ptk.mod", ettS3M, TKind::Fault,
     "S3M keeps one loop start for all channels and moves it past a finished loop: channel 0's loop on rows 24-25 "
     "of pattern 1 sends channel 2's loop (E60 row 18, E63 row 31) back to row 26, not 18"},
    {"ode2ptk.mod", ettXM, TKind::Fault,
     "XM starts the next pattern at the loop's start when a loop ends on a pattern's last row: pattern 3's loop "
     "(E60 row 32, E61 row 63, channel 2) makes order 6 start at row 32"},
    {"roadblas.xm", ettMOD, TKind::Fault,
     "the song rests on XM's rule that a loop ending on a pattern's last row starts the next pattern at the loop's "
     "start (pattern 14: E60 row 48, E63 row 63, channel 2; the patterns 22 after it start at row 48); the other "
     "types play the next pattern from row 0"},
    {"roadblas.xm", ettS3M, TKind::Fault, "XM's loop on pattern 14's last row starts the next pattern at row 48"},
    {"roadblas.xm", ettIT, TKind::Fault, "XM's loop on pattern 14's last row starts the next pattern at row 48"},
    {"roadblas.xm", ettOXV, TKind::Fault,
     "XM's loop on pattern 14's last row starts the next pattern at row 48; the own type does not (99.8 s become "
     "131.5 s in this program's own count)"},
    {"dammed_illusion.mod", ettIT, TKind::Fault,
     "IT moves a channel's loop start past a finished loop: the loop ends E62 of channels 3 and 6 (row 63 of "
     "pattern 1) have no E60 of their own, and go back to row 32, past their loop of pattern 0, not to row 0"},
    {"rhino sting.xm", ettIT, TKind::Fault,
     "IT moves the loop start past a finished loop: pattern 3's E61 on row 95 (no E60) goes back to row 96 after "
     "pattern 2's loop, so it does not repeat; libopenmpt then plays the first two orders again"},
    {"rhino sting.xm", ettOXV, TKind::Fault,
     "the own format's writer leaves out empty patterns: the empty 4-row pattern 9 in the order list comes back "
     "with 64 rows (60 rows, 3.75 s more)"},
};

constexpr TEngineTrackType Targets[] = {ettMOD, ettS3M, ettXM, ettIT, ettOXV};

using ModuleFixtures::WriterOf;

// The song as the program opens it from Path: through the load dispatcher as
// the main song (foreign types become the own type), with the clean-up the
// shell gives a loaded song.
bool Open(TEngineTrack& Song, const std::string& Path) {
  TQuvaStream Stream;
  Stream.SetAsString(TestSupport::ReadFileBytes(Path));
  Song.IsMainSong = true;
  if (LoadModuleFile(Song, &Stream, Path) != TLoadResult::Loaded || Song.TrackType == ettNone) return false;
  Song.UpdateOrderCount();
  Song.UpdateUsageCounts();
  Song.RemoveEmptySlots();
  return true;
}

// What the type buttons do with a loaded song, then what a save writes for it.
bool ConvertAndSave(TEngineTrack& Song, TEngineTrackType Target, TQuvaStream& File) {
  Song.Stop();
  Song.Playing = false;
  Song.SetFormat(Target);
  if (Song.TrackType != Target) return false;
  Song.UpdatePatternUsage();
  return WriterOf(Target)(Song, File);
}

// The song's playing time in seconds by this program's own count.
double OwnSeconds(TEngineTrack& Song) { return double(Song.CalculateLength(-1, 1000)) / 1000.0; }

// The original file with speed 6 and tempo 125 in its header, where its type
// keeps them; empty for other types.
std::string WithMODHeaderTiming(std::string File, TEngineTrackType Type) {
  const auto Put = [&File](size_t At, uint8_t Value) {
    if (At < File.size()) File[At] = char(Value);
  };
  switch (Type) {
  case ettS3M: Put(0x31, 6), Put(0x32, 125); break;
  case ettIT: Put(0x32, 6), Put(0x33, 125); break;
  case ettXM: Put(0x4C, 6), Put(0x4D, 0), Put(0x4E, 125), Put(0x4F, 0); break;
  default: return {};
  }
  return File;
}

const char* ShortName(TEngineTrackType Type) {
  switch (Type) {
  case ettMOD: return "MOD";
  case ettS3M: return "S3M";
  case ettXM: return "XM";
  case ettIT: return "IT";
  default: return "own";
  }
}

} // namespace

// Every pair of a real song and another type. The own type cannot be read by
// libopenmpt: its file is read back by this program and its playing time is
// compared with the original song's, both counted by this program.
TEST(ConversionSweep, RealSongsKeepTheirDurationInEveryOtherType) {
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  const std::string Folder = TestSupport::FixturesDir() + "/modules/real/";
  std::vector<std::string> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().extension() != ".nt") Files.push_back(Entry.path().filename().string());
  std::sort(Files.begin(), Files.end());

  std::map<TEngineTrackType, int32_t> Kept, Pairs;
  std::vector<const TException*> Seen;
  int32_t Songs = 0;
  for (const std::string& Name : Files) {
    const std::string Path = Folder + Name;
    std::string Error;
    const double Before = OpenMPTOracle::Duration(TestSupport::ReadFileBytes(Path), &Error);
    TEngineTrack Original;
    // Files this program's readers refuse (by their size rules) and files
    // libopenmpt refuses have no pair to compare.
    if (Before <= 0 || !Open(Original, Path)) continue;
    ++Songs;
    const double OwnBefore = OwnSeconds(Original);
    for (const TEngineTrackType Target : Targets) {
      if (Target == Original.TrackType) continue;
      SCOPED_TRACE(Name + " as " + ShortName(Target));
      TEngineTrack Song;
      TQuvaStream File;
      if (!Open(Song, Path) || !ConvertAndSave(Song, Target, File)) {
        ADD_FAILURE() << "not converted and saved";
        continue;
      }
      double After = 0, Reference = Before;
      if (Target == ettOXV) {
        TEngineTrack Back;
        Back.IsMainSong = true;
        File.SetPosition(0);
        if (LoadModule(Back, &File) != TLoadResult::Loaded) {
          ADD_FAILURE() << "the own-type file does not load";
          continue;
        }
        After = OwnSeconds(Back);
        Reference = OwnBefore;
      } else {
        After = OpenMPTOracle::Duration(File.GetAsString(), &Error);
        if (After <= 0) {
          ADD_FAILURE() << "libopenmpt refuses the written file: " << Error;
          continue;
        }
      }
      ++Pairs[Target];
      const bool Same = std::fabs(After - Reference) <= 0.01 * Reference;
      const auto Listed = std::find_if(std::begin(Exceptions), std::end(Exceptions), [&](const TException& E) {
        return Name == E.File && Target == E.Target;
      });
      if (Listed == std::end(Exceptions)) {
        EXPECT_TRUE(Same) << Reference << " s became " << After << " s";
        Kept[Target] += Same;
        continue;
      }
      Seen.push_back(Listed);
      EXPECT_FALSE(Same) << "keeps its duration now (" << After << " s), no longer an exception: " << Listed->Cause;
      if (Listed->HeaderShowsIt) {
        const double Shown =
            OpenMPTOracle::Duration(WithMODHeaderTiming(TestSupport::ReadFileBytes(Path), Original.TrackType), &Error);
        EXPECT_NEAR(Shown, After, 0.01 * After) << "the original with speed 6 and tempo 125 in its header";
      }
      std::printf("  %-4s %-26s %8.2f s -> %8.2f s  %s: %s\n", ShortName(Target), Name.c_str(), Reference, After,
                  KindName(Listed->Kind), Listed->Cause);
    }
  }
  for (const TEngineTrackType Target : Targets)
    std::printf("  to %-4s %2d of %2d songs keep their duration\n", ShortName(Target), Kept[Target], Pairs[Target]);
  EXPECT_EQ(Seen.size(), std::size(Exceptions)) << "an exception names a pair the sweep does not make";
  EXPECT_GE(Songs, 30);
}

} // namespace ConversionSweepTest
