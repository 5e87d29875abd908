/*
 * Converts TOutputSettings to and from a versioned JSON document through tables of member
 * pointers, one table for each kind of value, so writing, reading and the check for unknown keys
 * all walk the same lists. PresetToJson writes each choice as its item text, each text through
 * BytesToJson and the margins as nested objects of four sides. PresetFromJson checks the header,
 * then SettingsFrom reads every table in turn and demands every key. Every fault below is raised
 * as EBadPreset, or as a library exception, and caught once at the top, where its message becomes
 * the error text.
 */
#include "model/preset_json.h"

#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <stdexcept>

#include "model/json_bytes.h"

namespace kino::app {
namespace {

using nlohmann::json;

// Key names the JSON key, Member points to the int that holds the chosen index, and Items holds
// the texts that stand for the indexes, so index i is written as Items[i].
struct TChoiceField {
  const char* Key;
  int TOutputSettings::*Member;
  std::span<const std::string_view> Items;
};
struct TFlagField {
  const char* Key;
  bool TOutputSettings::*Member;
};
struct TTextField {
  const char* Key;
  std::string TOutputSettings::*Member;
};
struct TNumberField {
  const char* Key;
  int TOutputSettings::*Member;
  // Min and Max bound the value inclusively, on reading only.
  int Min, Max;
};
struct TMarginsField {
  const char* Key;
  TMargins TOutputSettings::*Member;
};
// One side of a TMargins; MarginsFrom requires an object with exactly these four keys.
struct TSide {
  const char* Key;
  std::string TMargins::*Member;
};

// Adding a row to any of these tables makes its key written, required on reading and known to
// CheckKnownKeys at once, so a preset file saved before that key existed no longer loads, because
// it lacks the key.
const TChoiceField kChoices[] = {
    {"outputFormat", &TOutputSettings::Format, kFormats},
    {"norm", &TOutputSettings::Norm, kNorms},
    {"audioChannels", &TOutputSettings::AudioChannels, kAudioChannels},
    {"audioSampleRate", &TOutputSettings::AudioSampleRate, kSampleRates},
    {"frameSize", &TOutputSettings::FrameSize, kFrameSizes},
    {"frameRate", &TOutputSettings::FrameRate, kFrameRates},
    {"aspectRatio", &TOutputSettings::AspectRatio, kAspectRatios},
    {"audioCodec", &TOutputSettings::AudioCodec, kAudioCodecs},
    {"videoCodec", &TOutputSettings::VideoCodec, kVideoCodecs},
};
const TFlagField kFlags[] = {
    {"adjustVolume", &TOutputSettings::AdjustVolume},
    {"fitToSize", &TOutputSettings::FitToSize},
    {"crop", &TOutputSettings::Crop},
    {"pad", &TOutputSettings::Pad},
    {"videoInputHook", &TOutputSettings::VideoInputHook},
    {"videoOutputHook", &TOutputSettings::VideoOutputHook},
    {"audioHook", &TOutputSettings::AudioHook},
    {"vertFlip", &TOutputSettings::VertFlip},
    {"horiFlip", &TOutputSettings::HoriFlip},
    {"negate", &TOutputSettings::Negate},
    {"waterMark", &TOutputSettings::WaterMark},
    {"deinterlace", &TOutputSettings::Deinterlace},
    {"rotate", &TOutputSettings::Rotate},
    {"brightness", &TOutputSettings::Brightness},
    {"contrast", &TOutputSettings::Contrast},
    {"saturation", &TOutputSettings::Saturation},
    {"overwrite", &TOutputSettings::Overwrite},
};
// As typed in the dialog: the option strings take them as they are.
const TTextField kTexts[] = {
    {"audioVolume", &TOutputSettings::AudioVolume},
    {"videoBitRate", &TOutputSettings::VideoBitRate},
    {"audioBitRate", &TOutputSettings::AudioBitRate},
    {"targetSizeMB", &TOutputSettings::TargetSizeMB},
    {"rotateAngle", &TOutputSettings::RotateAngle},
};
const TNumberField kNumbers[] = {
    {"brightnessValue", &TOutputSettings::BrightnessValue, -100, 100},
    {"contrastValue", &TOutputSettings::ContrastValue, -100, 100},
    {"saturationValue", &TOutputSettings::SaturationValue, -100, 100},
};
const TMarginsField kMargins[] = {
    {"cropMargins", &TOutputSettings::CropMargins},
    {"padMargins", &TOutputSettings::PadMargins},
};
const TSide kSides[] = {{"top", &TMargins::Top},
                        {"bottom", &TMargins::Bottom},
                        {"left", &TMargins::Left},
                        {"right", &TMargins::Right}};
// Kept out of the tables because it fills OutPath and is checked by OutputFolder rather than by
// kind.
constexpr const char* kOutputFolder = "outputFolder";

// Raised for the first thing a document holds wrong; its text says what.
struct EBadPreset : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws EBadPreset naming the key when it is absent, so one missing setting ends the whole read
// instead of leaving a default in place.
const json& Field(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw EBadPreset(std::string("it lacks \"") + key + "\"");
  return *it;
}

// Matches by exact text; a value that is not a string, or a text no item equals, throws with the
// value as dumped, e.g. "frameSize" is not one of its choices: 42.
int ChoiceIndex(const json& value, const TChoiceField& field) {
  if (value.is_string())
    for (size_t i = 0; i < field.Items.size(); ++i)
      if (field.Items[i] == value.get<std::string>()) return static_cast<int>(i);
  throw EBadPreset(std::string("\"") + field.Key + "\" is not one of its choices: " + value.dump());
}

// Turns any failure of BytesFromJson into EBadPreset naming key, so callers deal with one kind of
// error.
std::string Text(const json& value, const std::string& key) {
  try {
    return BytesFromJson(value);
  } catch (const std::exception&) {
    throw EBadPreset("\"" + key + "\" is not a text");
  }
}

// A folder ending in '/' that does not hang on the working folder, or "beside the input".
std::string OutputFolder(const json& value) {
  const std::string folder = Text(value, kOutputFolder);
  // The size test refuses "/" alone, whose front and back are the same character; "/home/a/"
  // passes, while "out/" and "/home/a" fail the front or back test.
  if (folder == kSameAsInput || (folder.size() > 1 && folder.front() == '/' && folder.back() == '/'))
    return folder;
  throw EBadPreset(std::string("\"") + kOutputFolder + "\" is neither a full folder name nor " +
                   std::string(kSameAsInput));
}

// Rebuilt from the same tables the reader walks on every call; a key outside them is refused
// rather than ignored.
void CheckKnownKeys(const json& settings) {
  std::set<std::string> known{kOutputFolder};
  for (const auto& f : kChoices) known.insert(f.Key);
  for (const auto& f : kFlags) known.insert(f.Key);
  for (const auto& f : kTexts) known.insert(f.Key);
  for (const auto& f : kNumbers) known.insert(f.Key);
  for (const auto& f : kMargins) known.insert(f.Key);
  for (const auto& item : settings.items())
    if (!known.count(item.key())) throw EBadPreset("it holds an unknown setting \"" + item.key() + "\"");
}

TMargins MarginsFrom(const json& value, const std::string& key) {
  // With exactly four members required, a wrong key such as "middle" in place of "top" shows up as
  // a missing side; any error about a side names the margins key, not the side.
  if (!value.is_object() || value.size() != std::size(kSides))
    throw EBadPreset("\"" + key + "\" is not four margins");
  TMargins margins;
  for (const TSide& side : kSides) margins.*side.Member = Text(Field(value, side.Key), key);
  return margins;
}

// Unknown keys are checked before any value is read, so an unknown key is the fault that gets
// reported even when values are also wrong.
TOutputSettings SettingsFrom(const json& settings) {
  if (!settings.is_object()) throw EBadPreset("its settings are not an object");
  CheckKnownKeys(settings);
  TOutputSettings s;
  for (const auto& f : kChoices) s.*f.Member = ChoiceIndex(Field(settings, f.Key), f);
  for (const auto& f : kFlags) {
    const json& value = Field(settings, f.Key);
    if (!value.is_boolean()) throw EBadPreset(std::string("\"") + f.Key + "\" is not true or false");
    s.*f.Member = value.get<bool>();
  }
  for (const auto& f : kTexts) s.*f.Member = Text(Field(settings, f.Key), f.Key);
  for (const auto& f : kNumbers) {
    const json& value = Field(settings, f.Key);
    // The value is compared as long long before get<int> narrows it, so 4294967396 is refused
    // instead of wrapping into range; a float such as 10.0 fails is_number_integer.
    if (!value.is_number_integer() || value.get<long long>() < f.Min || value.get<long long>() > f.Max)
      throw EBadPreset(std::string("\"") + f.Key + "\" is not a whole number from " +
                       std::to_string(f.Min) + " to " + std::to_string(f.Max));
    s.*f.Member = value.get<int>();
  }
  for (const auto& f : kMargins) s.*f.Member = MarginsFrom(Field(settings, f.Key), f.Key);
  s.OutPath = OutputFolder(Field(settings, kOutputFolder));
  return s;
}

void CheckHeader(const json& document) {
  // value yields null when "format" is absent, so a document without it is refused the same way as
  // one carrying another marker; the is_object test runs first, because value throws on a
  // non-object.
  if (!document.is_object() || document.value("format", json()) != kPresetMarker)
    throw EBadPreset("it is not a preset of this program");
  const json& version = Field(document, "version");
  if (!version.is_number_integer() || version.get<long long>() < 1)
    throw EBadPreset("its version is not a positive whole number");
  // A version below 1 counts as malformed; only a version above kPresetVersion gets the "newer"
  // message, e.g. 2 while kPresetVersion is 1.
  if (version.get<long long>() > kPresetVersion)
    throw EBadPreset("it was saved by a newer version of Kinorama (preset version " +
                     version.dump() + ")");
}

}  // namespace

json PresetToJson(const TOutputSettings& s) {
  json settings = json::object();
  for (const auto& f : kChoices) {
    const int index = s.*f.Member;
    // An index of -1, or one at or past the end of the list, has no text to write, so it is
    // refused instead of being saved as something the reader would reject.
    if (index < 0 || static_cast<size_t>(index) >= f.Items.size())
      throw std::invalid_argument(std::string("no choice is made for \"") + f.Key + "\"");
    settings[f.Key] = std::string(f.Items[static_cast<size_t>(index)]);
  }
  for (const auto& f : kFlags) settings[f.Key] = s.*f.Member;
  for (const auto& f : kTexts) settings[f.Key] = BytesToJson(s.*f.Member);
  for (const auto& f : kNumbers) settings[f.Key] = s.*f.Member;
  for (const auto& f : kMargins)
    for (const TSide& side : kSides) settings[f.Key][side.Key] = BytesToJson(s.*f.Member.*side.Member);
  settings[kOutputFolder] = BytesToJson(s.OutPath);
  // The settings sit under "settings" beside the marker and the version, the layout that
  // CheckHeader and PresetFromJson expect.
  return {{"format", kPresetMarker}, {"version", kPresetVersion}, {"settings", settings}};
}

// error is written only on failure; catching json::exception as well turns any library type error
// into an error text instead of letting it escape.
std::optional<TOutputSettings> PresetFromJson(const json& document, std::string& error) {
  try {
    CheckHeader(document);
    return SettingsFrom(Field(document, "settings"));
  } catch (const EBadPreset& e) {
    error = e.what();
  } catch (const json::exception& e) {
    error = e.what();
  }
  return std::nullopt;
}

}  // namespace kino::app
