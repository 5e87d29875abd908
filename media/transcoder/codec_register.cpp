/*
 * Two registers track the encoder and decoder streams whose codecs are open, so they can be closed
 * one at a time or all at once. Both use the single mutex from CodecRegisterLock, held for every
 * operation, including the closing itself. Close and CloseAll close only registered streams and
 * drop them from the list, so a stream is not closed twice unless it is registered again.
 */
#include "media/transcoder/codec_register.h"

#include <algorithm>

#include "media/options/engine_records.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

template <typename T>
void Remove(std::vector<T*>& list, const T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void CloseEncoder(TOutputStream* ost) noexcept {
  AVCodecContext* ctx = ost->enc_ctx.get();
  if (ctx) {
    // stats_in is freed before avcodec_close, and the stream is marked closed even when it has no
    // context.
    av::av_freep(&ctx->stats_in);
    av::avcodec_close(ctx);
  }
  ost->is_avcodec_closed = 1;
}

void CloseDecoder(TInputStream* ist) noexcept {
  // Streams without a decoder context are skipped.
  if (ist->dec_ctx) av::avcodec_close(ist->dec_ctx.get());
}

}  // namespace

std::mutex& CodecRegisterLock() {
  static std::mutex lock;
  return lock;
}

void TEncoderRegister::Register(TOutputStream* ost) {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  Remove(FList, ost);
  // Removing first keeps each stream listed once; inserting at the front makes CloseAll close the
  // newest first.
  FList.insert(FList.begin(), ost);
}

void TEncoderRegister::Unregister(TOutputStream* ost) {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  Remove(FList, ost);
}

void TEncoderRegister::CloseAll() noexcept {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  // Ends with the list empty, so a later Close or Contains finds nothing.
  for (TOutputStream* ost : FList) CloseEncoder(ost);
  FList.clear();
}

void TEncoderRegister::Close(TOutputStream* ost) noexcept {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  if (std::find(FList.begin(), FList.end(), ost) == FList.end()) return;
  CloseEncoder(ost);
  Remove(FList, ost);
}

bool TEncoderRegister::Contains(const TOutputStream* ost) const {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  return std::find(FList.begin(), FList.end(), ost) != FList.end();
}

int TEncoderRegister::Count() const {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  return static_cast<int>(FList.size());
}

void TDecoderRegister::Register(TInputStream* ist) {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  Remove(FList, ist);
  FList.insert(FList.begin(), ist);
}

void TDecoderRegister::Unregister(TInputStream* ist) {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  Remove(FList, ist);
}

void TDecoderRegister::CloseAll() noexcept {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  for (TInputStream* ist : FList) CloseDecoder(ist);
  FList.clear();
}

void TDecoderRegister::Close(TInputStream* ist) noexcept {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  if (std::find(FList.begin(), FList.end(), ist) == FList.end()) return;
  CloseDecoder(ist);
  Remove(FList, ist);
}

bool TDecoderRegister::Contains(const TInputStream* ist) const {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  return std::find(FList.begin(), FList.end(), ist) != FList.end();
}

int TDecoderRegister::Count() const {
  std::lock_guard<std::mutex> guard(CodecRegisterLock());
  return static_cast<int>(FList.size());
}

}  // namespace kino
