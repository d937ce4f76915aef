// declprobe's CTornDown (declprobe.decl): it writes its own part of its
// lifetime into recordbase's log, through the function recordbase publishes,
// beside what its base writes there.
#include <Python.h>

#include "declprobe_classes_impl.h"
#include "runtime.h"

namespace declprobe {
namespace {

void Record(const char* what) { recordbase::gRecordbase.Record(what); }

}  // namespace

int CTornDown_Init(CTornDown* self, PyObject* held) {
  Record("init");
  zelvo::SetRef(self->fHeld, held);
  return 0;
}

int CTornDown_Traverse(CTornDown*, visitproc, void*) {
  Record("traverse");
  return 0;
}

void CTornDown_Clear(CTornDown*) { Record("clear"); }

void CTornDown_Release(CTornDown*) { Record("release"); }

}  // namespace declprobe
