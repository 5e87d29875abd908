/*
 * Tests the process-wide loader returned by FFLoader: the file names it chooses, where it searches
 * for them, how it binds entries into the av:: table, and how a failed load rolls back. Each
 * fixture test starts from test::LoadMediaLibraries. TearDown then clears every library name and
 * the folder and reloads the encoder set, so a test may unload or rename libraries freely. The
 * folder test runs without the fixture, restores its own settings, and skips itself when the
 * modules are already mapped. Results are checked through Loaded, LoadedFileName and LastErrMsg
 * prefixes, and through dladdr for the file an entry really came from.
 */
#include "media/support/loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <fstream>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

namespace fs = std::filesystem;

// Where the module that defines a bound entry was loaded from.
std::string ModulePathOf(void* entry) {
  // dladdr returns zero when the address lies in no loaded module, and then the empty string makes
  // any path comparison fail.
  Dl_info info{};
  return dladdr(entry, &info) ? info.dli_fname : "";
}

// The directory is fixed, so the copy and symlink tests need the system libraries installed in
// this multiarch folder.
fs::path SystemLibraryPath(TLibrary lib) {
  return fs::path("/usr/lib/x86_64-linux-gnu") / DefaultLibraryFileName(lib);
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
  // Every library index from 0 to kLibraryCount-1 is cast back to TLibrary so that none keeps a
  // test's name. The ASSERT fails the test itself if the default set cannot be restored.
  void TearDown() override {
    TFFLoader& loader = FFLoader();
    for (int i = 0; i < kLibraryCount; ++i) loader.SetLibraryNames(static_cast<TLibrary>(i), "");
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.Load(kEncoderLibraries)) << loader.LastErrMsg();
  }
};

// Each default name is the major version from the headers appended to the soname. LibraryNames
// reports that same default for a library whose name was cleared.
TEST_F(LoaderTest, FileNamesCarryTheHeadersMajorVersions) {
  EXPECT_EQ(DefaultLibraryFileName(avCodec), "libavcodec.so.59");
  EXPECT_EQ(DefaultLibraryFileName(avFilter), "libavfilter.so.8");
  EXPECT_EQ(DefaultLibraryFileName(avUtil), "libavutil.so.57");
  EXPECT_EQ(DefaultLibraryFileName(swResample), "libswresample.so.4");
  EXPECT_EQ(DefaultLibraryFileName(swScale), "libswscale.so.6");
  EXPECT_EQ(FFLoader().LibraryNames(avFormat), "libavformat.so.59");
}

TEST_F(LoaderTest, LoadsTheSetBySystemSearchAndBindsEntries) {
  TFFLoader& loader = FFLoader();
  // Unloading resets the bound entries to null, which the next check relies on.
  loader.Unload(TLibraries::All());
  ASSERT_FALSE(loader.Loaded(avCodec));
  EXPECT_EQ(av::avcodec_open2, nullptr);
  ASSERT_TRUE(loader.Load(kEncoderLibraries)) << loader.LastErrMsg();
  EXPECT_TRUE(loader.Loaded(kEncoderLibraries));
  ASSERT_NE(av::avcodec_version, nullptr);
  // The version word keeps the major number from bit 16 up. For example, 59.37.100 packs to
  // (59<<16)|(37<<8)|100, and shifting right by 16 gives back 59.
  EXPECT_EQ(av::avcodec_version() >> 16, LIBAVCODEC_VERSION_MAJOR);
  EXPECT_EQ(av::avformat_version() >> 16, LIBAVFORMAT_VERSION_MAJOR);
  // The entries that 5.1 no longer has are optional: absent, and the load still succeeds.
  EXPECT_EQ(av::ffurl_register_protocol, nullptr);
  EXPECT_EQ(av::av_lockmgr_register, nullptr);
  // With no folder set, the recorded name is the bare file name handed to the system search, not a
  // full path.
  EXPECT_EQ(loader.LoadedFileName(avCodec), "libavcodec.so.59");
}

// Modules stay mapped once loaded, so this needs a process that has not loaded them yet (ctest
// runs every test in its own process).
TEST(LoaderFolder, LoadsFromAFolderBeforeTheSystem) {
  // RTLD_NOLOAD only returns a handle for a module that is already mapped. The dlclose releases
  // the reference this probe took.
  if (void* loaded = dlopen("libavutil.so.57", RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    GTEST_SKIP() << "the media libraries are already mapped in this process";
  }
  test::TempDir dir;
  for (TLibrary lib : {avUtil, swResample, swScale, avCodec, avFormat})
    fs::copy_file(SystemLibraryPath(lib), dir.path() / DefaultLibraryFileName(lib));
  TFFLoader& loader = FFLoader();
  loader.SetLibraryPath(dir.path().string());
  ASSERT_TRUE(loader.Load(kDecoderLibraries)) << loader.LastErrMsg();
  EXPECT_EQ(loader.LoadedFileName(avCodec), dir.file("libavcodec.so.59"));
  // dladdr proves that the entry was bound from the copy, not merely that the loader recorded the
  // folder path. The av_malloc check does the same for the dependency.
  EXPECT_EQ(ModulePathOf(reinterpret_cast<void*>(av::avcodec_open2)), dir.file("libavcodec.so.59"));
  EXPECT_EQ(ModulePathOf(reinterpret_cast<void*>(av::av_malloc)), dir.file("libavutil.so.57"));
  // The C library is a system library: never looked for in the folder.
  EXPECT_EQ(loader.LoadedFileName(myUtil), "libc.so.6");
  // Without the fixture's TearDown, the test resets the loader itself.
  loader.Unload(TLibraries::All());
  loader.SetLibraryPath("");
}

TEST_F(LoaderTest, AnExplicitNameWithAFolderOverridesLibraryPath) {
  test::TempDir dir;
  // The symlink resolves to the system file, yet the loader reports the path it was given.
  fs::create_symlink(SystemLibraryPath(avUtil), dir.path() / "libavutil.so.57");  // same module
  TFFLoader& loader = FFLoader();
  loader.Unload(TLibraries::All());
  // The explicit name for avutil contains a folder, so it is used as given and this folder is not
  // consulted for it.
  loader.SetLibraryPath("/nonexistent/folder");
  loader.SetLibraryNames(avUtil, dir.file("libavutil.so.57"));
  ASSERT_TRUE(loader.Load(avUtil)) << loader.LastErrMsg();
  EXPECT_EQ(loader.LoadedFileName(avUtil), dir.file("libavutil.so.57"));
  // A folder without the libraries falls back to the system search.
  ASSERT_TRUE(loader.Load(avCodec)) << loader.LastErrMsg();
  EXPECT_EQ(loader.LoadedFileName(avCodec), "libavcodec.so.59");
}

TEST_F(LoaderTest, AMissingMandatoryEntryFailsAndUnloadsTheWholeSet) {
  TFFLoader& loader = FFLoader();
  loader.Unload(TLibraries::All());
  loader.SetLibraryNames(avFormat, STUB_AVFORMAT);
  EXPECT_FALSE(loader.Load(kEncoderLibraries));
  const std::string expected = std::string("Load function avio_read@") + STUB_AVFORMAT + " error: ";
  EXPECT_EQ(loader.LastErrMsg().rfind(expected, 0), 0u) << loader.LastErrMsg();
  EXPECT_GT(loader.LastErrMsg().size(), expected.size());
  // The failure unloads every member of the set, including libraries that had already loaded, and
  // clears their entries, such as avcodec_open2.
  for (TLibrary lib : kEncoderLibraries.Members()) EXPECT_FALSE(loader.Loaded(lib)) << lib;
  EXPECT_EQ(av::avformat_open_input, nullptr);
  EXPECT_EQ(av::avcodec_open2, nullptr);
}

TEST_F(LoaderTest, AFailedSetLeavesEarlierSetsUnloadedToo) {
  TFFLoader& loader = FFLoader();
  loader.Unload(TLibraries::All());
  // Only avfilter gets an unreachable name. The decoder set still loads, so it does not need
  // avfilter.
  loader.SetLibraryNames(avFilter, "/nonexistent/libavfilter-missing.so.8");
  ASSERT_TRUE(loader.Load(kDecoderLibraries)) << loader.LastErrMsg();
  // Loading the encoder set fails on avfilter. The failure also unloads avcodec and avutil, which
  // the decoder set had loaded.
  EXPECT_FALSE(loader.Load(kEncoderLibraries));
  EXPECT_EQ(loader.LastErrMsg().rfind("Load library /nonexistent/libavfilter-missing.so.8 error: ", 0), 0u)
      << loader.LastErrMsg();
  EXPECT_FALSE(loader.Loaded(avCodec));
  EXPECT_FALSE(loader.Loaded(avUtil));
}

TEST_F(LoaderTest, BadLibraryFilesGiveClearMessages) {
  test::TempDir dir;
  // The file has the right name but is not a shared object, so the dynamic loader rejects it and
  // the message carries the full folder path.
  std::ofstream(dir.file("libavutil.so.57")) << "not a library";
  TFFLoader& loader = FFLoader();
  loader.Unload(TLibraries::All());
  loader.SetLibraryPath(dir.path().string());
  EXPECT_FALSE(loader.Load(avUtil));
  EXPECT_EQ(loader.LastErrMsg().rfind("Load library " + dir.file("libavutil.so.57") + " error: ", 0), 0u)
      << loader.LastErrMsg();
  EXPECT_FALSE(loader.Loaded(avUtil));
}

TEST_F(LoaderTest, CheckLibAVNamesTheFirstLibraryNotLoaded) {
  TFFLoader& loader = FFLoader();
  loader.Unload(TLibraries{avFilter, avDevice});
  try {
    // Both avfilter and avdevice are unloaded, yet only avdevice is named: the check stops at the
    // first missing member in the order it checks.
    loader.CheckLibAV(kEncoderLibraries);
    FAIL() << "no error raised";
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "Library avdevice not loaded.");
  }
  // The decoder set contains neither unloaded library, so its check passes.
  EXPECT_NO_THROW(loader.CheckLibAV(kDecoderLibraries));
}

// Each of Load, Unload and Loaded rejects an empty set with an assertion error rather than
// treating it as a no-op.
TEST_F(LoaderTest, EmptySetsAreProgrammingErrors) {
  EXPECT_THROW(FFLoader().Load(TLibraries{}), EAssertionFailed);
  EXPECT_THROW(FFLoader().Unload(TLibraries{}), EAssertionFailed);
  EXPECT_THROW(FFLoader().Loaded(TLibraries{}), EAssertionFailed);
}

TEST_F(LoaderTest, RenamingALibraryUnloadsIt) {
  TFFLoader& loader = FFLoader();
  ASSERT_TRUE(loader.Load(avFilter));
  // Setting a name unloads the library even when the name equals its default file name.
  loader.SetLibraryNames(avFilter, "libavfilter.so.8");
  EXPECT_FALSE(loader.Loaded(avFilter));
  EXPECT_EQ(loader.LibraryNames(avFilter), "libavfilter.so.8");
}

}  // namespace
}  // namespace kino
