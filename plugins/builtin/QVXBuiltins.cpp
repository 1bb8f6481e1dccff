// The registration order of the built-in plugins.
#include "plugins/builtin/QVXBuiltins.h"

namespace QVXBuiltins {

namespace {
// Keeps the create functions in one constant table and hands it out as a view; no instance exists
// until a caller calls an entry.
constexpr TQVXCreateFunction CreateFunctions[] = {
    &QVXPitchShifter::CreateInstance, &QVXPhaseInvert::CreateInstance, &QVXDistortion::CreateInstance,
    &QVXDecimator::CreateInstance,    &QVXCompressor::CreateInstance,  &QVXClipper::CreateInstance,
    &QVXBitCrusher::CreateInstance,   &QVXDelay::CreateInstance,       &QVXStereoDelay::CreateInstance,
    &QVXReverb::CreateInstance,       &QVXBassBooster::CreateInstance, &QVXTB303::CreateInstance,
    &QVXParamEQ::CreateInstance,      &QVXAmplifer::CreateInstance,
};
static_assert(std::size(CreateFunctions) == 14);
} // namespace

// The table has static storage, so the view stays valid after the return.
std::span<const TQVXCreateFunction> QVXBuiltinCreateFunctions() { return CreateFunctions; }

} // namespace QVXBuiltins
