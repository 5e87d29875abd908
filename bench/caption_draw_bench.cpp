// The caption drawing alone: two captions (one top, one bottom) drawn onto a 32-bit frame of the
// given size; prints milliseconds per frame.
//
//   caption_draw_bench [width height frames]
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "caption_drawing/caption_drawing.h"
#include "caption_drawing/caption_fonts.h"

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 1280;
  const int height = argc > 2 ? std::atoi(argv[2]) : 720;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 200;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  kino::app::RegisterCaptionFonts();
  using namespace kino::app;
  TCaptionTable table;
  for (const char* text : {"Kinorama caption benchmark, first line at the bottom",
                           "and a second caption above it, %pts"}) {
    TCaptionRow row;
    row.Line = QString::fromUtf8(text);
    row.LineVAlign = kBottom;
    row.OntopImage = kInSide;
    row.FromFrame = 0;
    row.ToFrame = 1 << 30;
    table.Append(row);
  }
  TCaptionDrawing drawing;
  drawing.SetCaptions(table, TCaptionProperties{});
  kino::TBitmap bitmap(width, height, kino::pf32bit);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= frames; ++n) {
    kino::THookInfo info{0, &bitmap, n, n * 40000LL, true, false};
    drawing.VideoOutputHook(info);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("caption drawing, two captions on %dx%d: %.2f ms per frame (%d frames)\n", width,
              height, ms / frames, frames);
  return 0;
}
