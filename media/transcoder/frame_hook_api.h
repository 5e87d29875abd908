/* What a frame-hook module exports (-vhook "module|arg|..."). Plain C so that modules can be
 * written in C and built on their own: a module is a shared library with these three functions.
 *
 *   int  Configure(void** ctxp, int argc, char* argv[]);  optional with one word, required with
 *        more; argv[0] is the module's name as written, then its arguments; non-zero refuses.
 *   void Process(void* ctx, KrHookPicture* picture, int pix_fmt, int width, int height,
 *                int64_t pts);  required; changes the decoded picture in place (pix_fmt is the
 *        libraries' pixel format number, pts the input stream's time in microseconds).
 *   void Release(void* ctx);  optional; called once when the task ends.
 *
 * The picture's planes belong to the task: write inside them, never keep them. Process runs in
 * the thread of the task that loaded the module; modules used by several tasks at once must
 * keep their state in ctx. */
#ifndef KINORAMA_FRAME_HOOK_API_H
#define KINORAMA_FRAME_HOOK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KrHookPicture {
  uint8_t* data[8];
  int linesize[8];
} KrHookPicture;

typedef int (*KrHookConfigureFn)(void** ctxp, int argc, char* argv[]);
typedef void (*KrHookProcessFn)(void* ctx, KrHookPicture* picture, int pix_fmt, int width,
                                int height, int64_t pts);
typedef void (*KrHookReleaseFn)(void* ctx);

#ifdef __cplusplus
}
#endif

#endif
