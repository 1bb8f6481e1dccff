// The create functions of the fourteen built-in plugins, in the order the host registers them.
#pragma once
#include <span>

#include "plugins/QVX.h"
#include "plugins/builtin/QVXAmplifer.h"
#include "plugins/builtin/QVXBassBooster.h"
#include "plugins/builtin/QVXBitCrusher.h"
#include "plugins/builtin/QVXClipper.h"
#include "plugins/builtin/QVXCompressor.h"
#include "plugins/builtin/QVXDecimator.h"
#include "plugins/builtin/QVXDelay.h"
#include "plugins/builtin/QVXDistortion.h"
#include "plugins/builtin/QVXParamEQ.h"
#include "plugins/builtin/QVXPhaseInvert.h"
#include "plugins/builtin/QVXPitchShifter.h"
#include "plugins/builtin/QVXReverb.h"
#include "plugins/builtin/QVXStereoDelay.h"
#include "plugins/builtin/QVXTB303.h"

namespace QVXBuiltins {

// PitchShifter, PhaseInvert, Distortion, Decimator, Compressor/Limiter, Clipper,
// BitCrusher, Delay, Stereo Delay, Reverb, Bass Booster, TB303, Parametric
// equalizer, Amplifer.
std::span<const TQVXCreateFunction> QVXBuiltinCreateFunctions();

} // namespace QVXBuiltins
