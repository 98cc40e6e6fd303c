// Compiled with one layer's include paths and a header that layer must not see: the build
// has to refuse it.
#include LAYER_PROBE_HEADER
