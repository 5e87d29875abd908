/*
 * Loads a caption file once and draws its rows onto output video through the encoder's hooks. Load
 * builds the drawing; PrepareOutput asks each output for a 32-bit video hook; Connect points the
 * encoder's hooks at the drawing; Progress gives it the current file and times. The Qt application
 * needed for text layout is created lazily, on the main thread, when the drawing first asks for
 * layout.
 */
#include "cli/caption_burn.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

#include "caption_drawing/caption_drawing.h"
#include "caption_drawing/caption_fonts.h"
#include "captions/caption_file.h"
#include "media/support/main_thread.h"

namespace kino::cli {

TCaptionBurn::TCaptionBurn(std::string fileName) : FFileName(std::move(fileName)) {}

TCaptionBurn::~TCaptionBurn() = default;

bool TCaptionBurn::Load(std::string& error) {
  if (!Active()) return true;
  app::TCaptionTable table;
  QString message;
  const QString fileName = QString::fromStdString(FFileName);
  if (!app::OpenCaptionFile(table, fileName, message)) {
    error =
        FFileName + ": " +
        (message.isEmpty() ? "not a caption file (.srt, .sub or .pictext)" : message.toStdString());
    return false;
  }
  // Cut rows only bring a warning; the load goes on.
  if (const QString warning = app::CutRowsWarning(table.TakeCutRows()); !warning.isEmpty())
    std::fprintf(stderr, "%s: %s\n", FFileName.c_str(), qPrintable(warning));
  if (table.RowCount() == 0) {
    error = FFileName + " holds no caption";
    return false;
  }
  FDrawing = std::make_unique<app::TCaptionDrawing>();
  FDrawing->SetCaptions(table, app::TCaptionProperties{});
  // Qt belongs to the main thread, which pumps the tasks' calls while they run.
  FDrawing->SetTextLayoutStarter([this] { CallInMainThread([this] { StartTextLayout(); }); });
  return true;
}

void TCaptionBurn::StartTextLayout() {
  // Text layout needs a GUI application; no display is needed for drawing into images.
  if (!QGuiApplication::instance()) {
    // A platform the user already chose is left in place.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps using argc and argv for the application's whole life, so they are static.
    static int argc = 1;
    static char name[] = "kinorama-cli";
    static char* argv[] = {name, nullptr};
    FApplication = std::make_unique<QGuiApplication>(argc, argv);
  }
  app::RegisterCaptionFonts();
}

void TCaptionBurn::PrepareOutput(TOutputOptions& record) const {
  if (!FDrawing) return;
  record.VideoOutputHook = true;
  record.VideoHookBitsPixel = 32;
}

void TCaptionBurn::Connect(TRIVazazir& encoder) {
  if (!FDrawing) return;
  // The hooks hold a raw pointer, so the drawing must outlive the encoder's use of them.
  app::TCaptionDrawing* drawing = FDrawing.get();
  encoder.SetOnVideoOutputHook(
      [drawing](TObject*, THookInfo* info) { drawing->VideoOutputHook(*info); });
  encoder.SetOnVideoOutputPictureHook(
      [drawing](TObject*, TPictureHookInfo* info) { return drawing->PictureOutputHook(*info); });
  encoder.SetOnVideoOutputHookWanted([drawing](TObject*, int, int frameNumber, std::int64_t pts) {
    return drawing->WillDrawOutput(frameNumber, pts);
  });
}

void TCaptionBurn::Progress(const TRIVazazir& encoder, const TProgressInfo& info) {
  if (!FDrawing) return;
  // A negative file index is taken as the first input.
  const TInputOptions input = encoder.InputOptions(info.TaskIndex, std::max(0, info.FileIndex));
  FDrawing->SetProgress(info.TaskIndex, QString::fromStdString(input.FileName),
                        info.CurrentDuration, info.TotalDuration);
}

}  // namespace kino::cli
