// The six large files the speed comparisons are measured on, made the same byte for byte on
// every run (a fixed-seed generator, no clock, no library whose output may change). Each one
// stands for a kind of file people keep: a photo, a mixed drawing, a scanned page, an EGA
// screen, incompressible noise, a fax batch.
#pragma once

#include "fixtures.h"

struct AnchorFile {
    const char* Name;       // file name, its extension telling PCX from DCX
    const char* Layout;     // in words, for tables
    Bytes (*Make)();
};

extern const AnchorFile AnchorFiles[6];
