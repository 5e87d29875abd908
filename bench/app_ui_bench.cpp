// The windows under load: start-up, a conversion driven from the main window, the window's
// responsiveness while it converts, and scrubbing the options dialog's slider.
//   app_ui_bench startup
//   app_ui_bench convert INPUT OUTPUT "OPTIONS" [hook]
//   app_ui_bench latency INPUT OUTPUT
//   app_ui_bench scrub INPUT [drags]
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <random>
#include <vector>

#include "app/main_form.h"
#include "app/option_form.h"
#include "app/preview_form.h"
#include "app/qt_dispatcher.h"

using namespace kino;
using namespace kino::app;

namespace {

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

// Runs the event loop until done() holds, looked at after every batch of events and at least
// every wakeMs. A conversion's end arrives as an event, so it needs no quick timer: a 5 ms one
// would wake the window 200 times a second and be charged to the window.
void Spin(const std::function<bool()>& done, int wakeMs = 5) {
  QTimer wake;
  wake.start(wakeMs);
  while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Queues one job in the window as the options dialog would, with the given output options.
void Queue(TfrmMain& w, const char* input, const char* output, const char* options, bool hook) {
  TFFDecoder* decoder = w.Encoder().Decoder();
  if (!w.Encoder().AVLibLoaded()) w.Encoder().LoadAVLib("");
  decoder->LoadFile(input);
  TInputOptions in;
  in.FileName = input;
  TOutputOptions out;
  out.FileName = output;
  out.Options = options;
  out.VideoOutputHook = hook;
  w.AddTaskFromOptions(in, out);
  decoder->CloseFile();
}

void StartThreadMode(TfrmMain& w, bool preview) {
  w.findChild<QCheckBox*>("chkThreadMode")->setChecked(true);
  w.findChild<QRadioButton*>("rdoPriority3")->click();  // Normal, as the command line runs
  w.findChild<QCheckBox*>("chkPreview")->setChecked(preview);
  w.findChild<QPushButton*>("btnStart")->click();
}

bool RunEnded(TfrmMain& w) {
  return w.findChild<QPushButton*>("btnClear")->isEnabled() &&
         !w.findChild<QPushButton*>("btnStop")->isEnabled();
}

int Startup() {
  QElapsedTimer clock;
  clock.start();
  TfrmMain w;
  w.show();
  Spin([&] { return w.isVisible() && !w.visibleRegion().isEmpty(); });
  QApplication::processEvents();
  std::printf("window shown after %.1f ms (from the application object)\n", clock.nsecsElapsed() / 1e6);
  return 0;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// With BENCH_GUI_TIME set, prints the window thread's own processor time: before the run
// (start-up, queueing) and during it. That is what the window adds to the engine's work.
int Convert(const char* input, const char* output, const char* options, bool hook) {
  TfrmMain w;
  w.show();
  Queue(w, input, output, options, hook);
  const double ready = ThreadSeconds();
  StartThreadMode(w, !std::getenv("BENCH_NO_PREVIEW"));
  Spin([&] { return RunEnded(w); }, 100);
  if (std::getenv("BENCH_GUI_TIME"))
    std::fprintf(stderr, "window thread: %.3f s before the run, %.3f s during it\n", ready,
                 ThreadSeconds() - ready);
  return w.Jobs().OutFileList()[0].Ready ? 0 : 1;
}

int Latency(const char* input, const char* output) {
  TfrmMain w;
  w.show();
  w.findChild<QRadioButton*>("rdoLogLevel7")->click();  // Debug
  Queue(w, input, output, " -b:a 64k -b:v 1500k -sn", false);
  std::vector<double> late;
  QElapsedTimer since;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (since.isValid()) late.push_back(std::max(0.0, since.nsecsElapsed() / 1e6 - 10));
    since.restart();
  });
  probe.start();
  StartThreadMode(w, true);
  Spin([&] { return RunEnded(w); });
  w.FlushLog();
  std::printf("event-loop lateness over %zu probes: p50 %.1f ms, p99 %.1f ms, max %.1f ms; "
              "log view %d lines\n",
              late.size(), Percentile(late, 0.5), Percentile(late, 0.99),
              late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()),
              w.findChild<QPlainTextEdit*>("mmoLog")->blockCount());
  return 0;
}

// Drags the slider like a hand does (a move every 16 ms) and times, after the last move, how
// long the picture of that position takes to show.
int Scrub(const char* input, int drags) {
  TRIVazazir encoder;
  encoder.LoadAVLib("");
  TFFDecoder* decoder = encoder.Decoder();
  if (!decoder->LoadFile(input)) return 1;
  TfrmOption dialog;
  dialog.SetDecoder(decoder);
  dialog.show();
  auto* slider = dialog.findChild<QSlider*>("TrackBar1");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> position(0, slider->maximum());
  std::vector<double> waits;
  for (int d = 0; d < drags; ++d) {
    const int from = slider->value(), to = position(random);
    // The hand moves on its own clock; the window sees the latest position whenever it looks
    // (pointer moves queued while it was busy are folded into the last one).
    // A tick a few times a move wakes the loop: a hand does not keep a processor busy.
    constexpr int kMoves = 20, kMoveMs = 16;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(kMoveMs / 4);
    QElapsedTimer hand;
    hand.start();
    int applied = 0;
    while (applied < kMoves) {
      const int due = std::min<int>(kMoves, int(hand.elapsed() / kMoveMs) + 1);
      if (due != applied) {
        applied = due;
        slider->setValue(from + (to - from) * applied / kMoves);
      }
      if (applied < kMoves) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    tick.stop();
    Spin([&] { return dialog.ShowsPosition(to); });
    const double lastMoveAt = (kMoves - 1) * double(kMoveMs);
    waits.push_back(std::max(0.0, hand.nsecsElapsed() / 1e6 - lastMoveAt));
    if (std::getenv("BENCH_VERBOSE")) std::printf("%d -> %d: %.1f ms (drag took %.1f ms)\n", from, to, waits.back(), hand.nsecsElapsed() / 1e6);
  }
  std::printf("picture of the last position shown after: median %.1f ms, p90 %.1f ms, worst %.1f ms "
              "(%d drags)\n",
              Percentile(waits, 0.5), Percentile(waits, 0.9),
              *std::max_element(waits.begin(), waits.end()), drags);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  InstallQtDispatcher();
  InstallPreviewForms();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup") return Startup();
  if (mode == "convert" && argc >= 5) return Convert(argv[2], argv[3], argv[4], argc > 5);
  if (mode == "latency" && argc >= 4) return Latency(argv[2], argv[3]);
  if (mode == "scrub" && argc >= 3) return Scrub(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
  std::fprintf(stderr, "usage: app_ui_bench startup | convert IN OUT OPTIONS [hook] | "
                       "latency IN OUT | scrub IN [drags]\n");
  return 2;
}
