// The output options dialog: the user's choices for one added file, the source's information,
// its preview and the clip range. One instance lives for the application, so every control
// keeps the last choice from one file to the next.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

#include "model/clip.h"
#include "model/fit_estimate.h"
#include "model/job_list.h"
#include "model/output_settings.h"
#include "media/decoder/ff_decoder.h"
#include "media/decoder/frame_scrubber.h"
#include "media/encoder/encoder_types.h"

class QButtonGroup;
class QGroupBox;
namespace Ui { class TfrmOption; }

namespace kino::app {

class TfrmOption : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmOption(QWidget* parent = nullptr);
  ~TfrmOption() override;

  // Takes a newly opened source file (borrowed: the caller closes it after the dialog).
  void SetDecoder(TFFDecoder* decoder);
  TOutputOptions OutputOptions() const;
  TInputOptions InputOptions() const;
  // With "Target Size (MB)": the size the output must fit into and the plan of its rates.
  TFitGoal FitGoal() const;

  // The controls as a plain value, and back.
  TOutputSettings Settings() const;
  void ApplySettings(const TOutputSettings& settings);
  // What the machine answers (tests give their own).
  void SetBuildEnvironment(const TBuildEnvironment& env) { FEnv = env; FEnvSet = true; }
  // Output names that count as taken besides existing files: queued jobs make theirs only
  // when they run.
  void SetNameTaken(std::function<bool(const std::string&)> taken) { FNameTaken = std::move(taken); }
  const TClipState& Clip() const { return FClip; }
  // The file's place among the files being added (1-based): named in the title, and with
  // files left the choice to use this answer for them too (unchecked every time).
  void SetPlace(int place, int count);
  bool UseForRemaining() const;
  std::int64_t CurrentPTS() const { return FCurrentPTS; }
  int SliderSteps() const { return FFrames; }
  // The slider position whose picture is shown, once no move waits to be handled (the one
  // shown at once while the slider moves is the nearest picture already decoded).
  bool ShowsPosition(int position) const {
    return !FStepQueued && FLastPosition == position && FShownRequest == FLastRequest;
  }
  // The size line for the current settings (bit rates, or the target size).
  TSizeEstimate SizeEstimate() const;

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BindEnablingRules();
  void ApplyFormatControls();
  void ResetClip(bool full);
  void UpdateTrackBar();
  void NextFrame();
  void ShowCurrentFrame();
  void ShowTime(std::int64_t pts, bool moveSlider = true);
  void ShowScrubbed(const TScrubPicture& picture);
  void Scrubbed(int scrubbing, const TScrubPicture& picture);
  void StopScrubbing();
  QImage ShownPicture() const;
  const TBitmap& Shown() const { return FScrubbedShown ? *FScrubbedShown : FBitmap; }
  void TrackBar1Change();
  void StepTo(int position);
  void btnStartTimeClick();
  void btnEndTimeClick();
  void btnOutPathClick();
  void Image1Click();
  void UpdateCutClipEnabled();
  void BindSizeEstimate();
  void UpdateSizeEstimate();
  bool FormCloseQuery();
  std::string OutputFolder() const;
  TSourceFacts Source() const;
  TClipRange ClipRange() const;
  const TBuildEnvironment& Environment() const;

  std::unique_ptr<Ui::TfrmOption> ui;
  QButtonGroup *FFormats, *FNorm, *FChannels, *FSampleRate, *FFrameRate, *FAspect,
      *FAudioCodec, *FVideoCodec;
  TFFDecoder* FDecoder = nullptr;
  TBitmap FBitmap;
  std::int64_t FDuration = 0;
  int FFrames = 0;
  bool FChanging = false;
  bool FStepQueued = false;
  // Slider moves are decoded by the scrubber's thread; its pictures come back numbered.
  std::unique_ptr<TFrameScrubber> FScrubber;
  std::uint64_t FLastRequest = 0;
  std::uint64_t FShownRequest = 0;
  std::uint64_t FDropUpTo = 0;  // pictures of moves up to this one come too late: not shown
  int FScrubbing = 0;           // which scrubber the pictures come from (one per file shown)
  std::shared_ptr<const TBitmap> FScrubbedShown;  // the scrubber's picture on show, if any
  std::int64_t FCurrentPTS = 0;
  int FLastPosition = 0;
  TClipState FClip;
  int FVideoStreamIndex = -1;
  int FAudioStreamIndex = -1;
  TShownFile FShown;
  bool FLibrariesLoaded = false;
  bool FSized = false;  // given its first size
  int FTurns = 0;  // clockwise quarter turns the source's pictures get
  std::string FFileName, FForceFormat;
  int FWidth = 0, FHeight = 0;
  TSourceTiming FTiming;
  mutable TBuildEnvironment FEnv;
  mutable bool FEnvSet = false;
  std::function<bool(const std::string&)> FNameTaken;
};

// A radio group's buttons (named <prefix>0, <prefix>1, … inside the group) as an exclusive
// button group whose ids are their positions.
QButtonGroup* RadioGroup(QGroupBox* group, const QString& prefix, int checked);

}  // namespace kino::app
