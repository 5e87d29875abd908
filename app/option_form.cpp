/*
 * Runs the output options dialog, which turns its radio groups, check boxes and edits into a
 * TOutputSettings and back. From those settings and the facts it reads from the source decoder, it
 * builds the input and output option records and the size goal a caller reads after OK. SetDecoder
 * prepares the dialog for a file: it keeps or resets the marked clip, reads the stream facts and
 * starts a frame scrubber. The scrubber's pictures come back to this window's thread through
 * queued calls tagged with a generation number. A format change re-runs ApplyFormatControls, which
 * enables only what the format can use and redraws the size estimate. OK is refused until
 * FormCloseQuery passes, and every close stops scrubbing first.
 */
#include "app/option_form.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "caption_drawing/bitmap_image.h"
#include "app/desktop.h"
#include "model/fit_plan.h"
#include "model/format_controls.h"
#include "model/output_options_builder.h"
#include "model/picture_turn.h"
#include "app/picture_window.h"
#include "app/preset_panel.h"
#include "app/screen_fit.h"
#include "ui_option_form.h"

namespace kino::app {

namespace {

// Both conversions use UTF-8: Q turns the model's std::string texts into QStrings, and S turns
// them back.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// A few lines of the source's information (the box scrolls): the clip and the presets below
// it then fit a laptop screen's height.
constexpr int kInfoLines = 8;

void LimitInfoHeight(QPlainTextEdit& info) {
  // Adds the frame and the document margin on both sides, plus the horizontal scroll bar's height,
  // so eight lines stay visible when that bar appears.
  const int margins = 2 * (info.frameWidth() + int(info.document()->documentMargin()));
  info.setMaximumHeight(kInfoLines * info.fontMetrics().lineSpacing() + margins +
                        info.horizontalScrollBar()->sizeHint().height());
}

void SetMargins(const TMargins& m, QLineEdit* top, QLineEdit* bottom, QLineEdit* left,
                QLineEdit* right) {
  top->setText(Q(m.Top));
  bottom->setText(Q(m.Bottom));
  left->setText(Q(m.Left));
  right->setText(Q(m.Right));
}

TMargins Margins(QLineEdit* top, QLineEdit* bottom, QLineEdit* left, QLineEdit* right) {
  return {S(top->text()), S(bottom->text()), S(left->text()), S(right->text())};
}

// A check box that enables the given controls while it is checked.
void EnableWith(QCheckBox* box, std::initializer_list<QWidget*> controls) {
  // The controls are copied into a vector because the initializer_list's array does not outlive
  // this call.
  const auto apply = [box, list = std::vector<QWidget*>(controls)] {
    for (QWidget* w : list) w->setEnabled(box->isChecked());
  };
  // The box is the connection's context, so the connection ends with the box; the direct call then
  // sets the controls' initial state.
  QObject::connect(box, &QCheckBox::toggled, box, apply);
  apply();
}

}  // namespace

// Collects the buttons named prefix0, prefix1 and so on, giving each its number as its id, and
// stops at the first missing name. An id with no button checks nothing.
QButtonGroup* RadioGroup(QGroupBox* group, const QString& prefix, int checked) {
  auto* buttons = new QButtonGroup(group);
  for (int i = 0;; ++i) {
    auto* button = group->findChild<QRadioButton*>(prefix + QString::number(i));
    if (!button) break;
    buttons->addButton(button, i);
  }
  if (QAbstractButton* b = buttons->button(checked)) b->setChecked(true);
  return buttons;
}

TfrmOption::TfrmOption(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmOption>()) {
  ui->setupUi(this);
  // Each group's ids are the indices the settings record stores, so Settings and ApplySettings
  // pass them straight through.
  FFormats = RadioGroup(ui->grpFormats, "rdoFormat", kDefaultFormat);
  FNorm = RadioGroup(ui->grpNorm, "rdoNorm", 0);
  FChannels = RadioGroup(ui->grpAudioChannels, "rdoChannels", 0);
  FSampleRate = RadioGroup(ui->grpAudioSampleRate, "rdoSampleRate", 0);
  FFrameRate = RadioGroup(ui->grpFrameRate, "rdoFrameRate", 0);
  FAspect = RadioGroup(ui->grpAspectRatio, "rdoAspect", 0);
  FAudioCodec = RadioGroup(ui->grpAudioCodec, "rdoAudioCodec", 0);
  FVideoCodec = RadioGroup(ui->grpVideoCodec, "rdoVideoCodec", 0);
  for (std::string_view size : kFrameSizes) ui->cboFrameSize->addItem(Q(size));
  LimitInfoHeight(*ui->mmoAVFileInfo);
  // The preset panel reads and writes only through Settings and ApplySettings, so a preset holds
  // exactly what those two carry.
  auto* presets = new TPresetPanel([this] { return Settings(); },
                                   [this](const TOutputSettings& s) { ApplySettings(s); },
                                   ui->pnlContent);
  ui->leftColumn->addWidget(presets);
  // In their place in the column, not after Cancel.
  QWidget* previous = ui->chkCutClip;
  for (QWidget* control : presets->TabOrder()) {
    QWidget::setTabOrder(previous, control);
    previous = control;
  }
  BindEnablingRules();
  // Only the newly checked button triggers the update; without this test, the button unchecked in
  // the same switch would run it a second time.
  connect(FFormats, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) ApplyFormatControls();
  });

  connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->btnOutPath, &QPushButton::clicked, this, &TfrmOption::btnOutPathClick);
  connect(ui->btnSameAsInput, &QPushButton::clicked, this,
          [this] { ui->edtOutPath->setText(Q(kSameAsInput)); });
  connect(ui->btnNextFrame, &QPushButton::clicked, this, &TfrmOption::NextFrame);
  connect(ui->btnStartTime, &QPushButton::clicked, this, &TfrmOption::btnStartTimeClick);
  connect(ui->btnEndTime, &QPushButton::clicked, this, &TfrmOption::btnEndTimeClick);
  connect(ui->Image1, &TPreviewBox::clicked, this, &TfrmOption::Image1Click);
  // Moves are handled once the window is idle: a drag that outruns decoding shows the picture
  // of the slider's last position instead of every one in between.
  connect(ui->TrackBar1, &QSlider::valueChanged, this, [this] {
    // One pending call stands for any number of moves, and TrackBar1Change reads the slider's
    // value only when it runs.
    if (FStepQueued) return;
    FStepQueued = true;
    QTimer::singleShot(0, this, [this] {
      FStepQueued = false;
      TrackBar1Change();
    });
  });
  // The dialog starts with no file: the slider is disabled, the clip is cleared and both times
  // show N/A.
  ResetClip(true);
  // This box is shown only by SetPlace, when more files follow.
  ui->chkUseForRemaining->setVisible(false);
  BindSizeEstimate();
  ApplyFormatControls();
}

// Every control the size depends on redraws the size line; the target's edit and the video
// rate's take turns.
void TfrmOption::BindSizeEstimate() {
  const auto update = [this] { UpdateSizeEstimate(); };
  for (QLineEdit* edit : {ui->edtVideoBitRate, ui->edtAudioBitRate, ui->edtTargetSize})
    connect(edit, &QLineEdit::textChanged, this, update);
  for (QButtonGroup* group : {FFormats, FFrameRate, FChannels})
    connect(group, &QButtonGroup::idToggled, this, update);
  connect(ui->cboFrameSize, &QComboBox::currentIndexChanged, this, update);
  connect(ui->rdoTargetSize, &QRadioButton::toggled, this, update);
  connect(ui->chkCutClip, &QCheckBox::toggled, this, update);
  // The clip buttons change the clip length the estimate uses. These connections were made after
  // the constructor's own, so the new time is already stored when the estimate is redrawn.
  connect(ui->btnStartTime, &QPushButton::clicked, this, update);
  connect(ui->btnEndTime, &QPushButton::clicked, this, update);
}

// Recomputed from the current controls on every call; nothing is cached.
TSizeEstimate TfrmOption::SizeEstimate() const {
  return EstimateOutput(Settings(), Source(), FTiming, ClipRange());
}

void TfrmOption::UpdateSizeEstimate() {
  const bool fit = ui->rdoTargetSize->isChecked();
  ui->edtTargetSize->setEnabled(fit);
  // A target size and a typed video rate exclude each other: the rate edit is usable only when
  // fitting is off and video controls apply.
  ui->edtVideoBitRate->setEnabled(ui->grpFrameSize->isEnabled() && !fit);
  // With no file yet there is nothing to estimate, so the line is cleared.
  const QString estimate = FFileName.empty() ? QString() : Q(SizeEstimate().Text);
  ui->lblSizeEstimate->setText(estimate);
  // Its fixed accessible name hides the text from screen readers: they read this instead.
  ui->lblSizeEstimate->setAccessibleDescription(estimate);
}

// Controls that cannot apply to the chosen format or the source are disabled, and an encoder
// choice the format cannot hold goes back to Auto where the user sees it.
void TfrmOption::ApplyFormatControls() {
  const bool sourceKnown = FDecoder != nullptr;
  // Until a decoder is set, the source counts as having video. Until the libraries are loaded, no
  // encoder check is passed and the AAC encoder is named "aac".
  const TFormatControls c =
      FormatControls(FFormats->checkedId(), !sourceKnown || FVideoStreamIndex >= 0,
                     FLibrariesLoaded ? std::function<bool(const std::string&)>(HasEncoder) : nullptr,
                     FLibrariesLoaded ? AacEncoderName() : std::string("aac"));
  for (QWidget* video : std::initializer_list<QWidget*>{
           ui->grpFrameSize, ui->grpFrameRate, ui->grpAspectRatio, ui->grpCropPad,
           ui->grpVideoFilter, ui->lblVideoBitRate, ui->edtVideoBitRate, ui->chkVideoInputHook,
           ui->chkVideoOutputHook})
    video->setEnabled(c.Video);
  ui->grpNorm->setEnabled(c.Norm);
  const auto offer = [](QButtonGroup* group, QGroupBox* box, const auto& allowed, bool set,
                        const QString& setNote) {
    // Enables each choice the format allows. If the checked choice is now disabled, button 0 is
    // checked instead, and the tooltip says why when the format fixes the encoder itself.
    for (size_t i = 0; i < allowed.size(); ++i)
      if (QAbstractButton* b = group->button(int(i))) b->setEnabled(allowed[i]);
    QAbstractButton* checked = group->checkedButton();
    if (checked && !checked->isEnabled()) group->button(0)->setChecked(true);
    box->setToolTip(set ? setNote : QString());
  };
  offer(FVideoCodec, ui->grpVideoCodec, c.VideoCodecs, c.VideoCodecSet,
        "The format sets its own video encoder");
  offer(FAudioCodec, ui->grpAudioCodec, c.AudioCodecs, c.AudioCodecSet,
        "The format sets its own audio encoder");
  // Set after the offer, so the codec box as a whole also follows whether video applies.
  ui->grpVideoCodec->setEnabled(c.Video);
  UpdateSizeEstimate();
}

TfrmOption::~TfrmOption() {
  FScrubber.reset();  // its thread posts to this window
}

// Pictures it posted before may still be on their way: they are not shown.
void TfrmOption::StopScrubbing() {
  // Bumping FScrubbing changes the generation the old scrubber's callback captured, so Scrubbed
  // ignores its late pictures; the request counters restart for the next scrubber.
  FScrubber.reset();
  ++FScrubbing;
  FLastRequest = FShownRequest = FDropUpTo = 0;
  if (FScrubbedShown) FBitmap = *FScrubbedShown;  // still the picture on show
  FScrubbedShown.reset();
}

void TfrmOption::BindEnablingRules() {
  // Each box enables its controls now and on every toggle, so settings that uncheck a box disable
  // its controls as well.
  EnableWith(ui->chkAudioVolume, {ui->edtAudioVolume});
  EnableWith(ui->chkCrop, {ui->edtCropTop, ui->edtCropBottom, ui->edtCropLeft, ui->edtCropRight});
  EnableWith(ui->chkPad, {ui->edtPadTop, ui->edtPadBottom, ui->edtPadLeft, ui->edtPadRight});
  EnableWith(ui->chkRotate, {ui->edtRotate});
  EnableWith(ui->chkBrightness, {ui->trbBrightness, ui->btnBrightness});
  EnableWith(ui->chkContrast, {ui->trbContrast, ui->btnContrast});
  EnableWith(ui->chkSaturation, {ui->trbSaturation, ui->btnSaturation});
  // Each reset button sets its slider to 0.
  connect(ui->btnBrightness, &QPushButton::clicked, this, [this] { ui->trbBrightness->setValue(0); });
  connect(ui->btnContrast, &QPushButton::clicked, this, [this] { ui->trbContrast->setValue(0); });
  connect(ui->btnSaturation, &QPushButton::clicked, this, [this] { ui->trbSaturation->setValue(0); });
}

// Reads every control into the record. A radio group gives its checked id, which is -1 when no
// button is checked.
TOutputSettings TfrmOption::Settings() const {
  TOutputSettings s;
  s.Format = FFormats->checkedId();
  s.Norm = FNorm->checkedId();
  s.AudioChannels = FChannels->checkedId();
  s.AudioSampleRate = FSampleRate->checkedId();
  s.AdjustVolume = ui->chkAudioVolume->isChecked();
  s.AudioVolume = S(ui->edtAudioVolume->text());
  s.FrameSize = ui->cboFrameSize->currentIndex();
  s.FrameRate = FFrameRate->checkedId();
  s.AspectRatio = FAspect->checkedId();
  s.VideoBitRate = S(ui->edtVideoBitRate->text());
  s.AudioBitRate = S(ui->edtAudioBitRate->text());
  s.FitToSize = ui->rdoTargetSize->isChecked();
  s.TargetSizeMB = S(ui->edtTargetSize->text());
  s.AudioCodec = FAudioCodec->checkedId();
  s.VideoCodec = FVideoCodec->checkedId();
  s.Crop = ui->chkCrop->isChecked();
  s.CropMargins = Margins(ui->edtCropTop, ui->edtCropBottom, ui->edtCropLeft, ui->edtCropRight);
  s.Pad = ui->chkPad->isChecked();
  s.PadMargins = Margins(ui->edtPadTop, ui->edtPadBottom, ui->edtPadLeft, ui->edtPadRight);
  s.VideoInputHook = ui->chkVideoInputHook->isChecked();
  s.VideoOutputHook = ui->chkVideoOutputHook->isChecked();
  s.AudioHook = ui->chkAudioHook->isChecked();
  s.VertFlip = ui->chkVertFlip->isChecked();
  s.HoriFlip = ui->chkHoriFlip->isChecked();
  s.Negate = ui->chkNegate->isChecked();
  s.WaterMark = ui->chkWaterMark->isChecked();
  s.Deinterlace = ui->chkDeinterlace->isChecked();
  s.Rotate = ui->chkRotate->isChecked();
  s.RotateAngle = S(ui->edtRotate->text());
  s.Brightness = ui->chkBrightness->isChecked();
  s.Contrast = ui->chkContrast->isChecked();
  s.Saturation = ui->chkSaturation->isChecked();
  s.BrightnessValue = ui->trbBrightness->value();
  s.ContrastValue = ui->trbContrast->value();
  s.SaturationValue = ui->trbSaturation->value();
  s.Overwrite = ui->chkOverwrite->isChecked();
  // Stores the folder as normalised by OutputFolder, not the raw edit text.
  s.OutPath = OutputFolder();
  return s;
}

void TfrmOption::ApplySettings(const TOutputSettings& s) {
  // Mirror of Settings. An id with no button leaves that group as it was, and setting the controls
  // fires the bound signals, so the enabling rules, format controls and size line follow.
  const auto check = [](QButtonGroup* group, int id) {
    if (QAbstractButton* b = group->button(id)) b->setChecked(true);
  };
  check(FFormats, s.Format);
  check(FNorm, s.Norm);
  check(FChannels, s.AudioChannels);
  check(FSampleRate, s.AudioSampleRate);
  check(FFrameRate, s.FrameRate);
  check(FAspect, s.AspectRatio);
  check(FAudioCodec, s.AudioCodec);
  check(FVideoCodec, s.VideoCodec);
  ui->chkAudioVolume->setChecked(s.AdjustVolume);
  ui->edtAudioVolume->setText(Q(s.AudioVolume));
  ui->cboFrameSize->setCurrentIndex(s.FrameSize);
  ui->edtVideoBitRate->setText(Q(s.VideoBitRate));
  ui->edtAudioBitRate->setText(Q(s.AudioBitRate));
  (s.FitToSize ? ui->rdoTargetSize : ui->rdoBitRate)->setChecked(true);
  ui->edtTargetSize->setText(Q(s.TargetSizeMB));
  ui->chkCrop->setChecked(s.Crop);
  SetMargins(s.CropMargins, ui->edtCropTop, ui->edtCropBottom, ui->edtCropLeft, ui->edtCropRight);
  ui->chkPad->setChecked(s.Pad);
  SetMargins(s.PadMargins, ui->edtPadTop, ui->edtPadBottom, ui->edtPadLeft, ui->edtPadRight);
  ui->chkVideoInputHook->setChecked(s.VideoInputHook);
  ui->chkVideoOutputHook->setChecked(s.VideoOutputHook);
  ui->chkAudioHook->setChecked(s.AudioHook);
  ui->chkVertFlip->setChecked(s.VertFlip);
  ui->chkHoriFlip->setChecked(s.HoriFlip);
  ui->chkNegate->setChecked(s.Negate);
  ui->chkWaterMark->setChecked(s.WaterMark);
  ui->chkDeinterlace->setChecked(s.Deinterlace);
  ui->chkRotate->setChecked(s.Rotate);
  ui->edtRotate->setText(Q(s.RotateAngle));
  ui->chkBrightness->setChecked(s.Brightness);
  ui->chkContrast->setChecked(s.Contrast);
  ui->chkSaturation->setChecked(s.Saturation);
  ui->trbBrightness->setValue(s.BrightnessValue);
  ui->trbContrast->setValue(s.ContrastValue);
  ui->trbSaturation->setValue(s.SaturationValue);
  ui->chkOverwrite->setChecked(s.Overwrite);
  ui->edtOutPath->setText(Q(s.OutPath));
}

const TBuildEnvironment& TfrmOption::Environment() const {
  // Built on first use and reused after that. When FNameTaken is given, a name also counts as
  // existing if it is claimed there, so the output name numbering skips it as well as files on
  // disk.
  if (!FEnvSet) {
    FEnv = MachineEnvironment(S(ExecutableFolder()));
    if (FNameTaken)
      FEnv.FileExists = [taken = FNameTaken](const std::string& name) {
        // A filesystem error counts as "not on disk" here.
        std::error_code ignored;
        return std::filesystem::exists(name, ignored) || taken(name);
      };
    FEnvSet = true;
  }
  return FEnv;
}

TSourceFacts TfrmOption::Source() const {
  // The source has video exactly when a video stream index was found.
  return {FFileName, FForceFormat, FVideoStreamIndex >= 0, FWidth, FHeight};
}

TClipRange TfrmOption::ClipRange() const {
  TClipRange clip;
  // A clip applies only when its check box is enabled, checked, and FClip.ClipSet() holds.
  clip.Applied = ui->chkCutClip->isEnabled() && ui->chkCutClip->isChecked() && FClip.ClipSet();
  if (clip.Applied) {
    clip.Start = FClip.ClipStart();
    clip.Duration = FClip.ClipDuration();
  }
  return clip;
}

TOutputOptions TfrmOption::OutputOptions() const {
  const TOutputSettings settings = Settings();
  // Without a target size, the settings are used as they are.
  if (!settings.FitToSize) return app::OutputOptions(settings, Source(), ClipRange(), Environment());
  // The rates that fill the target, held to them by a rate cap.
  const TSizeEstimate estimate = SizeEstimate();
  // With a target size, the rates come from the estimate, and a single-pass rate cap at the
  // budget's video rate is appended to the options.
  TOutputOptions out =
      app::OutputOptions(WithFittedRates(settings, estimate), Source(), ClipRange(), Environment());
  out.Options += FitOptions(TFitEncoder{}, estimate.Budget.VideoBitRate, 0, TFitPass::Single, "");
  return out;
}

TFitGoal TfrmOption::FitGoal() const {
  const TOutputSettings settings = Settings();
  const TSizeEstimate estimate = SizeEstimate();
  // There is no goal unless fitting is on and the estimate accepted the target.
  if (!settings.FitToSize || !estimate.Refusal.empty()) return {};
  return {estimate.Budget.Target, estimate.Budget,
          FitSourceOf(settings, Source(), FTiming, ClipRange())};
}

TInputOptions TfrmOption::InputOptions() const {
  return app::InputOptions(Settings(), Source(), ClipRange());
}

// For place 2 of 5, the title ends in "(2 of 5)" and the box offers the remaining 3 files. The box
// is unchecked for each file, so the choice is made anew.
void TfrmOption::SetPlace(int place, int count) {
  const QString name = QFileInfo(QString::fromStdString(FFileName)).fileName();
  setWindowTitle(count > 1 ? QString("Output Options \u2014 %1 (%2 of %3)").arg(name).arg(place).arg(count)
                           : QString("Output Options \u2014 %1").arg(name));
  const int left = count - place;
  ui->chkUseForRemaining->setVisible(left > 0);
  ui->chkUseForRemaining->setChecked(false);
  ui->chkUseForRemaining->setText(left == 1 ? QString("Use these settings for the remaining file")
                                            : QString("Use these settings for the remaining %1 files").arg(left));
}

bool TfrmOption::UseForRemaining() const {
  // The box is hidden for a single file or the last one, so this is then false.
  return !ui->chkUseForRemaining->isHidden() && ui->chkUseForRemaining->isChecked();
}

void TfrmOption::showEvent(QShowEvent* event) {
  if (!FSized) {
    // As large as the groups want at first (the scroll area alone would ask for little), then
    // whatever the screen allows.
    FSized = true;
    const QSize content = ui->pnlContent->sizeHint();
    // Adds two scroll-bar widths of slack. The height is the window's chrome around the scroll
    // area plus the content's wanted height, and FitOnScreen then trims it to the screen.
    resize(content.width() + 2 * ui->scrContent->verticalScrollBar()->sizeHint().width(),
           height() - ui->scrContent->height() + content.height());
  }
  QDialog::showEvent(event);
  FitOnScreen(*this);
  // Focus starts on the chosen format.
  if (QAbstractButton* selected = FFormats->checkedButton()) selected->setFocus();
}

void TfrmOption::done(int result) {
  // A failed check keeps the dialog open on OK; Cancel always closes it.
  if (result == QDialog::Accepted && !FormCloseQuery()) return;
  StopScrubbing();  // the decoder goes back to its owner, who closes the file
  QDialog::done(result);
}

// The folder as typed: empty means beside the input, and a folder name gets its separator.
std::string TfrmOption::OutputFolder() const {
  const QString typed = ui->edtOutPath->text().trimmed();
  // Both an empty edit and the "same as input" text mean beside the input. Anything else gets a
  // '/', so "/home/out" becomes "/home/out/".
  if (typed.isEmpty() || typed == Q(kSameAsInput)) return std::string(kSameAsInput);
  return S(typed.endsWith('/') ? typed : typed + '/');
}

bool TfrmOption::FormCloseQuery() {
  // Runs three checks in order: the target size, the folder's existence, then the optical-medium
  // rule. The first failure shows its message and focuses the control to correct.
  if (ui->rdoTargetSize->isChecked()) {
    const TSizeEstimate estimate = SizeEstimate();
    if (!estimate.Refusal.empty()) {
      QMessageBox::information(this, QApplication::applicationName(), Q(estimate.Refusal));
      ui->edtTargetSize->setFocus();
      return false;
    }
  }
  const QString outPath = Q(OutputFolder());
  if (outPath != Q(kSameAsInput) && !QFileInfo(outPath).isDir()) {
    QMessageBox::information(this, QApplication::applicationName(),
                             QString("The output folder %1 does not exist. Choose another one, or "
                                     "\"Same as Input\".").arg(outPath));
    ui->edtOutPath->setFocus();
    return false;
  }
  // "Same as Input" resolves to the source file's folder, so a source on an optical medium needs
  // another output folder.
  const QString folder = outPath == Q(kSameAsInput)
                             ? QFileInfo(QString::fromStdString(FFileName)).absolutePath()
                             : outPath;
  if (!IsOnOpticalMedium(folder)) return true;
  QMessageBox::information(this, QApplication::applicationName(),
                           "Input folder is located in CD-ROM, please select output folder.");
  ui->btnOutPath->setFocus();
  return false;
}

void TfrmOption::btnOutPathClick() {
  const QString current = ui->edtOutPath->text();
  // The picker opens at the source's folder when the output goes beside it.
  const QString start = current == Q(kSameAsInput)
                            ? QFileInfo(QString::fromStdString(FFileName)).absolutePath()
                            : current;
  const QString chosen = QFileDialog::getExistingDirectory(this, "Select Output Folder", start);
  if (chosen.isEmpty()) return;
  if (IsOnOpticalMedium(chosen)) {
    QMessageBox::information(this, QApplication::applicationName(),
                             "Output folder cannot be located in CD-ROM.");
    return;
  }
  ui->edtOutPath->setText(chosen.endsWith('/') ? chosen : chosen + '/');
}

// ---- Source file, preview and clip ----

void TfrmOption::ResetClip(bool full) {
  // Always clears the picture, time and slider. Only a full reset also forgets the duration, frame
  // count and marked clip.
  FCurrentPTS = 0;
  ui->lblPTS->setText(Q(FormatPTS(0)));
  FBitmap.SetSize(0, 0);
  FScrubbedShown.reset();
  ui->Image1->Clear();
  // FChanging keeps TrackBar1Change from decoding while code moves the slider.
  FChanging = true;
  ui->TrackBar1->setEnabled(false);
  ui->TrackBar1->setValue(0);
  FChanging = false;
  UpdateTrackBar();
  if (!full) return;
  FDuration = 0;
  FFrames = 0;
  FClip = TClipState{};
  ui->TrackBar1->SetSelStart(0);
  ui->TrackBar1->SetSelEnd(0);
  ui->chkCutClip->setEnabled(false);
  ui->chkCutClip->setChecked(false);
  ui->edtStartTime->setText("N/A");
  ui->edtEndTime->setText("N/A");
}

void TfrmOption::SetDecoder(TFFDecoder* decoder) {
  StopScrubbing();
  const TFileStreamInfo info = decoder->FileStreamInfo();
  const std::string name = decoder->FileName();
  // A file with the same name, duration and start time counts as the same one, and its clip marks
  // survive.
  const bool full = !FShown.Same(name, info.Duration, info.StartTime);
  FShown = {true, name, info.Duration, info.StartTime};
  ResetClip(full);
  FDecoder = decoder;
  FFileName = name;
  FForceFormat = decoder->ForceFormat();
  ui->mmoAVFileInfo->setPlainText(QString::fromStdString(decoder->FileInfoText()));
  FVideoStreamIndex = decoder->FirstVideoStreamIndex();
  // These quarter turns make the preview match the converted picture.
  FTurns = QuarterTurns(*decoder, FVideoStreamIndex);
  FAudioStreamIndex = decoder->FirstAudioStreamIndex();
  const TVideoStreamInfo video =
      FVideoStreamIndex >= 0 ? decoder->FirstVideoStreamInfo() : TVideoStreamInfo{};
  FWidth = video.Width;
  FHeight = video.Height;
  FTiming.Duration = info.Duration;
  // The frame rate is 0 when its denominator is not positive.
  FTiming.FrameRate = video.FrameRate.den > 0 ? double(video.FrameRate.num) / video.FrameRate.den : 0;
  FTiming.HasAudio = FAudioStreamIndex >= 0;
  FTiming.AudioChannels =
      FTiming.HasAudio ? std::max(1, decoder->FirstAudioStreamInfo().Channels) : 2;
  // The stream's bit rate in kb/s, so 1500000 gives 1500; a negative rate or no video gives 0.
  ui->edtVideoBitRate->setText(QString::number(FVideoStreamIndex >= 0 ? std::max(video.BitRate, 0) / 1000 : 0));
  const bool known = info.Duration >= 0;
  // Seeking needs a known duration, and the slider is left off for the image2 input format.
  ui->TrackBar1->setEnabled(known && decoder->FormatName() != "image2");
  if (known) FDuration = info.Duration;
  FFrames = app::SliderSteps(FVideoStreamIndex >= 0, video.FrameRate.num, video.FrameRate.den,
                             video.DurationScaled, info.Duration, FFrames);
  if (FVideoStreamIndex >= 0) {
    // The first picture is decoded before the scrubber exists, so NextFrame takes its direct path.
    NextFrame();
    // Captures the generation now, so this scrubber's pictures are dropped once StopScrubbing
    // bumps it. The callback runs on the scrubber's thread and only queues Scrubbed onto this
    // window's thread.
    const int scrubbing = FScrubbing;
    FScrubber = std::make_unique<TFrameScrubber>(*decoder, [this, scrubbing](const TScrubPicture& p) {
      QMetaObject::invokeMethod(this, [this, scrubbing, p] { Scrubbed(scrubbing, p); },
                                Qt::QueuedConnection);
    });
  }
  UpdateTrackBar();
  ui->Image1->setToolTip(FVideoStreamIndex >= 0 ? "Click to view current picture in actual size"
                                                : "The file has no picture: sound only");
  FLibrariesLoaded = true;  // a decoder holds a file: the libraries are loaded
  ApplyFormatControls();  // and the size line
}

void TfrmOption::UpdateTrackBar() {
  TClipSlider* bar = ui->TrackBar1;
  const bool enabled = bar->isEnabled();
  // Rewrites the range and value with the bar disabled and FChanging set, then restores both.
  // FLastPosition takes the new value, so the queued change handler finds nothing to do.
  const bool changing = FChanging;
  FChanging = true;
  bar->setEnabled(false);
  const TTrackBar now = app::UpdateTrackBar(
      {bar->maximum(), bar->value(), bar->tickInterval(), bar->pageStep()}, FFrames);
  bar->setMaximum(now.Max);
  bar->setTickInterval(now.TickFrequency);
  bar->setPageStep(now.PageSize);
  bar->setValue(now.Position);
  FLastPosition = now.Position;
  bar->setEnabled(enabled);
  FChanging = changing;
}

// The button's step runs here, after the scrubber dropped the moves it was decoding.
void TfrmOption::NextFrame() {
  if (!FDecoder) return;
  const auto step = [this](TFFDecoder& decoder) {
    if (decoder.Decode(-1)) ShowCurrentFrame();
  };
  // Without a scrubber, the decoder is used directly. With one, the step runs through WithDecoder,
  // and every request made so far is marked as dropped, so late scrub pictures cannot replace the
  // stepped frame.
  if (!FScrubber) return step(*FDecoder);
  FDropUpTo = FShownRequest = FLastRequest;
  FScrubber->WithDecoder(step);
}

void TfrmOption::ShowCurrentFrame() {
  ShowTime(FDecoder->FrameInfo().PTS);
  // The time is shown even if copying the picture fails; the earlier picture then stays.
  if (!FDecoder->CopyToBitmap(FBitmap)) return;
  FScrubbedShown.reset();
  ui->Image1->SetPicture(ShownPicture());
}

void TfrmOption::ShowTime(std::int64_t pts, bool moveSlider) {
  FCurrentPTS = pts;
  // The first time ever shown is kept as the clip's first PTS.
  if (FClip.FFirstPTS == kUnsetTime) FClip.FFirstPTS = FCurrentPTS;
  ui->lblPTS->setText(Q(FormatPTS(FCurrentPTS)));
  // Scrub pictures pass false. The slider also stays put while code is already moving it or while
  // the duration is unknown.
  if (moveSlider && !FChanging && FDuration > 0) {
    FChanging = true;
    const int position = app::SliderPosition(FCurrentPTS, ui->TrackBar1->maximum(), FDuration);
    ui->TrackBar1->setValue(position);
    FLastPosition = position;
    FChanging = false;
  }
}

// A picture of a slider move: the slider stays where the hand put it.
void TfrmOption::ShowScrubbed(const TScrubPicture& picture) {
  if (picture.bitmap == FScrubbedShown) return;  // a drag meets the same nearest one often
  FScrubbedShown = picture.bitmap;  // shown as it is: the scrubber never changes a picture it gave
  ShowTime(picture.info.PTS, false);
  ui->Image1->SetPicture(ShownPicture());
}

void TfrmOption::Scrubbed(int scrubbing, const TScrubPicture& picture) {
  // Drops pictures from an earlier scrubber and those for requests up to the last step: with
  // FDropUpTo at 7, request 7 is dropped and request 8 is shown.
  if (scrubbing != FScrubbing || picture.request <= FDropUpTo) return;
  ShowScrubbed(picture);
  FShownRequest = picture.request;
}

// The picture as the output will hold it: turned upright as the conversion turns it.
QImage TfrmOption::ShownPicture() const {
  const QImage picture = BitmapToImage(Shown());
  // Rotates by 90° per quarter turn, so 3 turns rotate 270°.
  return FTurns == 0 ? picture : picture.transformed(QTransform().rotate(90.0 * FTurns));
}

void TfrmOption::TrackBar1Change() {
  TClipSlider* bar = ui->TrackBar1;
  const int position = bar->value();
  // For sound-only files the slider just sets the time, and nothing is decoded.
  if (FVideoStreamIndex < 0) {
    FCurrentPTS = app::SliderTime(position, bar->maximum(), FDuration);
    ui->lblPTS->setText(Q(FormatPTS(FCurrentPTS)));
    return;
  }
  // Ignored while code moves the slider, while it is disabled, when it has not moved since the
  // last handled position, or without a decoder.
  if (FChanging || !bar->isEnabled() || position == FLastPosition || !FDecoder) return;
  FChanging = true;
  StepTo(position);
  FLastPosition = position;
  FChanging = false;
}

// One step either way is the next or previous picture; any other move shows the nearest
// picture decoded before at once and the position's own when the scrubber has it.
void TfrmOption::StepTo(int position) {
  if (!FScrubber) return;
  // The slider's last step is the file's end, after the last picture: that picture is shown.
  const int max = ui->TrackBar1->maximum();
  // With a maximum of 100, position 100 targets the time of step 99.
  const std::int64_t target = app::SliderTime(std::min(position, max - 1), max, FDuration);
  // A move of exactly one step asks for the next or previous picture; any other move asks for the
  // position's time.
  const TScrubMove move = position == FLastPosition + 1   ? TScrubMove::Next
                          : position == FLastPosition - 1 ? TScrubMove::Previous
                                                          : TScrubMove::To;
  if (move == TScrubMove::To)
    if (const std::optional<TScrubPicture> nearest = FScrubber->Nearest(target)) ShowScrubbed(*nearest);
  // The request number is kept so that NextFrame can drop it and every earlier one.
  FLastRequest = FScrubber->Request(move, target);
}

// The clip check box becomes usable once FClip.ClipSet() holds.
void TfrmOption::UpdateCutClipEnabled() { ui->chkCutClip->setEnabled(FClip.ClipSet()); }

void TfrmOption::btnStartTimeClick() {
  // The slider's selection marks the start, but the clip's time is the PTS of the picture on show.
  ui->TrackBar1->SetSelStart(ui->TrackBar1->value());
  ui->edtStartTime->setText(Q(FormatPTS(FCurrentPTS)));
  FClip.FStartTime = FCurrentPTS;
  UpdateCutClipEnabled();
}

void TfrmOption::btnEndTimeClick() {
  ui->TrackBar1->SetSelEnd(ui->TrackBar1->value());
  ui->edtEndTime->setText(Q(FormatPTS(FCurrentPTS)));
  FClip.FEndTime = FCurrentPTS;
  UpdateCutClipEnabled();
}

void TfrmOption::Image1Click() {
  // There is nothing to enlarge before a picture is shown.
  if (Shown().Empty()) return;
  const QImage picture = ShownPicture();
  const QString caption = QString("%1x%2 @ %3")
                              .arg(picture.width())
                              .arg(picture.height())
                              .arg(Q(FormatPTS(FCurrentPTS)));
  // The window is modal and lives on the stack; exec returns when it is closed.
  TPictureWindow window(picture, caption, this);
  window.exec();
}

}  // namespace kino::app
