// The format context's I/O callbacks are called by C code: an allocation that fails inside them
// must come back as an error code, never as an exception. The test program's operator new fails
// on demand (in the thread that asks) to show it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "tests/common/test_env.h"

namespace {
thread_local bool gFailAllocations = false;
}  // namespace

void* operator new(std::size_t size) {
  if (gFailAllocations) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return gFailAllocations ? nullptr : std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kino {
namespace {

// Allocations in this thread fail while it lives.
struct TFailAllocations {
  TFailAllocations() { gFailAllocations = true; }
  ~TFailAllocations() { gFailAllocations = false; }
};

TEST(UnicodeIO, AllocationFailuresInTheOpenCallbackAreErrorCodes) {
  test::LoadMediaLibraries();
  test::TempDir dir;
  const std::string file = dir.file("a-name-longer-than-a-short-string.bin");
  AVFormatContext* ctx = av::avformat_alloc_context();
  ASSERT_NE(ctx, nullptr);
  ctx->url = av::av_strdup("");  // the library's opener compares names with it
  InstallUnicodeIO(ctx);
  for (const std::string& url : {std::string(kUnicodePrefix) + file, "file:" + file}) {
    SCOPED_TRACE(url);
    AVIOContext* pb = nullptr;
    int ret = 0;
    {
      TFailAllocations failing;
      ret = ctx->io_open(ctx, &pb, url.c_str(), AVIO_FLAG_WRITE, nullptr);
    }
    // The library's own opener allocates with C functions and may succeed.
    if (url.rfind(kUnicodePrefix, 0) == 0) {
      EXPECT_EQ(ret, AVERROR(ENOMEM));
      EXPECT_EQ(pb, nullptr);
    }
    if (pb) ctx->io_close2(ctx, pb);
  }
  // Without the failure both open.
  AVIOContext* pb = nullptr;
  ASSERT_EQ(ctx->io_open(ctx, &pb, (kUnicodePrefix + file).c_str(), AVIO_FLAG_WRITE, nullptr), 0);
  EXPECT_EQ(ctx->io_close2(ctx, pb), 0);
  av::avformat_free_context(ctx);
}

}  // namespace
}  // namespace kino
