// The host's stand-ins as a process that is about to load a module finds
// them, for the tests of registration and of the module on the host.
#pragma once

#include <string>

#include "compat/testing_module.h"

namespace module_test {

// An empty registry, no COM classes and fresh call counts, the recording
// filter mapper installed as the system's (IFilterMapper2 and
// IFilterMapper), and GetModuleFileName answering modulePath.
inline void FreshHostRuntime(const std::wstring& modulePath) {
    compat_testing::ResetRegistry();
    compat_testing::ResetCom();
    compat_testing::FakeFilterMapper::Reset();
    compat_testing::FakeFilterMapper::Install(compat_testing::MapperPresence::V2);
    compat_testing::SetModulePath(modulePath);
}

}  // namespace module_test
