// The filter's identifiers for programs that drive it through COM only: the
// demo, the examples and the Windows tests define them here, as an
// application does; the SDK's come from its import libraries.
#include "base/platform.h"

#include <initguid.h>

#include "include/strandel.h"
