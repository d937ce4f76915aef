// The generated headers an importer includes beside the interface header: the
// slot probes and the Python forms of the inline primitives.
#include "golden.h"
#include "golden_classes_probe.h"
#include "golden_forms.h"
