// Pages 2 and 3, the module browser: "Load Module (F9)" and "Save Module (F10)". Lists
// the modules of a folder (by a mask list), recognises each in the background through
// the directory cache, shows its type, title, size and date, and hands the chosen name
// to the main core, which loads or saves on its next frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pages/browser/BrowserRows.h"
#include "pages/browser/BrowserScan.h"
#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControl;

namespace PageLoadSaveModule {

// The mask list the page starts with.
extern const char* const DefaultMask;

// The listed folder (as typed, or with a trailing "/"), the Filename edit's text, the
// mask list in force, and the folder and mask list of the last listing.
extern std::string Directory;
extern std::string NameText;
extern std::string Mask;
extern std::string ReadDirectoryName;
extern std::string ReadMask;

// The rows of the listing and the check thread that recognises them; exists with the
// controls.
TBrowserScan* Scan();

// The drive list's places, in its order.
const std::vector<BrowserRows::TPlace>& DrivePlaces();

// Page 2: the name field shows the mask list and the file list takes the focus; page 3:
// it shows the song's file name and takes the focus itself. Then the folder is listed
// when it or the mask changed.
void Activate();
// The selected row's format, size, date and time in the details.
void Refresh();
// Lists the folder when it or the mask list changed, or always with Rescan; a path
// in the name text moves the folder first, a mask in it becomes the mask list.
void ReadDirectory(bool Rescan);

// An empty detail while the scan has not passed the selected row: "Unchecked", else
// "Unknown".
std::string UnknownText(const std::string& Text);

// The load (page 2) or the save (page 3) of Path, after the questions they need.
void RequestLoadOrSave(const std::string& Path);
void OnLoadAnswer(bool Answer);
void OnOverwriteAnswer(bool Answer);
void OnDeleteAnswer(bool Answer);

// The callbacks of the lists and edits.
void OnControlChange(TCustomControl* Sender);
void OnEnter(TCustomControl* Sender);
bool OnFileListKey(TCustomControl* Sender, const UnitWin32Core::TKeyEvent& Event, bool Focused);
void OnDrawFileItem(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                    int32_t Foreground, int32_t Background, bool Selected, bool Focused);

// The colour of a module type's name in the file list.
int32_t SongTypeColor(uint8_t SongType);

// Drawn under the row lock; the keys the lists leave go to the search field (type-ahead);
// every frame, a redraw when the check thread changed what page 2 or 3 shows.
extern const Pages::TPageRecord LoadRecord;
extern const Pages::TPageRecord SaveRecord;

} // namespace PageLoadSaveModule
