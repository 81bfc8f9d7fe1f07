// DecodeLine: one stored line (run-length or plain) from the current stream into LineBuffer,
// all planes, exactly NPlanes x BytesPerLine bytes, missing input read as 0xFF. The inner loop
// of the module; knows nothing of pixels or hosts.
#pragma once

#include "interface/filter_proc.h"

void DecodeLine(FilterProc* proc);
