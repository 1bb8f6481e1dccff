// The registration order of the built-in plugins.
#include "plugins/builtin/QVXBuiltins.h"

namespace QVXBuiltins {

namespace {
constexpr TQVXCreateFunction CreateFunctions[] = {
    &QVXPhaseInvert::CreateInstance, &QVXDistortion::CreateInstance, &QVXDecimator::CreateInstance,
    &QVXClipper::CreateInstance,     &QVXBitCrusher::CreateInstance, &QVXDelay::CreateInstance,
    &QVXStereoDelay::CreateInstance, &QVXBassBooster::CreateInstance, &QVXParamEQ::CreateInstance,
    &QVXAmplifer::CreateInstance,
};
} // namespace

std::span<const TQVXCreateFunction> QVXBuiltinCreateFunctions() { return CreateFunctions; }

} // namespace QVXBuiltins
