// What the file browsers share of their keys: the type-ahead search that the lists hand
// their unused keys to, and Delete with its question.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "pages/browser/BrowserRows.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControl;
class TCustomControlList;
class TCustomEdit;

namespace BrowserInput {

// The search text as a mask: trimmed and upper-cased, "*" appended when it holds no
// wildcard (plain text matches what begins with it); empty for an empty text.
std::string SearchMask(const std::string& Typed);
// The first row whose trimmed, upper-cased name (or, with Titles, title) matches the
// mask; -1 when none does or the mask is empty.
int32_t FindRow(const BrowserRows::TRows& Rows, const std::string& Mask, bool Titles);
int32_t FindName(const std::vector<std::string>& Names, const std::string& Mask);

// A key that the control list did not use while one of Lists has the focus: offered to
// Search as if it had the focus. True when Search used it.
bool TypeAhead(TCustomControlList& ControlList, TCustomEdit& Search, const UnitWin32Core::TKeyEvent& Event,
               std::initializer_list<const TCustomControl*> Lists);

// Whether Path names what Delete may remove: a regular file, or a link to one (of which
// only the link goes). A folder, a link to a folder, a dangling link and a special file
// (a pipe, a device) may not be deleted.
bool IsDeletable(const std::string& Path);
// Delete without Shift, Ctrl or Alt counts as used; it asks "Delete file?" only while
// Path (the selected file row; empty for a folder row or none) IsDeletable, and gives
// the answer to OnAnswer. False for every other key.
bool AskDelete(const UnitWin32Core::TKeyEvent& Event, const std::string& Path, void (*OnAnswer)(bool Answer));
// Removes the file after OK: Path is checked again now, as it may have changed since it
// was listed or asked about. What IsDeletable refuses stays and the status line says so
// (RefuseDelete); only the file or the link itself is removed, never a folder. A file
// that cannot go is left, and the status line says why (DeleteFailedMessage). False
// when nothing was removed; the caller lists the folder again either way.
bool DeleteFile(const std::string& Path);
// Tells on the status line that Path is no file and was not deleted.
void RefuseDelete(const std::string& Path);
// The status text of a delete of Path that failed with the errno value Error.
std::string DeleteFailedMessage(const std::string& Path, int Error);
// The status text of a delete refused because Path is no file.
std::string DeleteRefusedMessage(const std::string& Path);

} // namespace BrowserInput
