// The stub that owns a tree's precompiled base/platform.h: our targets in
// the Windows trees reuse what building it makes
// (cmake/StrandelPrecompiled.cmake). Nothing links it.
