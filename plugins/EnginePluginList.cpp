// The plugin cache file, the start and end of the plugin hosts, and the safe lookup of plugin libraries named by song files.
#include "plugins/EnginePluginList.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaFileSave.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineQVX.h"
#include "plugins/EngineVST.h"

namespace {

constexpr char Magic[4] = {'Q', 'V', 'X', 'C'};

// Upper case of the ASCII letters only.
std::string Key(const std::string& Text) {
  std::string Result = Text;
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

int64_t BytesLeft(const TQuvaStream& Stream) { return int64_t(Stream.GetSize()) - Stream.GetPosition(); }

bool ReadInt32(TQuvaStream& Stream, int32_t& Value) {
  if (BytesLeft(Stream) < 4) return false;
  Value = static_cast<int32_t>(Stream.ReadDWord());
  return true;
}

// An int32 length and that many bytes; a length that is negative or beyond
// the bytes left ends the reading.
bool ReadText(TQuvaStream& Stream, std::string& Text) {
  int32_t Length = 0;
  if (!ReadInt32(Stream, Length) || Length < 0 || Length > BytesLeft(Stream)) return false;
  Text.assign(static_cast<size_t>(Length), '\0');
  if (Length > 0) Stream.Read(Text.data(), Length);
  return true;
}

bool WriteInt32(TQuvaStream& Stream, int32_t Value) { return Stream.WriteDWord(static_cast<uint32_t>(Value)) == 4; }

bool WriteText(TQuvaStream& Stream, const std::string& Text) {
  if (!WriteInt32(Stream, static_cast<int32_t>(Text.size()))) return false;
  return Text.empty() || Stream.Write(Text.data(), static_cast<int32_t>(Text.size())) == int32_t(Text.size());
}

} // namespace

// ---------------------------------------------------------------------------
// The list

TEnginePluginListItem* TEnginePluginList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Items[static_cast<size_t>(Index)].get();
}

TEnginePluginListItem* TEnginePluginList::AddItem() {
  Items.push_back(std::make_unique<TEnginePluginListItem>());
  return Items.back().get();
}

void TEnginePluginList::Clear() {
  Items.clear();
  NameIndex.Clear();
}

void TEnginePluginList::RebuildIndex() {
  NameIndex.Clear();
  for (int32_t I = 0; I < GetCount(); ++I)
    NameIndex.Add(Key(Items[static_cast<size_t>(I)]->FileName), reinterpret_cast<void*>(intptr_t(I) + 1), true);
}

int32_t TEnginePluginList::IndexOf(const std::string& FileName) const {
  void* Data = nullptr;
  if (!NameIndex.Find(Key(FileName), Data) || Data == nullptr) return -1;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(Data) - 1);
}

void TEnginePluginList::Pack() {
  Items.erase(std::remove_if(Items.begin(), Items.end(), [](const auto& Item) { return !Item->Valid; }),
              Items.end());
  RebuildIndex();
}

bool TEnginePluginList::LoadFromStream(TQuvaStream* Stream) {
  if (Stream == nullptr || Stream->GetSize() <= 0) return false;
  char Head[4] = {};
  int32_t FileVersion = 0;
  if (Stream->Read(Head, 4) != 4 || !std::equal(Head, Head + 4, Magic) || !ReadInt32(*Stream, FileVersion) ||
      FileVersion != Version)
    return false;
  int32_t Count = 0;
  if (!ReadInt32(*Stream, Count)) return false;
  bool Whole = true;
  while (Count > 0 && BytesLeft(*Stream) > 0) {
    TEnginePluginListItem* Item = AddItem();
    int32_t Flag = 0;
    if (!ReadText(*Stream, Item->FileName) || !ReadInt32(*Stream, Item->Value1) || !ReadInt32(*Stream, Item->Value2) ||
        BytesLeft(*Stream) < 1) {
      Whole = false;
      break;
    }
    Flag = Stream->ReadByte();
    Item->Flag = static_cast<uint8_t>(Flag);
    if (!ReadInt32(*Stream, Item->Value3) || !ReadText(*Stream, Item->Text1) || !ReadText(*Stream, Item->Text2)) {
      Whole = false;
      break;
    }
    // A whole entry read from the file is kept by the next save; one cut short is not.
    Item->Valid = true;
    --Count;
  }
  RebuildIndex();
  return Whole && Count == 0;
}

bool TEnginePluginList::LoadFromFile(const std::string& Path) {
  if (Path.empty() || !QuvaUtils::FileExists(Path)) return false;
  TQuvaFileStream File(Path);
  if (!File.HasFile()) return false;
  TQuvaStream Data;
  if (Data.CopyFrom(File, File.GetSize()) != File.GetSize()) return false;
  Data.Seek(0);
  return LoadFromStream(&Data);
}

bool TEnginePluginList::SaveToStream(TQuvaStream* Stream) {
  if (Stream == nullptr) return false;
  Pack();
  if (Stream->Write(Magic, 4) != 4 || !WriteInt32(*Stream, Version) || !WriteInt32(*Stream, GetCount())) return false;
  for (const auto& Item : Items) {
    if (!WriteText(*Stream, Item->FileName) || !WriteInt32(*Stream, Item->Value1) ||
        !WriteInt32(*Stream, Item->Value2) || Stream->WriteByte(Item->Flag) != 1 || !WriteInt32(*Stream, Item->Value3) ||
        !WriteText(*Stream, Item->Text1) || !WriteText(*Stream, Item->Text2))
      return false;
  }
  return true;
}

// Through a temporary file: a full disk leaves the old cache as it was.
bool TEnginePluginList::SaveToFile(const std::string& Path) {
  TQuvaStream Data;
  if (!SaveToStream(&Data)) return false;
  return QuvaFileSave::ReplaceFile(Path, Data.GetData(), static_cast<size_t>(Data.GetSize()));
}

// ---------------------------------------------------------------------------
// Hosts

namespace EnginePlugin {
namespace {

std::string CacheFile() {
  const std::string Directory = EngineUtils::ExecutableDirectory();
  return Directory.empty() ? std::string() : Directory + "plugincache.dat";
}

} // namespace

void InitializeHost() {
  if (PluginList) return;
  EngineUtils::Log("Initializing general plugin host engine...");
  PluginList = std::make_unique<TEnginePluginList>();
}

void DeinitializeHost() {
  if (!PluginList) return;
  EngineUtils::Log("Deinitializing general plugin host engine...");
  PluginList.reset();
}

void InitializeHosts() {
  InitializeHost();
  EngineVST::InitializeHost();
  EngineQVX::InitializeHost();
  // A missing, empty or foreign file leaves the list empty, unreported.
  if (PluginList) PluginList->LoadFromFile(CacheFile());
}

void DeinitializeHosts() {
  if (PluginList) {
    const std::string Path = CacheFile();
    if (!Path.empty()) PluginList->SaveToFile(Path);
  }
  EngineQVX::DeinitializeHost();
  EngineVST::DeinitializeHost();
  DeinitializeHost();
}

namespace {

// The engine's start-up and shut-down services run the hosts' start and end
// when this unit is linked into the program.
const bool HostHandlersInstalled = [] {
  EngineUtils::PluginHostHandlers = {&InitializeHosts, &DeinitializeHosts};
  return true;
}();

// How deep the plugin folders are searched, and how many entries at most.
constexpr int32_t MaxSearchDepth = 8;
constexpr int32_t MaxSearchEntries = 100000;

bool IsAbsolute(const std::string& Path) { return !Path.empty() && Path[0] == '/'; }

bool IsRegularFile(const std::string& Path) {
  std::error_code Error;
  return std::filesystem::is_regular_file(Path, Error);
}

void AddFolders(std::vector<std::string>& Folders, const char* List) {
  std::string Text = List;
  size_t Start = 0;
  while (Start <= Text.size()) {
    size_t End = Text.find(':', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Folder = Text.substr(Start, End - Start);
    // A relative entry would depend on the current directory.
    if (IsAbsolute(Folder)) Folders.push_back(EngineUtils::IncludeTrailingBackslash(Folder));
    Start = End + 1;
  }
}

// The file named Name in any letter case inside Folder or below it; the exact
// name at the top first, then the first match in path order.
std::string SearchFolder(const std::string& Folder, const std::string& Name) {
  if (IsRegularFile(Folder + Name)) return Folder + Name;
  const std::string Wanted = Key(Name);
  std::string Best;
  std::error_code Error;
  namespace fs = std::filesystem;
  fs::recursive_directory_iterator It(Folder, fs::directory_options::skip_permission_denied, Error), End;
  int32_t Seen = 0;
  for (; !Error && It != End && Seen < MaxSearchEntries; It.increment(Error), ++Seen) {
    if (It.depth() >= MaxSearchDepth) It.disable_recursion_pending();
    if (Key(It->path().filename().string()) != Wanted) continue;
    std::error_code TypeError;
    if (!It->is_regular_file(TypeError)) continue;
    const std::string Path = It->path().string();
    if (Best.empty() || Path < Best) Best = Path;
  }
  return Best;
}

// The first cache entry whose file's name matches, when it is an absolute
// path to an existing file (the cache is the program's own, but a relative
// entry would depend on the current directory).
std::string SearchCache(const std::string& Name) {
  if (!PluginList) return std::string();
  const std::string Wanted = Key(Name);
  for (int32_t I = 0; I < PluginList->GetCount(); ++I) {
    const TEnginePluginListItem* Item = PluginList->GetItem(I);
    if (Key(QuvaUtils::ExtractFileName(Item->FileName)) != Wanted) continue;
    return IsAbsolute(Item->FileName) && IsRegularFile(Item->FileName) ? Item->FileName : std::string();
  }
  return std::string();
}

bool EndsWithDll(const std::string& Name) { return Name.size() > 4 && Key(Name.substr(Name.size() - 4)) == ".DLL"; }

} // namespace

bool IsBareFileName(const std::string& Name) {
  if (Name.empty() || Name.size() > 255) return false;
  if (Name.find("..") != std::string::npos) return false;
  for (const char C : Name)
    if (C == '/' || C == '\\' || C == ':' || static_cast<unsigned char>(C) < 32) return false;
  return true;
}

std::vector<std::string> PluginFolders() {
  std::vector<std::string> Folders;
  if (!EngineUtils::PluginsDirectory.empty() && IsAbsolute(EngineUtils::PluginsDirectory))
    Folders.push_back(EngineUtils::IncludeTrailingBackslash(EngineUtils::PluginsDirectory));
  const char* VSTPath = std::getenv("VST_PATH");
  const char* LXVSTPath = std::getenv("LXVST_PATH");
  if (VSTPath != nullptr || LXVSTPath != nullptr) {
    if (VSTPath != nullptr) AddFolders(Folders, VSTPath);
    if (LXVSTPath != nullptr) AddFolders(Folders, LXVSTPath);
    return Folders;
  }
  for (const char* Folder : {"/usr/lib/vst/", "/usr/lib/lxvst/", "/usr/local/lib/vst/", "/usr/local/lib/lxvst/"})
    Folders.push_back(Folder);
  const char* Home = std::getenv("HOME");
  if (Home != nullptr && IsAbsolute(Home)) {
    const std::string Base = EngineUtils::IncludeTrailingBackslash(Home);
    Folders.push_back(Base + ".vst/");
    Folders.push_back(Base + ".lxvst/");
  }
  return Folders;
}

std::string FindPluginFile(const std::vector<std::string>& Names) {
  const std::vector<std::string> Folders = PluginFolders();
  for (const std::string& Name : Names) {
    if (!IsBareFileName(Name)) continue;
    std::vector<std::string> Candidates{Name};
    if (EndsWithDll(Name)) Candidates.push_back(Name.substr(0, Name.size() - 4) + ".so");
    for (const std::string& Candidate : Candidates) {
      std::string Found = SearchCache(Candidate);
      for (size_t F = 0; Found.empty() && F < Folders.size(); ++F) Found = SearchFolder(Folders[F], Candidate);
      if (!Found.empty()) return Found;
    }
  }
  return std::string();
}

bool LoadNamedPlugin(TEnginePlugin& Plugin, const std::vector<std::string>& Names) {
  const std::string Path = FindPluginFile(Names);
  return !Path.empty() && Plugin.LoadFromFile(Path);
}

} // namespace EnginePlugin
