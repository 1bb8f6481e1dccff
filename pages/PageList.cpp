// Every page of the program, one record each. A page's unit is linked into the program
// only when something names it, so the pages are named here rather than registering
// from initialisers of their own; the table places each record by its number.
#include <span>

#include "editors/modular/PageModularEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "pages/about/PageAbout.h"
#include "pages/empty/PageEmpty.h"
#include "pages/empty/PageSampleEditor.h"
#include "pages/help/PageHelp.h"
#include "pages/info/PageInfo.h"
#include "pages/instrumentlist/PageInstrumentList.h"
#include "pages/library/PageLoadInstrument.h"
#include "pages/library/PageLoadSample.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "pages/message/PageMessageEditor.h"
#include "pages/midi/PageMIDIOutputConfiguration.h"
#include "pages/midi/PageMIDIScreen.h"
#include "pages/orderlist/PageOrderEditor.h"
#include "pages/palette/PagePalette.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/settings/PageSettings.h"
#include "pages/sysinfo/PageSystemInfo.h"
#include "pages/variables/PageVariables.h"
#include "shell/pages/Pages.h"

namespace Pages {

std::span<const TPageRecord* const> ProgramPages() {
  static const TPageRecord* const List[] = {
      &PageEmpty::Record,
      &PageInfo::Record,
      &PageLoadSaveModule::LoadRecord,
      &PageLoadSaveModule::SaveRecord,
      &PagePatternEditor::Record,
      &PageInstrumentList::Record,
      &PageSampleList::Record,
      &PageMessageEditor::Record,
      &PageHelp::Record,
      &PageMIDIOutputConfiguration::Record,
      &PageMIDIScreen::Record,
      &PageOrderEditor::Record,
      &PagePalette::Record,
      &PageSettings::Record,
      &PageVariables::Record,
      &PageLoadSample::Record,
      &PageLoadInstrument::Record,
      &PageAbout::Record,
      &PageSampleEditor::Record,
      &PageSystemInfo::Record,
      &PageModularEditor::Record,
  };
  return List;
}

} // namespace Pages
