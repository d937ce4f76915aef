// Traceback entries for failing native operations.
//
// Every failing operation of an analysis module adds an entry naming it by
// its qualified name (package, module, class, method), e.g.
// "pysource._quickbits.CStringTokenizer.InitWith", so a Python traceback
// shows where in native code the exception passed.
#pragma once

#include <Python.h>

namespace zelvo {

// Adds a traceback entry `qualname` to the exception being raised. The name
// must be a string literal (entries are cached by its address). Keeps the
// pending exception as it is; does nothing when none is pending.
void AddTraceback(const char* qualname);
// The same, the entry showing `filename` (a string literal) instead of the
// module's file name: for the entries whose file is a Python module's own.
void AddTraceback(const char* qualname, const char* filename);

// The file name that entries of this module show (set once at module set-up).
void SetTracebackFile(const char* filename);

}  // namespace zelvo
