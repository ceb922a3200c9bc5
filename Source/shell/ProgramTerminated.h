#pragma once
// Raised when the program has to end at once while the main window is being created; the
// program entry catches it and ends with a failure code. It deliberately derives from no
// standard exception, so that handlers for ordinary failures never swallow it.

struct EProgramTerminated {};
