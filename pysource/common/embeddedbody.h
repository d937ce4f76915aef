// The Python part of a stand-in module, compiled in by the build
// (tools/gen/gen_pybody.py): its source, and its code compiled at build time
// by the interpreter the module is built for, one marshalled code object per
// optimisation level (python, -O, -OO).
#pragma once

#include <Python.h>

#include <cstddef>

namespace zelvo {

struct CompiledBody {
  const char* source;
  const char* filename;  // the name the code was compiled under
  long magic;            // the bytecode magic number of the interpreter that compiled it
  struct {
    const unsigned char* data;
    size_t size;
  } code[3];
};

// Runs `code` in a namespace of its own named as `module`, sets what its
// __all__ names on `module`, and returns the namespace (null with an
// exception set): the step RunModuleSource takes after compiling.
PyObject* RunModuleCode(PyObject* module, PyObject* code);

// RunModuleSource of the body: the code compiled at build time for the
// running interpreter's optimisation level when it was compiled under
// `filename` by an interpreter of the same bytecode, else its source.
PyObject* RunModuleSource(PyObject* module, const CompiledBody& body, const char* filename);

}  // namespace zelvo
