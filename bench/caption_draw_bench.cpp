// The caption drawing alone: two captions (one top, one bottom) drawn onto a 32-bit frame of the
// given size, then single captions of 60,000 characters (goal: at most 0.5 s a 720p frame);
// prints milliseconds per frame.
//
//   caption_draw_bench [width height frames [long caption length]]
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "caption_drawing/caption_drawing.h"
#include "caption_drawing/caption_fonts.h"

namespace {

using namespace kino::app;


// Builds a bottom-aligned row whose frame range, 0 to 2^30, covers every frame number the loops
// below draw.
TCaptionRow Row(const QString& line) {
  TCaptionRow row;
  row.Line = line;
  row.LineVAlign = kBottom;
  row.OntopImage = kInSide;
  row.FromFrame = 0;
  row.ToFrame = 1 << 30;
  return row;
}

// Draws the table onto one reused 32-bit bitmap for frames 1 to frames, with only the hook calls
// inside the clock. Each call passes n and n * 40000, so both grow with every frame (frame 25 gets
// 1,000,000).
double MsPerFrame(const TCaptionTable& table, int width, int height, int frames) {
  TCaptionDrawing drawing;
  drawing.SetCaptions(table, TCaptionProperties{});
  kino::TBitmap bitmap(width, height, kino::pf32bit);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= frames; ++n) {
    kino::THookInfo info{0, &bitmap, n, n * 40000LL, true, false};
    drawing.VideoOutputHook(info);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::milli>(elapsed).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
  // Width and height are taken only when both are given (argc > 2). A lone width argument is
  // ignored.
  const int width = argc > 2 ? std::atoi(argv[1]) : 1280;
  const int height = argc > 2 ? std::atoi(argv[2]) : 720;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 200;
  const int longCaption = argc > 4 ? std::atoi(argv[4]) : 60000;
  // The offscreen platform lets the benchmark run without a display, unless one is chosen in the
  // environment. It is set before the application object is created, since that object reads it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  RegisterCaptionFonts();
  TCaptionTable table;
  for (const char* text : {"Kinorama caption benchmark, first line at the bottom",
                           "and a second caption above it, %pts"})
    table.Append(Row(QString::fromUtf8(text)));
  std::printf("caption drawing, two captions on %dx%d: %.2f ms per frame (%d frames)\n", width,
              height, MsPerFrame(table, width, height, frames), frames);
  const struct {
    const char* name;
    QString unit;
  } longCaptions[] = {
      {"plain words", QStringLiteral("words ")},
      {"one word", QStringLiteral("x")},
      {"lines", QStringLiteral("line<br>")},
      {"rich text runs", QStringLiteral("{\\b x}{\\i y}")},
      {"bulleted paragraphs", QStringLiteral("\\ls1 x\\par ")},
  };
  for (const auto& c : longCaptions) {
    // Repeats the unit past the wanted length and cuts it, so every case holds exactly longCaption
    // characters before any wrapper is added.
    QString line;
    while (line.size() < longCaption) line += c.unit;
    line.truncate(longCaption);
    // Units starting with a brace or backslash are RTF and get wrapped in an RTF group. The others
    // stay plain text or tag markup.
    if (c.unit.startsWith(u'{') || c.unit.startsWith(u'\\')) line = "{\\rtf1 " + line + "}";
    TCaptionTable one;
    one.Append(Row(line));
    // Three frames are enough here, and they keep each long case short.
    std::printf("caption drawing, %d characters (%s) on %dx%d: %.1f ms per frame\n",
                longCaption, c.name, width, height, MsPerFrame(one, width, height, 3));
  }
  return 0;
}
