/*
 * Tests how file names pass between the program and the media library: image detection by
 * extension, the conversions that could wrap a name in the unicode protocol, and the protocol's
 * open, read, seek, write and close callbacks used for a prefixed name. The callbacks all work on
 * one TUnicodeContext from UnicodeOpen until UnicodeClose. Cyrillic paths check that non-ASCII
 * names reach their files unchanged.
 */
#include "media/support/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/support/entry_tables.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

TEST(FileNames, ImageNamesByExtension) {
  // Only the last extension counts, compared without case, and a dot in a folder name is not an
  // extension.
  const std::pair<const char*, bool> table[] = {
      {"a.PNG", true},         {"dir.x/img%03d.png", true}, {"clip.mp4", false},
      {"noextension", false},  {"x.jpeg", true},            {"x.yuv10", true},
      {"x.xwd", true},         {"photo.jpg.mkv", false}};
  for (auto [name, image] : table) EXPECT_EQ(IsImageFileName(name), image) << name;
}

TEST(FileNames, NamesAreNeverWrappedOnThisPlatform) {
  test::LoadMediaLibraries();
  // With the protocol unavailable, every name below, non-ASCII or URL, is handed to the library
  // unchanged.
  EXPECT_FALSE(UnicodeProtocolAvailable());
  for (const char* name : {"/v/клип.mp4", "/фото/img%03d.png", "/v/plain.png", "http://host/a.png"})
    EXPECT_EQ(FileNameToLibrary(name), name);
  EXPECT_EQ(FileNameFromLibrary("/фото/img%03d.png"), "/фото/img%03d.png");
  // A null name from the library becomes an empty string.
  EXPECT_EQ(FileNameFromLibrary(nullptr), "");
}

TEST(FileNames, UrlsNeverNeedTheProtocol) {
  // A lowercase http or udp scheme keeps the name out of the protocol, whatever bytes follow it.
  EXPECT_FALSE(NeedsUnicodeProtocol("http://host/\xff.png"));
  EXPECT_FALSE(NeedsUnicodeProtocol("udp://x"));
  EXPECT_TRUE(NeedsUnicodeProtocol("/bad/\xff.png"));   // does not survive the code page
  // Valid non-ASCII text in a path does not need the protocol either.
  EXPECT_FALSE(NeedsUnicodeProtocol("/фото/a.png"));
  EXPECT_TRUE(NeedsUnicodeProtocol("HTTP://\xff"));      // scheme letters are compared exactly
}

TEST(FileNames, ProtocolOperationsReadSeekAndLeaveTheFileIntact) {
  test::TempDir dir;
  // Ten bytes under a Cyrillic name, read back below through the prefixed name.
  const std::string path = dir.file("данные.bin");
  std::ofstream(path, std::ios::binary) << "0123456789";
  TUnicodeContext ctx;
  ASSERT_EQ(UnicodeOpen(&ctx, (kUnicodePrefix + path).c_str(), AVIO_FLAG_READ), 0);
  // AVSEEK_SIZE reports the file length without moving the position.
  EXPECT_EQ(UnicodeSeek(&ctx, 0, AVSEEK_SIZE), 10);
  EXPECT_EQ(UnicodeSeek(&ctx, 4, SEEK_SET), 4);
  unsigned char buf[16] = {};
  EXPECT_EQ(UnicodeRead(&ctx, buf, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "456");
  // Two bytes before the end of a ten-byte file is offset 8, so the next read returns only the two
  // bytes left and the one after it returns 0.
  EXPECT_EQ(UnicodeSeek(&ctx, -2, SEEK_END), 8);
  EXPECT_EQ(UnicodeRead(&ctx, buf, 16), 2);
  EXPECT_EQ(UnicodeRead(&ctx, buf, 16), 0);
  EXPECT_EQ(UnicodeWrite(&ctx, buf, 1), -1);  // opened for reading
  UnicodeClose(&ctx);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  // A missing file gives -2, the negative of ENOENT.
  EXPECT_EQ(UnicodeOpen(&ctx, (kUnicodePrefix + dir.file("missing")).c_str(), AVIO_FLAG_READ), -2);
}

TEST(FileNames, ProtocolWriteCreatesAndTruncates) {
  test::TempDir dir;
  const std::string path = dir.file("out.bin");
  // Eleven bytes that opening for writing must truncate.
  std::ofstream(path) << "old content";
  TUnicodeContext ctx;
  ASSERT_EQ(UnicodeOpen(&ctx, (kUnicodePrefix + path).c_str(), AVIO_FLAG_WRITE), 0);
  const unsigned char data[] = {'n', 'e', 'w'};
  EXPECT_EQ(UnicodeWrite(&ctx, data, 3), 3);
  UnicodeClose(&ctx);
  // Only the three new bytes remain.
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
}

TEST(FileNames, APrefixedNameOpensThroughTheFormatContext) {
  test::LoadMediaLibraries();
  // The prefixed name goes to OpenInputUnicodeAware, which opens it for the format context.
  const std::string name = kUnicodePrefix + test::MediaFile("клип.mp4");
  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(OpenInputUnicodeAware(&ctx, name.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(av::avformat_find_stream_info(ctx, nullptr), 0);
  EXPECT_EQ(ctx->nb_streams, 2u);
  CloseInputUnicodeAware(&ctx);
  // Closing resets the caller's pointer to null.
  EXPECT_EQ(ctx, nullptr);
  const std::string missing = kUnicodePrefix + test::MediaFile("missing.mp4");
  // A failed open returns the library's ENOENT error and leaves the pointer null.
  EXPECT_EQ(OpenInputUnicodeAware(&ctx, missing.c_str(), nullptr, nullptr), AVERROR(ENOENT));
  EXPECT_EQ(ctx, nullptr);
}

TEST(FileNames, ImageSequencesInNonAsciiFoldersOpenDirectly) {
  test::LoadMediaLibraries();
  test::TempDir dir;
  const auto folder = dir.path() / "фото";
  std::filesystem::create_directory(folder);
  for (int i = 1; i <= 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img%03d.png", i);
    std::filesystem::copy_file(test::MediaDir() / "png_seq" / name, folder / name);
  }
  // The pattern keeps its %03d, so the library numbers the three files itself.
  const std::string pattern = FileNameToLibrary((folder / "img%03d.png").string());
  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(av::avformat_open_input(&ctx, pattern.c_str(), nullptr, nullptr), 0);
  // The URL the library stored maps back to the same path.
  EXPECT_EQ(FileNameFromLibrary(ctx->url), (folder / "img%03d.png").string());
  av::avformat_close_input(&ctx);
}

}  // namespace
}  // namespace kino
