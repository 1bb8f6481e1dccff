// The output of mode 240: it derives from the base output without changing anything and so plays silently.
#pragma once
#include <cstdint>

#include "playback/output/EngineSound.h"

class TEngineSoundSDL : public TEngineSound {
public:
  // The configured output mode that selects this class.
  static constexpr int32_t OutputMode = 240;

  using TEngineSound::TEngineSound;
};
