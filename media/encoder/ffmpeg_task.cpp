// The task's records and decoders.
#include "media/encoder/ffmpeg_task.h"

#include "media/support/errors.h"

namespace kino {
namespace {

// The slot FileIndex of an array of owned records, grown and filled on demand.
template <typename T>
T& Slot(std::vector<std::unique_ptr<T>>& list, int FileIndex) {
  Check(FileIndex >= 0);
  const size_t index = static_cast<size_t>(FileIndex);
  if (list.size() <= index) list.resize(index + 1);
  if (!list[index]) list[index] = std::make_unique<T>();
  return *list[index];
}

}  // namespace

TFFmpeg::TFFmpeg(TCustomEncoder* AParent, std::shared_ptr<TThreadCounter> threads)
    : FParent(AParent),
      FThreads(threads ? std::move(threads) : std::make_shared<TThreadCounter>()) {}

TFFmpeg::~TFFmpeg() {
  SetOnInputAudioHook(nullptr);
  SetOnOutputAudioHook(nullptr);
  SetOnInputVideoHook(nullptr);
  SetOnOutputVideoHook(nullptr);
  SetOnOutputVideoHookWanted(nullptr);
  SetOnOutputPictureHook(nullptr);
  SetOnInputFrameHook(nullptr);
  SetOnOutputFrameHook(nullptr);
  SetOnPreviewBitmap(nullptr);
  Stop(true);
  FDecoders.clear();  // attached contexts are not theirs: nothing of the engine is touched
  FInputOptions.clear();
  FOutputOptions.clear();
}

// Made when first asked for (a long queue would hold one per input); one made for an opened
// input is attached to it.
TFFDecoder* TFFmpeg::GetDecoder(int FileIndex) {
  const bool made = FileIndex >= 0 && (static_cast<size_t>(FileIndex) >= FDecoders.size() ||
                                       !FDecoders[static_cast<size_t>(FileIndex)]);
  TFFDecoder* decoder = &Slot(FDecoders, FileIndex);
  if (made && FileIndex < InputFilesCount()) decoder->SetFileHandle(InputFileContext(FileIndex));
  return decoder;
}

TInputOptions& TFFmpeg::GetInputOptions(int FileIndex) { return Slot(FInputOptions, FileIndex); }

void TFFmpeg::SetInputOptions(int FileIndex, const TInputOptions& Value) {
  Slot(FInputOptions, FileIndex) = Value;
}

TOutputOptions& TFFmpeg::GetOutputOptions(int FileIndex) {
  return Slot(FOutputOptions, FileIndex);
}

void TFFmpeg::SetOutputOptions(int FileIndex, const TOutputOptions& Value) {
  Slot(FOutputOptions, FileIndex) = Value;
}

void TFFmpeg::InputOpened(int FileIndex) {
  FInputCount = InputFilesCount();
  InputFileReplaced(FileIndex);
}

void TFFmpeg::InputFileReplaced(int fileIndex) {
  const auto index = static_cast<size_t>(fileIndex);
  if (index < FDecoders.size() && FDecoders[index])
    FDecoders[index]->SetFileHandle(InputFileContext(fileIndex));
}

}  // namespace kino
