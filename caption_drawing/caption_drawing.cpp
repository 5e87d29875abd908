/*
 * Each hook shares one mutex-guarded state: a caption snapshot swapped whole by SetCaptions,
 * per-task progress values, per-task picture caches and the input hook's font. Readers copy the
 * snapshot pointer under the lock and then work without it, so a table change never alters a frame
 * already being drawn. The output hooks fetch the task's picture cache, lock it, and place the
 * selected captions through Place, which redraws only what changed. They then blend the captions
 * into YUV planes or paint them on the RGB bitmap, and run the demonstration when the table is
 * empty.
 */
#include "caption_drawing/caption_drawing.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "caption_drawing/paint_on_bitmap.h"
#include "model/clip.h"

// Resources of a static library are registered by hand, outside any namespace.
static void InitCaptionDrawingResources() { Q_INIT_RESOURCE(caption_drawing); }

namespace kino::app {

// Starting with an empty snapshot means Captions never returns null, and an empty table selects
// the demonstration.
TCaptionDrawing::TCaptionDrawing() : FCaptions(std::make_shared<TCaptionSnapshot>()) {}

const QImage& TCaptionDrawing::Icon() {
  // call_once lets the first caller read the icon while concurrent callers wait, and later calls
  // return it without locking.
  std::call_once(FIconRead, [this] {
    InitCaptionDrawingResources();
    FIcon = QImage(QStringLiteral(":/caption_drawing/kinorama.png"));
  });
  return FIcon;
}

void TCaptionDrawing::SetCaptions(const TCaptionTable& table, const TCaptionProperties& defaults) {
  // The snapshot is built outside the lock and only the pointer swap is locked; hooks still
  // drawing with the old snapshot keep it alive through their shared_ptr.
  auto snapshot = std::make_shared<TCaptionSnapshot>();
  snapshot->Rows = table.Rows();
  snapshot->RichText.reserve(snapshot->Rows.size());
  for (const TCaptionRow& row : snapshot->Rows) {
    QString text = row.Line;
    CaptionToRichText(text, defaults);
    snapshot->RichText.push_back(std::move(text));
    // Plain is judged on the row's own line, not the converted copy; StyleOfRow gives the subtitle
    // look only to plain rows.
    snapshot->Plain.push_back(!IsRichTextCaption(row.Line));
  }
  snapshot->Look = defaults.Subtitles;
  snapshot->AlignmentForced = defaults.Force;
  std::lock_guard lock(FLock);
  // A new pointer also makes each task's TCaptionPictures::Use drop its drawn captions on the next
  // frame.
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
  // A hook already holding these pictures keeps them until it returns; the next PicturesOf for
  // this index creates empty ones.
  FPictures.erase(taskIndex);
}

bool TCaptionDrawing::WillDrawOutput(int frameNumber, std::int64_t pts) const {
  const auto captions = Captions();
  if (captions->Rows.empty()) return DemonstrationDraws(frameNumber);
  const std::vector<int> selected = SelectCaptions(captions->Rows, frameNumber, pts);
  return std::any_of(selected.begin(), selected.end(), [&](int index) {
    // Selected captions that are not InSide are never placed, so they leave the frame unchanged.
    return captions->Rows[static_cast<size_t>(index)].OntopImage == kInSide;
  });
}

TCaptionPlaceholderValues TCaptionDrawing::FrameValues(int taskIndex, int frameNumber,
                                                        std::int64_t pts) const {
  TCaptionPlaceholderValues values;
  values.FrameNumber = frameNumber;
  values.PtsText = QString::fromStdString(FormatPTS(pts));
  values.Now = QDateTime::currentDateTime();
  // Only the progress lookup needs the lock; the per-frame values above are computed without it.
  std::lock_guard lock(FLock);
  // A task not reported yet has no values.
  const auto found = FProgress.find(taskIndex);
  if (found == FProgress.end()) return values;
  values.FileName = found->second.FileName;
  values.CurrentDuration = found->second.CurrentDuration;
  values.TotalDuration = found->second.TotalDuration;
  return values;
}

std::shared_ptr<TCaptionPictures> TCaptionDrawing::PicturesOf(int taskIndex) {
  std::lock_guard lock(FLock);
  // operator[] inserts a null pointer for a new index, filled here; the caller locks the returned
  // pictures without holding FLock.
  std::shared_ptr<TCaptionPictures>& pictures = FPictures[taskIndex];
  if (!pictures) pictures = std::make_shared<TCaptionPictures>();
  return pictures;
}

void TCaptionDrawing::SetTextLayoutStarter(std::function<void()> starter) {
  FTextLayoutStarter = std::move(starter);
}

void TCaptionDrawing::StartTextLayout() {
  std::call_once(FTextLayoutStarted, [this] {
    // This runs at most once, and only through Drawn when a caption is really drawn, so cached or
    // absent captions never start text layout; an unset starter still spends the flag.
    if (FTextLayoutStarter) FTextLayoutStarter();
  });
}

std::vector<TPlacedCaption> TCaptionDrawing::Place(
    TCaptionPictures& pictures, const std::shared_ptr<const TCaptionSnapshot>& captions,
    int taskIndex, int frameNumber, std::int64_t pts, QSize size) {
  // Use comes first so that a new snapshot resets the entries before Drawn indexes them by row.
  pictures.Use(captions);
  const TCaptionPlaceholderValues values = FrameValues(taskIndex, frameNumber, pts);
  return PlaceCaptions(*captions, size, frameNumber, pts,
                       [&](int row, const TCaptionStyle& style) -> const TDrawnCaption& {
                         // Drawn compares the expanded source, so a caption showing the frame
                         // number is drawn again every frame, while static text is drawn once.
                         const QString source = ExpandedCaptionSource(
                             captions->RichText[static_cast<size_t>(row)], values);
                         return pictures.Drawn(row, source, size, style,
                                               [this] { StartTextLayout(); });
                       });
}

bool TCaptionDrawing::PictureOutputHook(TPictureHookInfo& info) {
  const auto captions = Captions();
  // False hands the frame to the RGB hook, where the demonstration runs.
  if (captions->Rows.empty()) return false;
  const std::optional<TYuvLayout> layout = YuvLayoutOf(info.PixFmt);
  if (!layout) return false;
  const auto pictures = PicturesOf(info.TaskIndex);
  std::lock_guard lock(pictures->Lock());
  const std::vector<TPlacedCaption> placed = Place(*pictures, captions, info.TaskIndex,
                                                   info.FrameNumber, info.PTS,
                                                   QSize(info.Width, info.Height));
  if (placed.empty()) return true;
  const TAVPicture* frame = info.Writable();
  // Returning true here still keeps the frame from the RGB hook.
  if (!frame) return true;
  // Layer converts again only when these colours differ from those of the cached layer.
  const TYuvColours colours = YuvColoursOf(*layout, info.ColorSpace, info.ColorRange);
  for (const TPlacedCaption& caption : placed)
    BlendYuvLayer(*frame, *layout, info.Width, info.Height, pictures->Layer(caption.Row, colours),
                  caption.At);
  return true;
}

void TCaptionDrawing::VideoOutputHook(THookInfo& info) {
  if (!info.Bitmap) return;
  const auto captions = Captions();
  if (captions->Rows.empty()) {
    RunDemonstration(info, Icon());
    return;
  }
  const auto pictures = PicturesOf(info.TaskIndex);
  std::lock_guard lock(pictures->Lock());
  PaintOnBitmap(*info.Bitmap, [&](QImage& image) {
    PaintCaptions(image, Place(*pictures, captions, info.TaskIndex, info.FrameNumber, info.PTS,
                               image.size()));
  });
  // Update is set even when no caption was placed on this frame.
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
  // RunInputHook runs unlocked, so two tasks may start from the same font and the later store
  // wins.
  FInputFont = font;
}

}  // namespace kino::app
