#include "caption_drawing/caption_drawing.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "caption_drawing/paint_on_bitmap.h"
#include "model/clip.h"

// Resources of a static library are registered by hand, outside any namespace.
static void InitCaptionDrawingResources() { Q_INIT_RESOURCE(caption_drawing); }

namespace kino::app {

TCaptionDrawing::TCaptionDrawing() : FCaptions(std::make_shared<TCaptionSnapshot>()) {
  InitCaptionDrawingResources();
  FIcon = QImage(QStringLiteral(":/caption_drawing/kinorama.png"));
}

void TCaptionDrawing::SetCaptions(const TCaptionTable& table, const TCaptionProperties& defaults) {
  auto snapshot = std::make_shared<TCaptionSnapshot>();
  snapshot->Rows = table.Rows();
  snapshot->RichText.reserve(snapshot->Rows.size());
  for (const TCaptionRow& row : snapshot->Rows) {
    QString text = row.Line;
    CaptionToRichText(text, defaults);
    snapshot->RichText.push_back(std::move(text));
    snapshot->Plain.push_back(!IsRichTextCaption(row.Line));
  }
  snapshot->Look = defaults.Subtitles;
  snapshot->AlignmentForced = defaults.Force;
  std::lock_guard lock(FLock);
  FCaptions = std::move(snapshot);
}

std::shared_ptr<const TCaptionSnapshot> TCaptionDrawing::Captions() const {
  std::lock_guard lock(FLock);
  return FCaptions;
}

void TCaptionDrawing::SetProgress(int taskIndex, const QString& fileName,
                                  std::int64_t currentDuration, std::int64_t totalDuration) {
  std::lock_guard lock(FLock);
  FProgress[taskIndex] = {fileName, currentDuration, totalDuration};
}

void TCaptionDrawing::ForgetProgress(int taskIndex) {
  std::lock_guard lock(FLock);
  FProgress.erase(taskIndex);
}

bool TCaptionDrawing::WillDrawOutput(int frameNumber, std::int64_t pts) const {
  const auto captions = Captions();
  if (captions->Rows.empty()) return DemonstrationDraws(frameNumber);
  const std::vector<int> selected = SelectCaptions(captions->Rows, frameNumber, pts);
  return std::any_of(selected.begin(), selected.end(), [&](int index) {
    return captions->Rows[static_cast<size_t>(index)].OntopImage == kInSide;
  });
}

TCaptionFrame TCaptionDrawing::FrameContext(const THookInfo& info) const {
  TCaptionFrame frame;
  frame.FrameTimeUs = info.PTS;
  frame.Values.FrameNumber = info.FrameNumber;
  frame.Values.PtsText = QString::fromStdString(FormatPTS(info.PTS));
  frame.Values.Now = QDateTime::currentDateTime();
  std::lock_guard lock(FLock);
  // A task not reported yet has no values.
  const auto found = FProgress.find(info.TaskIndex);
  if (found == FProgress.end()) return frame;
  frame.Values.FileName = found->second.FileName;
  frame.Values.CurrentDuration = found->second.CurrentDuration;
  frame.Values.TotalDuration = found->second.TotalDuration;
  return frame;
}

void TCaptionDrawing::VideoOutputHook(THookInfo& info) {
  if (!info.Bitmap) return;
  const auto captions = Captions();
  if (captions->Rows.empty()) {
    RunDemonstration(info, FIcon);
    return;
  }
  TCaptionFrame frame = FrameContext(info);
  PaintOnBitmap(*info.Bitmap, [&](QImage& image) {
    frame.Canvas = &image;
    DrawMyText(frame, *captions);
  });
  info.Update = true;
}

void TCaptionDrawing::VideoInputHook(THookInfo& info) {
  if (!info.Bitmap) return;
  TInputHookFont font;
  {
    std::lock_guard lock(FLock);
    font = FInputFont;
  }
  RunInputHook(info, font);
  std::lock_guard lock(FLock);
  FInputFont = font;
}

}  // namespace kino::app
