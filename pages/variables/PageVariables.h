// Page 14, the song variables: the song's name, timing, volumes, flags, channel counts
// and notation, written straight into the song under the engine lock; the module type
// buttons that convert the song after one or two questions; and the three default
// browser directories with the button that saves them to config.ini.
#pragma once
#include <array>

#include "shell/pages/Pages.h"
#include "song/EngineTrack.h"

class TCustomControl;

namespace PageVariables {

// The module type a type button asked for, until the questions are answered.
extern TEngineTrackType TargetFormat;

// The module types of the type buttons, in the buttons' order.
inline constexpr std::array<TEngineTrackType, 6> ButtonTypes = {ettMOD, ettS3M, ettXM, ettIT, ettOXV, ettMT2};

// Every control loaded from the song and the directory settings; marks nothing modified.
void Refresh();

// The change callback of every interactive control.
void OnControlChange(TCustomControl* Sender);
// Writes the three directories into section "directories" of config.ini (one rewrite).
void SaveDirectories();
// A type button: asks whether to convert into Format.
void AskConvert(TEngineTrackType Format);
void OnConvertAnswer(bool Answer);
void OnDataLossAnswer(bool Answer);
// Stops the song and converts it into TargetFormat under the engine lock; the file
// name takes the new type's extension and the next quick save asks for a name.
void ConvertSong();

// Whether converting a song of type From into type To may lose data (the second question).
bool DataMayBeLost(TEngineTrackType From, TEngineTrackType To);

// Made: the controls (the name edit focused). The directories are its rows of the
// settings (Settings): read and written with them.
extern const Pages::TPageRecord Record;

} // namespace PageVariables
