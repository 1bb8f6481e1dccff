// The plugin cache (plugincache.dat), the general plugin host's start and end, and the lookup of plugin libraries that song files name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaClass.h"
#include "foundation/QuvaStringTree.h"

class TQuvaStream;
class TEnginePlugin;

// One known plugin library. The five fields after the file name are read,
// kept and written unchanged.
class TEnginePluginListItem final : public TQuvaClass {
public:
  bool Valid = false; // not stored; set for every whole entry read; saving drops entries that are not valid
  std::string FileName;
  int32_t Value1 = -1;
  int32_t Value2 = -1;
  uint8_t Flag = 0;
  int32_t Value3 = 0;
  std::string Text1;
  std::string Text2;
};

class TEnginePluginList final {
public:
  static constexpr int32_t Version = 1;

  TEnginePluginList() = default;
  TEnginePluginList(const TEnginePluginList&) = delete;
  TEnginePluginList& operator=(const TEnginePluginList&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  // Nil out of range.
  TEnginePluginListItem* GetItem(int32_t Index) const;
  TEnginePluginListItem* AddItem();
  void Clear();
  // Maps every entry's upper-cased file name (ASCII letters) to its index; a
  // later duplicate replaces an earlier one.
  void RebuildIndex();
  // The index of the entry with this file name in any letter case; -1 when none.
  int32_t IndexOf(const std::string& FileName) const;
  void Pack();

  // Loading appends to the entries already there. A truncated file keeps what
  // was read (the last entry possibly partial) and gives false; a string
  // length beyond the bytes left ends the reading.
  bool LoadFromStream(TQuvaStream* Stream);
  bool LoadFromFile(const std::string& Path);
  bool SaveToStream(TQuvaStream* Stream);
  bool SaveToFile(const std::string& Path);

private:
  std::vector<std::unique_ptr<TEnginePluginListItem>> Items;
  TQuvaStringTree NameIndex;
};

namespace EnginePlugin {

// The process-wide cache; exists from the general host's start to its end.
inline std::unique_ptr<TEnginePluginList> PluginList;

// Start and end of the general plugin host (log line and cache list), and of
// all three hosts in order (general, VST, QVX; ended in reverse), with the
// cache loaded from and saved to plugincache.dat beside the program.
void InitializeHost();
void DeinitializeHost();
void InitializeHosts();
void DeinitializeHosts();

// ---- Plugins named by song files -----------------------------------------
//
// A name read from a file is outside input. Only a bare file name is looked
// up (no folder part, no "..", nothing absolute), case-insensitively, in the
// plugin folders and through the cache's own entries; a name ending in ".dll"
// is also looked up with ".so" in its place. Nothing is ever loaded from the
// name as given, from beside the song, or along the loader's search path.

// True for a name that may be looked up.
bool IsBareFileName(const std::string& Name);
// The program's Plugins/ folder, then VST_PATH and LXVST_PATH (absolute
// entries only) when either is set, else the standard VST folders.
std::vector<std::string> PluginFolders();
// The library file for the first of Names that is found; empty when none is.
std::string FindPluginFile(const std::vector<std::string>& Names);
// Loads the slot from the file FindPluginFile gives; false, with the slot
// untouched, when there is none.
bool LoadNamedPlugin(TEnginePlugin& Plugin, const std::vector<std::string>& Names);

} // namespace EnginePlugin
