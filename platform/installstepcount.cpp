#include "platform/installstepend.h"
#include "platform/installsteps.h"

#include <atomic>
#include <cerrno>

// The counting of the installation's steps and the injection of their faults, the same on every system.
namespace platform {

namespace {

constexpr size_t kKinds = static_cast<size_t>(EStepKind::Sync) + 1;
std::atomic<long> g_taken[kKinds] = {};
std::atomic<long> g_faultAt{0}; // the count of g_faultKind at which the fault strikes; 0: none
std::atomic<int> g_faultKind{0};
std::atomic<int> g_fault{static_cast<int>(EStepFault::Refused)};

} // namespace

void InjectStepFaultForTesting(EStepKind kind, long nth, EStepFault fault)
{
    g_faultAt = 0;
    g_fault = static_cast<int>(fault);
    g_faultKind = static_cast<int>(kind);
    g_faultAt = nth > 0 ? g_taken[static_cast<size_t>(kind)] + nth : 0;
}

long StepsTaken(EStepKind kind)
{
    return g_taken[static_cast<size_t>(kind)];
}

bool Step(EStepKind kind)
{
    ++g_taken[static_cast<size_t>(EStepKind::Any)];
    if (kind != EStepKind::Any)
        ++g_taken[static_cast<size_t>(kind)];
    const long faultAt = g_faultAt;
    if (faultAt == 0 || g_taken[static_cast<size_t>(g_faultKind.load())] != faultAt)
        return true;
    g_faultAt = 0;
    const auto fault = static_cast<EStepFault>(g_fault.load());
    switch (fault) {
    case EStepFault::Refused:
        errno = EACCES;
        return false;
    case EStepFault::NoSpace:
        errno = ENOSPC;
        return false;
    case EStepFault::Kill:
    case EStepFault::Terminate:
        EndProcessAtStep(fault == EStepFault::Kill);
        break;
    }
    return true;
}

} // namespace platform
