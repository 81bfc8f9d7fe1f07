/* hostutil.h: the host utility library's option store, process-wide and safe from several
   threads. The module reads options 111 (ReadBufferOption) and 112 (DeliverRgbaOption, both in
   pcxfilter.h) from it at each VwLocalUp; hosts set them. Being process-wide, an option set by
   one host is seen by every other in the process: set it just before your own VwLocalUp. */
#ifndef PCXFILTER_HOSTUTIL_H
#define PCXFILTER_HOSTUTIL_H

#include <stdint.h>

/** @file hostutil.h
    @brief The option store of the host utility library (libhostutil.so, hostutil.dll), shared
    by hosts and the module within one process. */

/** Marks the library's exported functions. */
#if defined(_WIN32)
#  if defined(HOSTUTIL_BUILDING)
#    define HOSTUTIL_API __declspec(dllexport)
#  else
#    define HOSTUTIL_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define HOSTUTIL_API __attribute__((visibility("default")))
#else
#  define HOSTUTIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Copies the option's value into result (at most *size bytes) and sets *size to the value's
    length; returns 0, or nonzero when the option is not set (result and *size untouched). */
HOSTUTIL_API int32_t UTGetGlobalOption(uint32_t option, void *result, uint32_t *size);
/** Sets the option to size bytes from value (copied); value NULL or size 0 removes it.
    Returns 0. Options the module reads: ReadBufferOption and DeliverRgbaOption (pcxfilter.h),
    each a little-endian uint32_t, read at every VwLocalUp. */
HOSTUTIL_API int32_t UTSetGlobalOption(uint32_t option, const void *value, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* PCXFILTER_HOSTUTIL_H */
