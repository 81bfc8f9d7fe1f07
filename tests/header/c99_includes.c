/* The public headers compile as C99 with -pedantic: a host written in C includes them as is. */
#include "pcxfilter/pcxfilter.h"
#include "pcxfilter/hostutil.h"

int PcxfilterHeaderIsC99(void)
{
    HostStream stream = {0};
    SaveData save = {0};
    return stream.Read == 0 && save.Row == 0 && SoScanLineId == 30;
}
