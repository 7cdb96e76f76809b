// strandel-demo's runs, each a whole program's work once the options are
// parsed and COM is up: the filter between the demo's pattern source and
// checking sink, a file played through Wine's own parts, and the writing of
// a test file. Each answers the program's exit status (demo/demo_steps.h).
#pragma once

#include "demo/demo_options.h"

namespace demo {

int RunPatternDemo(const DemoOptions& o);
int PlayFile(const DemoOptions& o);
int MakeTestFile(const DemoOptions& o);

}  // namespace demo
