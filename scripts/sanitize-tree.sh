# Sourced by scripts/test.sh and scripts/fuzz.sh: the one clang tree that holds
# the test programs under AddressSanitizer and UndefinedBehaviorSanitizer and
# the libFuzzer targets, so the program's code compiles once for both.
sanitize_dir=build/sanitize
sanitize_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DOMBRI_SANITIZE=ON -DOMBRI_FUZZ=ON -DOMBRI_TESTS=ON -DOMBRI_BENCH=OFF)
