/*
 * Tests the preset store and its JSON form, each in its own temporary folder. Every setting must
 * come back through Save and Load, and choices are stored by their caption texts. Damaged or
 * unreadable files must be reported and left out of List, never partly loaded. Names that would
 * leave the folder are refused, and a write replaces an existing preset only when asked. Bad files
 * are written directly at the store's FileOf path, and settings are compared by their PresetToJson
 * text.
 */
#include "model/preset_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/preset_json.h"
#include "model/preset_name.h"
#include "tests/common/test_env.h"
#include "tests/common/unsized_files.h"

namespace kino::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Settings are compared through their saved documents rather than member by member, so a setting
// missing from the JSON shows up as a difference.
std::string Document(const TOutputSettings& s) { return PresetToJson(s).dump(); }

// Binary mode writes the text byte for byte, so a truncated or padded document reaches the store
// unchanged.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file, so a refused save can be checked to have left the bytes as they were.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- Every setting comes back as it was saved ----

struct TChange {
  // Becomes the generated test's name, so each entry needs a unique name made only of letters,
  // digits or underscores.
  const char* field;
  std::function<void(TOutputSettings&)> apply;
};

class PresetRoundTrip : public ::testing::TestWithParam<TChange> {};

// The change must alter the document; otherwise a setting that is never saved would pass
// unnoticed. Then Save followed by Load must give back the same document.
TEST_P(PresetRoundTrip, EverySettingComesBackAsSaved) {
  test::TempDir dir;
  // The folder starts empty, so a save without overwrite must succeed.
  const TPresetStore store(dir.path().string());
  TOutputSettings saved;
  GetParam().apply(saved);
  ASSERT_NE(Document(saved), Document(TOutputSettings{})) << "the file does not hold the change";
  std::string error;
  ASSERT_EQ(store.Save("p", saved, false, error), TPresetStore::TWrite::Done) << error;
  const auto loaded = store.Load("p", error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(Document(*loaded), Document(saved));
}

// Each entry moves one setting off its default. They include both ends of the format and frame
// size lists, an empty text, a margin that is not a number and the byte text of TextNotUtf8.
const TChange kChanges[] = {
    {"Format", [](TOutputSettings& s) { s.Format = 0; }},
    {"FormatLast", [](TOutputSettings& s) { s.Format = int(kFormats.size()) - 1; }},
    {"Norm", [](TOutputSettings& s) { s.Norm = 2; }},
    {"AudioChannels", [](TOutputSettings& s) { s.AudioChannels = 1; }},
    {"AudioSampleRate", [](TOutputSettings& s) { s.AudioSampleRate = 4; }},
    {"AdjustVolume", [](TOutputSettings& s) { s.AdjustVolume = true; }},
    {"AudioVolume", [](TOutputSettings& s) { s.AudioVolume = "512"; }},
    {"FrameSize", [](TOutputSettings& s) { s.FrameSize = int(kFrameSizes.size()) - 1; }},
    {"FrameRate", [](TOutputSettings& s) { s.FrameRate = 3; }},
    {"AspectRatio", [](TOutputSettings& s) { s.AspectRatio = 2; }},
    {"VideoBitRate", [](TOutputSettings& s) { s.VideoBitRate = "1500"; }},
    {"AudioBitRate", [](TOutputSettings& s) { s.AudioBitRate = ""; }},
    {"FitToSize", [](TOutputSettings& s) { s.FitToSize = true; }},
    {"TargetSizeMB", [](TOutputSettings& s) { s.TargetSizeMB = "7.5"; }},
    {"AudioCodec", [](TOutputSettings& s) { s.AudioCodec = 4; }},
    {"VideoCodec", [](TOutputSettings& s) { s.VideoCodec = 3; }},
    {"Crop", [](TOutputSettings& s) { s.Crop = true; }},
    {"CropMargins", [](TOutputSettings& s) { s.CropMargins = {"1", "2", "3", "x"}; }},
    {"Pad", [](TOutputSettings& s) { s.Pad = true; }},
    {"PadMargins", [](TOutputSettings& s) { s.PadMargins = {"5", "6", "7", "8"}; }},
    {"VideoInputHook", [](TOutputSettings& s) { s.VideoInputHook = true; }},
    {"VideoOutputHook", [](TOutputSettings& s) { s.VideoOutputHook = false; }},
    {"AudioHook", [](TOutputSettings& s) { s.AudioHook = true; }},
    {"VertFlip", [](TOutputSettings& s) { s.VertFlip = true; }},
    {"HoriFlip", [](TOutputSettings& s) { s.HoriFlip = true; }},
    {"Negate", [](TOutputSettings& s) { s.Negate = true; }},
    {"WaterMark", [](TOutputSettings& s) { s.WaterMark = true; }},
    {"Deinterlace", [](TOutputSettings& s) { s.Deinterlace = true; }},
    {"Rotate", [](TOutputSettings& s) { s.Rotate = true; }},
    {"RotateAngle", [](TOutputSettings& s) { s.RotateAngle = "-90"; }},
    {"Brightness", [](TOutputSettings& s) { s.Brightness = true; }},
    {"Contrast", [](TOutputSettings& s) { s.Contrast = true; }},
    {"Saturation", [](TOutputSettings& s) { s.Saturation = true; }},
    {"BrightnessValue", [](TOutputSettings& s) { s.BrightnessValue = -100; }},
    {"ContrastValue", [](TOutputSettings& s) { s.ContrastValue = 100; }},
    {"SaturationValue", [](TOutputSettings& s) { s.SaturationValue = 37; }},
    {"Overwrite", [](TOutputSettings& s) { s.Overwrite = true; }},
    {"OutPath", [](TOutputSettings& s) { s.OutPath = "/srv/out folder/"; }},
    {"TextNotUtf8", [](TOutputSettings& s) { s.VideoBitRate = "\xff\xfe"; }},
};
// The lambda turns each entry's field into its test's name.
INSTANTIATE_TEST_SUITE_P(Settings, PresetRoundTrip, ::testing::ValuesIn(kChanges),
                         [](const auto& p) { return std::string(p.param.field); });

// Applying every change to one object checks that the changes do not disturb each other. The
// members are read back after the dumped text is parsed again.
TEST(PresetJson, AllSettingsAtOnceComeBackMemberByMember) {
  TOutputSettings s;
  for (const TChange& change : kChanges) change.apply(s);
  std::string error;
  const auto back = PresetFromJson(json::parse(PresetToJson(s).dump()), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Format, s.Format);
  EXPECT_EQ(back->FrameSize, s.FrameSize);
  EXPECT_EQ(back->VideoBitRate, s.VideoBitRate);
  EXPECT_EQ(back->TargetSizeMB, s.TargetSizeMB);
  EXPECT_TRUE(back->FitToSize);
  EXPECT_EQ(back->CropMargins.Right, "x");
  EXPECT_EQ(back->PadMargins.Top, "5");
  EXPECT_FALSE(back->VideoOutputHook);
  EXPECT_EQ(back->SaturationValue, 37);
  EXPECT_EQ(back->OutPath, "/srv/out folder/");
}

// Choices are saved as their caption texts, not indexes, under a format marker and a version:
// format 1 is saved as DVD and frame size 27 as its hd720 text.
TEST(PresetJson, ChoicesAreKeptByTheirTexts) {
  TOutputSettings s;
  s.Format = 1;
  s.FrameSize = 27;
  const json document = PresetToJson(s);
  EXPECT_EQ(document["format"], "kinorama-preset");
  EXPECT_EQ(document["version"], kPresetVersion);
  EXPECT_EQ(document["settings"]["outputFormat"], "DVD");
  EXPECT_EQ(document["settings"]["frameSize"], "1280x720 - hd720");
}

// An index outside its list makes PresetToJson throw. Save reports that as Failed, names the
// setting's key in the message and writes nothing into the folder.
TEST(PresetJson, AChoiceOutsideItsListIsNotSaved) {
  TOutputSettings s;
  s.AudioCodec = -1;
  EXPECT_THROW(PresetToJson(s), std::invalid_argument);
  test::TempDir dir;
  std::string error;
  EXPECT_EQ(TPresetStore(dir.path().string()).Save("p", s, false, error),
            TPresetStore::TWrite::Failed);
  EXPECT_NE(error.find("audioCodec"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- Files that are not usable presets are reported and skipped, never half loaded ----

struct TDamage {
  // Becomes the generated test's name.
  const char* name;
  std::function<void(json&)> spoil;  // applied to a good document
  const char* reason;                // part of the message
};

class DamagedPreset : public ::testing::TestWithParam<TDamage> {};

// The damaged document is written directly under the store's file name for "bad", next to a good
// preset saved through the store. Load must fail with a message naming both the preset and the
// reason. List must still return the good name and report that same message once.
TEST_P(DamagedPreset, IsReportedAndSkipped) {
  test::TempDir dir;
  const TPresetStore store(dir.path().string());
  json document = PresetToJson(TOutputSettings{});
  GetParam().spoil(document);
  Write(store.FileOf("bad"), document.dump());
  std::string error;
  ASSERT_EQ(store.Save("good", TOutputSettings{}, false, error), TPresetStore::TWrite::Done);
  EXPECT_FALSE(store.Load("bad", error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_NE(error.find("\"bad\""), std::string::npos) << error;
  const TPresetList list = store.List();
  EXPECT_EQ(list.Names, std::vector<std::string>{"good"});
  ASSERT_EQ(list.Problems.size(), 1u);
  EXPECT_EQ(list.Problems[0], error);
}

// Covers the version checks, the top-level marker and shape, missing and unknown keys, values of
// the wrong JSON type, sliders outside -100..100 or not whole, a margin set missing a side, and an
// output folder that is not absolute.
const TDamage kDamages[] = {
    {"NewerVersion", [](json& d) { d["version"] = kPresetVersion + 1; }, "newer version"},
    {"VersionZero", [](json& d) { d["version"] = 0; }, "version"},
    {"VersionText", [](json& d) { d["version"] = "1"; }, "version"},
    {"NoVersion", [](json& d) { d.erase("version"); }, "\"version\""},
    {"OtherMarker", [](json& d) { d["format"] = "kinorama-queue"; }, "not a preset"},
    {"NotAnObject", [](json& d) { d = json::array({1, 2}); }, "not a preset"},
    {"NoSettings", [](json& d) { d.erase("settings"); }, "\"settings\""},
    {"MissingSetting", [](json& d) { d["settings"].erase("negate"); }, "\"negate\""},
    {"UnknownSetting", [](json& d) { d["settings"]["sharpen"] = true; }, "\"sharpen\""},
    {"UnknownFormat", [](json& d) { d["settings"]["outputFormat"] = "MP5"; }, "\"outputFormat\""},
    {"ChoiceByNumber", [](json& d) { d["settings"]["frameRate"] = 2; }, "\"frameRate\""},
    {"SliderAbove", [](json& d) { d["settings"]["brightnessValue"] = 101; }, "\"brightnessValue\""},
    {"SliderBelow", [](json& d) { d["settings"]["contrastValue"] = -101; }, "\"contrastValue\""},
    {"SliderHuge", [](json& d) { d["settings"]["saturationValue"] = 1e30; }, "\"saturationValue\""},
    {"SliderFraction", [](json& d) { d["settings"]["saturationValue"] = 1.5; }, "\"saturationValue\""},
    {"FlagAsText", [](json& d) { d["settings"]["crop"] = "true"; }, "\"crop\""},
    {"TextAsNumber", [](json& d) { d["settings"]["videoBitRate"] = 200; }, "\"videoBitRate\""},
    {"MarginMissing", [](json& d) { d["settings"]["padMargins"].erase("left"); }, "\"padMargins\""},
    {"RelativeFolder", [](json& d) { d["settings"]["outputFolder"] = "out/"; }, "\"outputFolder\""},
};
INSTANTIATE_TEST_SUITE_P(Files, DamagedPreset, ::testing::ValuesIn(kDamages),
                         [](const auto& p) { return std::string(p.param.name); });

// Ways a file can be refused: as text that will not parse, as too large, or as a thing that is not
// a regular file.
enum class TFileKind { NotJson, Truncated, TooLarge, Folder, Fifo, EndlessDevice };

struct TBadFile {
  const char* name;
  TFileKind kind;
  const char* reason;
};

class UnreadablePreset : public ::testing::TestWithParam<TBadFile> {};

// A fifo with no writer and an endless device must be refused as not regular files, so a load
// neither waits nor keeps reading. Each case leaves List with no names and only the load's
// message.
TEST_P(UnreadablePreset, IsReportedWithoutWaitingOrGrowing) {
  test::TempDir dir;
  const TPresetStore store(dir.path().string());
  const std::string path = store.FileOf("bad");
  const std::string good = PresetToJson(TOutputSettings{}).dump();
  switch (GetParam().kind) {
    case TFileKind::NotJson: Write(path, "settings: mp4\n"); break;
    // Half a document is no longer valid JSON.
    case TFileKind::Truncated: Write(path, good.substr(0, good.size() / 2)); break;
    // A whole document plus the size limit in spaces is still valid JSON but is always over the
    // limit, so only the size check can refuse it.
    case TFileKind::TooLarge: Write(path, good + std::string(kPresetSizeLimit, ' ')); break;
    case TFileKind::Folder: fs::create_directory(path); break;
    case TFileKind::Fifo: ::mkfifo(path.c_str(), 0600); break;  // no writer ever comes
    case TFileKind::EndlessDevice: test::LinkToEndlessDevice(path); break;
  }
  std::string error;
  EXPECT_FALSE(store.Load("bad", error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  const TPresetList list = store.List();
  EXPECT_TRUE(list.Names.empty());
  EXPECT_EQ(list.Problems, std::vector<std::string>{error});
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadablePreset,
    ::testing::Values(TBadFile{"NotJson", TFileKind::NotJson, "not JSON"},
                      TBadFile{"Truncated", TFileKind::Truncated, "not JSON"},
                      TBadFile{"TooLarge", TFileKind::TooLarge, "larger than"},
                      TBadFile{"Folder", TFileKind::Folder, "not a regular file"},
                      TBadFile{"Fifo", TFileKind::Fifo, "not a regular file"},
                      TBadFile{"EndlessDevice", TFileKind::EndlessDevice, "not a regular file"}),
    [](const auto& p) { return std::string(p.param.name); });

// A folder that does not exist yet lists nothing and reports no problem; only loading a name
// reports that preset as missing.
TEST(PresetStore, AMissingPresetOrFolderIsNamed) {
  test::TempDir dir;
  const TPresetStore store(dir.file("not made yet"));
  EXPECT_TRUE(store.List().Names.empty());
  EXPECT_TRUE(store.List().Problems.empty());
  std::string error;
  EXPECT_FALSE(store.Load("Mail", error));
  EXPECT_NE(error.find("no preset \"Mail\""), std::string::npos) << error;
}

// A store with an empty folder must refuse every operation rather than work on names relative to
// the working folder. The test moves into a temporary folder that holds p.json to catch this, then
// restores the previous working folder.
TEST(PresetStore, WithoutAFolderNothingIsTakenFromTheWorkingFolder) {
  test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  Write("p.json", PresetToJson(TOutputSettings{}).dump());
  const TPresetStore store("");
  std::string error;
  EXPECT_FALSE(store.Load("p", error));
  EXPECT_NE(error.find("no configuration folder"), std::string::npos) << error;
  EXPECT_EQ(store.Save("q", TOutputSettings{}, false, error), TPresetStore::TWrite::Failed);
  EXPECT_FALSE(store.Delete("p", error));
  EXPECT_TRUE(store.List().Names.empty());
  EXPECT_TRUE(fs::exists("p.json"));
  EXPECT_FALSE(fs::exists("q.json"));
  fs::current_path(before);
}

// ---- Names ----

struct TNameCase {
  std::string name;
  bool taken;
};

class PresetName : public ::testing::TestWithParam<TNameCase> {};

// The name check and Save must agree. An accepted name saves and lists under the same text. A
// refused name fails with exactly PresetNameProblem's message, before the folder is even created.
TEST_P(PresetName, OnlyNamesThatStayInTheFolderAreTaken) {
  const TNameCase& c = GetParam();
  const std::string problem = PresetNameProblem(c.name);
  EXPECT_EQ(problem.empty(), c.taken) << problem;
  test::TempDir dir;
  const TPresetStore store((dir.path() / "presets").string());
  std::string error;
  EXPECT_EQ(store.Save(c.name, TOutputSettings{}, false, error) == TPresetStore::TWrite::Done,
            c.taken);
  if (!c.taken) {
    EXPECT_EQ(error, problem);
    EXPECT_FALSE(fs::exists(dir.path() / "presets")) << "nothing is written for a refused name";
  } else {
    EXPECT_EQ(store.List().Names, std::vector<std::string>{c.name});
  }
}

// Accepted are spaces inside a name, non-ASCII text, a single dot and exactly the length limit.
// Refused are empty or blank names, separators, double dots anywhere, a leading dot, tab, newline
// and the other special bytes, spaces at either end, and one character over the limit.
INSTANTIATE_TEST_SUITE_P(
    Names, PresetName,
    ::testing::Values(TNameCase{"Mail 8 MB", true}, TNameCase{"Web \xe2\x80\x94 720p", true},
                      TNameCase{"a.b", true}, TNameCase{std::string(kPresetNameLimit, 'n'), true},
                      TNameCase{"", false}, TNameCase{"   ", false}, TNameCase{"a/b", false},
                      TNameCase{"/etc/passwd", false}, TNameCase{"..", false},
                      TNameCase{"a..b", false}, TNameCase{".hidden", false},
                      TNameCase{"tab\there", false}, TNameCase{"line\nbreak", false},
                      TNameCase{"del\x7f", false}, TNameCase{"\xff\xfe", false},
                      TNameCase{" padded", false}, TNameCase{"padded ", false},
                      TNameCase{std::string(kPresetNameLimit + 1, 'n'), false}));

// ---- Writing: whole files, nothing replaced unasked ----

TEST(PresetStore, SavingOverAPresetNeedsTheCallersWord) {
  // Without overwrite, saving over an existing preset gives Exists and keeps its bytes. With
  // overwrite, the new settings replace the old ones.
  test::TempDir dir;
  const TPresetStore store(dir.path().string());
  TOutputSettings first, second;
  second.Format = 0;
  std::string error;
  ASSERT_EQ(store.Save("p", first, false, error), TPresetStore::TWrite::Done) << error;
  const std::string before = Content(store.FileOf("p"));
  EXPECT_EQ(store.Save("p", second, false, error), TPresetStore::TWrite::Exists);
  EXPECT_EQ(Content(store.FileOf("p")), before);
  ASSERT_EQ(store.Save("p", second, true, error), TPresetStore::TWrite::Done) << error;
  EXPECT_EQ(store.Load("p", error)->Format, 0);
  // Only the preset's own file may remain in the folder after the replacing write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

// Rename follows Save's rules: an existing target needs the overwrite flag, the new name must pass
// the name check, and a missing source is named in the error.
TEST(PresetStore, RenameAndDelete) {
  test::TempDir dir;
  const TPresetStore store(dir.path().string());
  TOutputSettings a, b;
  b.Format = 3;
  std::string error;
  ASSERT_TRUE(store.Save("a", a, false, error) == TPresetStore::TWrite::Done);
  ASSERT_TRUE(store.Save("b", b, false, error) == TPresetStore::TWrite::Done);

  EXPECT_EQ(store.Rename("a", "b", false, error), TPresetStore::TWrite::Exists);
  EXPECT_EQ(store.Load("b", error)->Format, 3) << "an existing preset is kept";
  EXPECT_EQ(store.Rename("a", "../a", false, error), TPresetStore::TWrite::Failed);
  EXPECT_EQ(store.Rename("missing", "c", false, error), TPresetStore::TWrite::Failed);
  EXPECT_NE(error.find("no preset \"missing\""), std::string::npos) << error;

  ASSERT_EQ(store.Rename("a", "c", false, error), TPresetStore::TWrite::Done) << error;
  EXPECT_EQ(store.List().Names, (std::vector<std::string>{"b", "c"}));
  // With overwrite, c replaces b, so b now holds a's default format and only one preset remains.
  ASSERT_EQ(store.Rename("c", "b", true, error), TPresetStore::TWrite::Done) << error;
  EXPECT_EQ(store.List().Names, std::vector<std::string>{"b"});
  EXPECT_EQ(store.Load("b", error)->Format, kDefaultFormat);

  // A second delete fails and names the preset; a parent reference is refused as a name.
  EXPECT_TRUE(store.Delete("b", error)) << error;
  EXPECT_FALSE(store.Delete("b", error));
  EXPECT_NE(error.find("no preset \"b\""), std::string::npos) << error;
  EXPECT_FALSE(store.Delete("..", error));
  EXPECT_TRUE(store.List().Names.empty());
}

// List sorts names ignoring letter case, with Alpha placed before alpha, and leaves out the text
// file, which is not a preset.
TEST(PresetStore, ListsByNameWhateverTheLetterCase) {
  test::TempDir dir;
  const TPresetStore store(dir.path().string());
  std::string error;
  for (const char* name : {"beta", "Alpha", "alpha", "Gamma"})
    ASSERT_EQ(store.Save(name, TOutputSettings{}, false, error), TPresetStore::TWrite::Done);
  Write(dir.file("notes.txt"), "not a preset");
  EXPECT_EQ(store.List().Names, (std::vector<std::string>{"Alpha", "alpha", "beta", "Gamma"}));
}

struct TFolderCase {
  const char* configHome;
  const char* home;
  std::string folder;
};

// An absolute configuration folder is used with or without a trailing slash. Otherwise the home
// folder's .config is used. With neither set the result is empty, which the store treats as having
// no configuration folder.
TEST(PresetFolder, FollowsTheConfigurationFolderOfTheUser) {
  const TFolderCase cases[] = {
      {"/cfg", "/home/u", "/cfg/Kinorama/presets"},
      {"/cfg/", "/home/u", "/cfg/Kinorama/presets"},
      {nullptr, "/home/u", "/home/u/.config/Kinorama/presets"},
      {"", "/home/u", "/home/u/.config/Kinorama/presets"},
      {"relative", "/home/u", "/home/u/.config/Kinorama/presets"},  // only a full path counts
      {nullptr, nullptr, ""},
  };
  for (const TFolderCase& c : cases)
    EXPECT_EQ(PresetFolderFor(c.configHome, c.home), c.folder)
        << (c.configHome ? c.configHome : "(unset)");
}

}  // namespace
}  // namespace kino::app
