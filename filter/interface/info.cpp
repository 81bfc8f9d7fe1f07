// VwGetInfo: the numbered information queries, FormatTable and the module's build stamp.
#include "interface/format_table.h"

#include <cstring>

namespace {

// Copying bytes rather than storing through a cast pointer lets answer have any alignment; the
// value lands in the machine's own byte order.
void PutWord(void* answer, uint16_t value) { std::memcpy(answer, &value, sizeof value); }
void PutDword(void* answer, uint32_t value) { std::memcpy(answer, &value, sizeof value); }

// "Mmm dd yyyy" and "hh:mm:ss": the compiler's own forms, fixed when the module is built.
constexpr char BuildDate[12] = __DATE__;
constexpr char BuildTime[9] = __TIME__;
static_assert(sizeof(__DATE__) == 12 && sizeof(__TIME__) == 9);

} // namespace

// The id alone fixes how many bytes are written, and no buffer size is passed: the caller must
// have room for the longest answer, the 12 bytes of the build date.
extern "C" PCXFILTER_API int32_t VwGetInfo(void* answer, uint16_t id)
{
    switch (id) {
    case InfoSaveDataSize: PutWord(answer, sizeof(SaveData)); break;
    // 184 with 64-bit addresses, 148 with 32-bit ones.
    case InfoFilterOwnSize: PutWord(answer, FilterOwnSize); break;
    case InfoFixed3: PutWord(answer, 0); break;
    case InfoFixed4: PutWord(answer, 400); break;
    case InfoFixed5: PutWord(answer, 440); break;
    case InfoFileIdCount: PutWord(answer, uint16_t(std::size(FormatTable))); break;
    case InfoFileIds:
        // Ids are packed two bytes apart, so three rows fill bytes 0 to 5.
        for (size_t row = 0; row < std::size(FormatTable); ++row)
            PutWord(static_cast<uint8_t*>(answer) + 2 * row, FormatTable[row].FileId);
        break;
    // The sizeof copies include the terminating zero.
    case InfoBuildDate: std::memcpy(answer, BuildDate, sizeof BuildDate); break;
    case InfoBuildTime: std::memcpy(answer, BuildTime, sizeof BuildTime); break;
    case InfoFixed10: PutWord(answer, 0); break;
    case InfoFixed11: PutWord(answer, 0); break;
    case InfoByteOrderMark: PutDword(answer, 0x12345678); break;
    case InfoFixed13: PutDword(answer, 0); break;
    // An unknown id leaves answer untouched.
    default: return 0;
    }
    return 1;
}
