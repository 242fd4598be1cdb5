// Memory running out in the window: each command that allocates ends with a message that
// names what could not be done, and the window keeps what it had. The points below are
// where the window's commands allocate as they go; a test sets a hook there that throws
// std::bad_alloc as a failed allocation would.
#pragma once

#include <QString>

namespace app {

enum class FaultPoint {
    Run,      // at each checkpoint of a run
    Find,     // at each step of a search
    Save,     // at each piece of a save
    Tooltip,  // as the land tiles behind a pair are counted
};

using FaultHook = void (*)(FaultPoint);
// Null but in tests.
inline FaultHook faultHook = nullptr;

inline void faultPoint(FaultPoint point)
{
    if (faultHook) [[unlikely]]
        faultHook(point);
}

// The message for memory that ran out while doing what: "Out of memory while WHAT."
inline QString outOfMemory(const QString& what) { return QStringLiteral("Out of memory while %1.").arg(what); }

}  // namespace app
