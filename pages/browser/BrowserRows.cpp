// The browsers' rows: masks, sorting, row texts, folder listing, places and folder moves.
#include "pages/browser/BrowserRows.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "foundation/QuvaUtils.h"

namespace BrowserRows {

namespace {

// The one case folding for masks, names and sort keys. WildcardMatch is given folded text on both
// sides, so a mask that skips this step could miss names that differ from it only in case.
std::string Key(const std::string& Item) { return QuvaUtils::UpperCase(Item); }

// Trimmed of spaces and control characters.
std::string TrimMask(const std::string& Text) { return QuvaUtils::Trim(Text); }

// Pads to two digits but does not cut: 5 gives "05", while a damaged minute of 63 stays "63".
std::string TwoDigits(int32_t Value) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "%02d", Value);
  return Text;
}

// Day of the week of a calendar date, 0 Sunday (Sakamoto's rule).
int32_t Weekday(int32_t Year, int32_t Month, int32_t Day) {
  static const int32_t Offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day shifts only the dates
  // after it. For February 5, 2015 the year becomes 2014: 2014 + 503 - 20 + 5 + 3 + 5 = 2510, and
  // 2510 % 7 = 4, Thursday. Month must be 1..12, as it indexes Offsets.
  if (Month < 3) --Year;
  return (Year + Year / 4 - Year / 100 + Year / 400 + Offsets[Month - 1] + Day) % 7;
}

std::string EnvironmentText(const char* Name) {
  // getenv returns null for an unset variable, and a std::string must not be built from null;
  // unset and empty therefore look the same to the callers.
  const char* Value = std::getenv(Name);
  return Value != nullptr ? Value : "";
}

} // namespace

std::vector<std::string> SplitMasks(const std::string& MaskList) {
  std::vector<std::string> Masks;
  std::string Rest = TrimMask(MaskList);
  while (!Rest.empty()) {
    size_t End = Rest.find(',');
    // A semicolon separates only once no comma is left in the rest: "*.a;*.b" gives two masks, but
    // "*.a;*.b,*.c" gives "*.A;*.B" and "*.C".
    if (End == std::string::npos) End = Rest.find(';');
    const std::string Mask = Key(TrimMask(Rest.substr(0, End)));
    if (!Mask.empty()) Masks.push_back(Mask);
    Rest = End == std::string::npos ? std::string() : TrimMask(Rest.substr(End + 1));
  }
  return Masks;
}

// The masks must already be upper-cased, as SplitMasks leaves them, since only the name is folded
// here. An empty mask list matches nothing.
bool MatchesMasks(const std::string& Name, const std::vector<std::string>& Masks) {
  const std::string Text = Key(QuvaUtils::Trim(Name));
  for (const std::string& Mask : Masks)
    if (QuvaUtils::WildcardMatch(Text, Mask)) return true;
  return false;
}

bool HasWildcard(const std::string& Text) { return Text.find_first_of("*?[]") != std::string::npos; }

void SortRows(TRows& Rows) {
  std::vector<std::string> Keys;
  Keys.reserve(Rows.size());
  for (const TBrowserRow& Row : Rows) Keys.push_back(Key(Row.Item));
  SortEntries(Keys, [&Rows](int32_t I, int32_t J) { std::swap(Rows[size_t(I)], Rows[size_t(J)]); });
}

void SortNames(std::vector<std::string>& Names) {
  std::vector<std::string> Keys;
  Keys.reserve(Names.size());
  for (const std::string& Name : Names) Keys.push_back(Key(Name));
  SortEntries(Keys, [&Names](int32_t I, int32_t J) { std::swap(Names[size_t(I)], Names[size_t(J)]); });
}

std::string SizeText(int64_t Size) { return std::to_string(Size) + " bytes"; }

std::string ColumnSizeText(uint64_t Bytes) {
  static constexpr char Units[] = {'k', 'M', 'G', 'T', 'P', 'E'};
  uint64_t Value = Bytes / 1024;
  size_t Unit = 0;
  // Each step divides by 1024 and rounds down. 1500000000 bytes are 1464843k, too long for five
  // digits, so one more step gives "1430M"; anything below 1024 bytes reads "0k".
  while (Value > 99999 && Unit + 1 < std::size(Units)) {
    Value /= 1024;
    ++Unit;
  }
  return std::to_string(Value) + Units[Unit];
}

std::string DateText(int32_t DOSTime) {
  static const char* const Months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
  static const char* const Days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // The date is the upper half: 7 bits of years since 1980, 4 of month, 5 of day. 17989 is 35, 2
  // and 5, so February 5, 2015. The cast to unsigned comes before the shift because years from
  // 2044 on set the sign bit.
  const uint32_t Date = uint32_t(DOSTime) >> 16;
  const int32_t Year = 1980 + int32_t(Date >> 9), Month = int32_t((Date >> 5) & 15), Day = int32_t(Date & 31);
  const bool MonthOk = Month >= 1 && Month <= 12;
  const std::string MonthName = MonthOk ? Months[Month - 1] : "";
  // A damaged date (month 0 or 13..15) has no weekday either.
  const std::string DayName = MonthOk ? Days[Weekday(Year, Month, Day)] : "";
  return MonthName + " " + std::to_string(Day) + ", " + std::to_string(Year) + " (" + DayName + ")";
}

std::string TimeText(int32_t DOSTime) {
  const uint32_t Time = uint32_t(DOSTime) & 0xFFFF;
  int32_t Hour = int32_t(Time >> 11);
  // Seconds are stored halved in 5 bits, so the shown seconds are even: a low half of 26787 is
  // hour 13, minute 5 and 3 * 2 seconds, "01:05:06pm".
  const int32_t Minute = int32_t((Time >> 5) & 63), Second = int32_t(Time & 31) * 2;
  const bool Afternoon = Hour >= 12;
  if (Afternoon) Hour -= 12;
  return TwoDigits(Hour) + ":" + TwoDigits(Minute) + ":" + TwoDigits(Second) + (Afternoon ? "pm" : "am");
}

// FileSize and FileTime must be set first; the texts do not follow later changes to them.
void FillTexts(TBrowserRow& Row) {
  Row.SizeText = SizeText(Row.FileSize);
  Row.DateText = DateText(Row.FileTime);
  Row.TimeText = TimeText(Row.FileTime);
}

std::string WithSlash(const std::string& Directory) { return QuvaUtils::IncludeTrailingPathDelimiter(Directory); }

bool IsRoot(const std::string& Directory) { return Directory == "/"; }

TRows ListFiles(const std::string& Directory, const std::vector<std::string>& Masks) {
  TRows Rows;
  QuvaUtils::TSearchRec Rec;
  // Only the archive attribute asked for: folders, hidden and special files stay out.
  for (int32_t Found = QuvaUtils::FindFirst(WithSlash(Directory) + "*.*", QuvaUtils::faArchive, Rec); Found == 0;
       Found = QuvaUtils::FindNext(Rec)) {
    if ((Rec.Attr & QuvaUtils::faDirectory) != 0 || !MatchesMasks(Rec.Name, Masks)) continue;
    TBrowserRow Row;
    Row.Item = Rec.Name;
    Row.FileTime = Rec.Time;
    Row.FileSize = Rec.Size;
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::vector<std::string> ListFolders(const std::string& Directory) {
  std::vector<std::string> Names;
  // The folder's own listing tells the kind of most entries: only links and entries
  // of a kind it does not tell are looked at (a look at every file of a folder of
  // thousands of modules held the page up). Hidden folders stay out.
  if (DIR* Dir = ::opendir(Directory.c_str())) {
    while (const dirent* Entry = ::readdir(Dir)) {
      const char* Name = Entry->d_name;
      if (Name[0] == '.' || Name[0] == '\0') continue; // hidden, "." and ".."
      bool Folder = Entry->d_type == DT_DIR;
      if (Entry->d_type == DT_LNK || Entry->d_type == DT_UNKNOWN) {
        struct stat Target;
        // stat follows a link to its target, so a link to a folder is listed as a folder, while a
        // dangling link fails and is left out.
        Folder = ::stat((WithSlash(Directory) + Name).c_str(), &Target) == 0 && S_ISDIR(Target.st_mode);
      }
      if (Folder) Names.emplace_back(Name);
    }
    ::closedir(Dir);
  }
  SortNames(Names);
  // Put in after the sort so that they stay on top whatever the names are. They are added even
  // when opendir failed, which leaves a way out of an unreadable folder.
  if (!IsRoot(Directory)) Names.insert(Names.begin(), {"\\", ".."});
  return Names;
}

std::string EnterFolder(const std::string& Directory, const std::string& Entry) {
  if (Entry == "\\" || Entry == "/") return "/";
  if (Entry != "..") return WithSlash(WithSlash(Directory) + Entry);
  std::string Text = Directory;
  if (IsRoot(Text) || Text.empty()) return WithSlash(Text);
  // With the trailing slash left on, rfind would find that one and ".." would lead back to the
  // same folder. "/a/b/" becomes "/a/b", is cut behind the slash at 2 and gives "/a/"; "/a" gives
  // "/".
  if (Text.back() == '/') Text.pop_back();
  const size_t Slash = Text.rfind('/');
  // A relative folder without a separator has no parent to cut to.
  if (Slash == std::string::npos) return WithSlash(Directory) + "../";
  return WithSlash(Text.substr(0, Slash + 1));
}

std::vector<TPlace> Places(const std::string& Home, const std::vector<std::string>& MountBases, int32_t Width) {
  // The width is held to at least 1: zero would leave names empty, and a negative one would turn
  // into a huge size_t and cut nothing.
  const auto Shown = [Width](const std::string& Name) { return Name.substr(0, size_t(std::max(Width, 1))); };
  // The root has to stay first, as PlaceOf answers 0 when no path fits.
  std::vector<TPlace> List = {{"/", "/"}};
  if (!Home.empty() && Home != "/") {
    std::string Name = Home;
    while (Name.size() > 1 && Name.back() == '/') Name.pop_back();
    List.push_back({Shown(QuvaUtils::ExtractFileName(Name)), WithSlash(Home)});
  }
  for (const std::string& Base : MountBases) {
    std::vector<std::string> Names;
    QuvaUtils::TSearchRec Rec;
    for (int32_t Found = QuvaUtils::FindFirst(WithSlash(Base) + "*.*", QuvaUtils::faDirectory, Rec); Found == 0;
         Found = QuvaUtils::FindNext(Rec))
      if ((Rec.Attr & QuvaUtils::faDirectory) != 0 && Rec.Name != "." && Rec.Name != "..") Names.push_back(Rec.Name);
    // Sorted per base, so the places stay grouped in the order of MountBases.
    SortNames(Names);
    for (const std::string& Name : Names) List.push_back({Shown(Name), WithSlash(WithSlash(Base) + Name)});
  }
  return List;
}

std::vector<TPlace> UserPlaces(int32_t Width) {
  std::vector<std::string> Bases = {"/media", "/mnt"};
  const std::string User = EnvironmentText("USER");
  if (!User.empty()) Bases.push_back("/run/media/" + User);
  return Places(EnvironmentText("HOME"), Bases, Width);
}

int32_t PlaceOf(const std::vector<TPlace>& List, const std::string& Directory) {
  // The slash at the end makes the prefix test compare whole folder names: "/mnt/usb/" does not
  // begin "/mnt/usb2/". For "/mnt/usb/music" both "/" and "/mnt/usb/" fit, and the longer one
  // wins; of two equal paths the first is kept.
  const std::string Dir = WithSlash(Directory);
  int32_t Best = 0;
  size_t BestLength = 0;
  for (size_t I = 0; I < List.size(); ++I)
    if (Dir.compare(0, List[I].Path.size(), List[I].Path) == 0 && List[I].Path.size() > BestLength) {
      Best = int32_t(I);
      BestLength = List[I].Path.size();
    }
  return Best;
}

} // namespace BrowserRows
